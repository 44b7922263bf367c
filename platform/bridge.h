// The narrow interface between the web-view shell and the rest of the program.
// Nothing here needs a window: the command dispatcher and its tests use only
// these types, and the shell fills them in.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/util/result.h"

namespace zenta::platform {

// A data channel that the page passed as an argument value (`onData`,
// `onEvent`). Messages reach the page's handler in the order sent. A channel
// belongs to one page load: once that page is gone, sends return false and
// deliver nothing. Safe to use from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool send_json(std::string json) = 0;
  virtual bool send_bytes(std::string bytes) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// One call from the page: a JSON object of arguments, or a raw body with its
// headers (header names lower-case). The arguments stay JSON text so that the
// command's own strict reader decides what a repeated key or a number means;
// a channel argument stands in the text as a placeholder and its live object
// is in `channels` under the same key.
struct Call {
  std::string name;
  std::optional<std::string> args_json;  // absent for a raw-body call
  std::string body;
  std::map<std::string, std::string> headers;
  std::map<std::string, ChannelPtr> channels;  // argument key -> channel
};

// Answers a call exactly once, from any thread: the JSON text of the result,
// or the error text.
using Reply = std::function<void(Result<std::string>)>;

// Returns false when the name is no command; the shell then fails the call
// with "Command {} not found".
using InvokeHandler = std::function<bool(Call call, Reply reply)>;

// Services the shell offers to the application; every member may be called
// from any thread. Tests fill them with recorders.
struct Services {
  // Sends a named event with a JSON payload to the page.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Raises a desktop notification (the shell escapes the body for markup).
  std::function<void(std::string summary, std::string body)> notify;
  // Whether window "main" exists and has the focus.
  std::function<bool()> main_window_focused;
  // Unminimises, shows and focuses window "main".
  std::function<void()> bring_main_window_forward;
  // Runs a function on the window's main thread.
  std::function<void(std::function<void()>)> run_on_main;
  // Ends the event loop as closing the window would; once the exit handler
  // ran and the window is gone, this process becomes `program`, run with the
  // program's own arguments (the first replaced by `program`).
  std::function<void(std::string program)> restart;
};

}  // namespace zenta::platform
