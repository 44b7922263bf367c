// The command dispatcher: every call of the page arrives here by name, has
// its arguments decoded by key, and runs inline on the window's thread or as
// a task on the worker pool. Replies are JSON text or one error text.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "apps/desktop/app/app.h"
#include "platform/bridge.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// The states commands receive besides their arguments; setup registers each
// once. A command that needs one before it is registered fails with the
// bridge's state error.
struct Managed {
  std::atomic<App*> app{nullptr};
  std::atomic<const std::filesystem::path*> dir{nullptr};  // the application data folder
  std::atomic<PendingUpdate*> pending{nullptr};
};

enum class Runs : uint8_t {
  inline_main,  // on the calling (window) thread, before invoke returns
  task,         // on a task worker
  task_pool,    // on a task worker, whose slow part waits on the blocking pool
  task_thread,  // on a task worker, which may start a thread of its own
};

enum class Arg : uint8_t {
  text, opt_text, boolean, opt_bool, u16, u64, agent, channel,
  settings, columns, new_task,
  raw,  // the whole request: a raw body with headers (or the JSON, if the page sent JSON)
};

enum Needs : uint8_t { kNoState = 0, kApp = 1, kDir = 2, kPending = 4 };

struct Key {
  std::string_view name;
  Arg kind;
};

// A raw-body request as it came.
struct RawRequest {
  std::optional<std::string> json;  // set when the page sent JSON instead of bytes
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-case
  // Looks a header up regardless of case.
  std::optional<std::string> header(std::string_view name) const;
};

using ArgValue = std::variant<std::monostate, std::string, std::optional<std::string>, bool,
                              std::optional<bool>, uint16_t, uint64_t, Agent,
                              platform::ChannelPtr, Settings, std::vector<Column>, NewTask,
                              RawRequest>;

// The decoded arguments of one call, read by key name in the body.
class Args {
 public:
  void add(std::string_view key, ArgValue v) { values_.emplace_back(key, std::move(v)); }
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::optional<std::string>& opt_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  bool boolean(std::string_view key) const { return get<bool>(key); }
  std::optional<bool> opt_bool(std::string_view key) const { return get<std::optional<bool>>(key); }
  uint16_t u16(std::string_view key) const { return get<uint16_t>(key); }
  uint64_t u64(std::string_view key) const { return get<uint64_t>(key); }
  Agent agent(std::string_view key) const { return get<Agent>(key); }
  const platform::ChannelPtr& channel(std::string_view key) const {
    return get<platform::ChannelPtr>(key);
  }
  const Settings& settings(std::string_view key) const { return get<Settings>(key); }
  const std::vector<Column>& columns(std::string_view key) const {
    return get<std::vector<Column>>(key);
  }
  const NewTask& new_task(std::string_view key) const { return get<NewTask>(key); }
  const RawRequest& raw() const { return get<RawRequest>(""); }

 private:
  template <class T>
  const T& get(std::string_view key) const {
    for (const auto& [k, v] : values_) {
      if (k == key) return std::get<T>(v);
    }
    throw std::logic_error("command body reads an undeclared argument");
  }
  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// What a body gets: the states it declared (never null then) and its arguments.
struct Env {
  App* app = nullptr;
  const std::filesystem::path* dir = nullptr;
  PendingUpdate* pending = nullptr;
  const Args& args;
};

using Body = Result<std::string> (*)(Env& env);

struct Command {
  std::string_view name;
  Runs runs;
  uint8_t needs;
  std::vector<Key> keys;  // in the body's parameter order; a raw key stands alone
  Body body;              // nullptr: the body comes later; the call answers "not available yet"
};

// The sixty commands of the page.
std::span<const Command> command_table();
// Exact, case-sensitive; nullptr for no command.
const Command* find_command(std::string_view name);

// Decodes the arguments of a call for `cmd`, key by key in order; the first
// key that is missing, null where a value is required or of the wrong type
// fails with "invalid args `{key}` for command `{name}`: {message}".
Result<Args> decode_args(const Command& cmd, const platform::Call& call);

// Handles one call: false when the name is no command (the shell answers
// "Command {} not found"); otherwise replies exactly once, inline or from a
// task worker.
bool invoke(Managed& managed, platform::Call call, platform::Reply reply);
// One call of a known command on the calling thread: states, arguments,
// body, reply. An exception escaping the body is logged as an internal error
// and answered as a failure.
void run_call(Managed& managed, const Command& cmd, const platform::Call& call,
              const platform::Reply& reply);
platform::InvokeHandler invoke_handler(Managed& managed);

// Runs slow work on the blocking pool and waits for it. Work that throws
// gives a failure in place of a result.
Result<std::string> wait_blocking(std::function<Result<std::string>()> work);

// Reply helpers.
inline std::string json_null() { return "null"; }
std::string json_text(std::string_view s);
std::string json_bool(bool b);

}  // namespace zenta::app
