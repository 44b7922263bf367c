// A page's channel for tests and benchmarks: it keeps what the core sends,
// JSON messages in order and bytes run together, and lets a test wait for a
// text among the bytes. Any thread may send while the test reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge.h"

namespace zenta::testkit {

class PageChannel : public platform::Channel {
 public:
  bool send_json(std::string m) override {
    std::lock_guard g(mu_);
    json_.push_back(std::move(m));
    return true;
  }
  bool send_bytes(std::string b) override {
    std::lock_guard g(mu_);
    bytes_ += b;
    cv_.notify_all();
    return true;
  }
  std::vector<std::string> messages() {
    std::lock_guard g(mu_);
    return json_;
  }
  std::string text() {
    std::lock_guard g(mu_);
    return bytes_;
  }
  // Whether `want` arrived among the bytes within `limit`.
  bool wait_for(std::string_view want, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock g(mu_);
    return cv_.wait_for(g, limit, [&] { return bytes_.find(want) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> json_;
  std::string bytes_;
};

}  // namespace zenta::testkit
