// A call through the real dispatcher, its reply as one text a test compares.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "apps/desktop/lib/dispatch.h"

namespace zenta::app {

// "ok:<json>" or "err:<text>".
inline std::string reply_text(const Result<std::string>& r) { return r.ok() ? "ok:" + r.value() : "err:" + r.error(); }

// The reply as reply_text gives it; "unhandled" when no command has the
// name, "no reply" when none came within `limit`.
inline std::string dispatch_call(Env& m, platform::Call c,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto f = done->get_future();
  bool handled = invoke(m, std::move(c), [done](Result<std::string> r) { done->set_value(reply_text(r)); });
  if (!handled) return "unhandled";
  if (f.wait_for(limit) != std::future_status::ready) return "no reply";
  return f.get();
}

}  // namespace zenta::app
