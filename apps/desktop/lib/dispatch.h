// The command dispatcher: every call of the page arrives here by name, has
// its arguments decoded by key into the command's own argument struct, has
// the task or project it names looked up, and runs inline on the window's
// thread, on a task worker, or on the blocking pool. Replies are JSON text or
// one error text.
//
// How to add a command (the one place that describes it is its `add` in the
// concern's cmd_*.cc; the one place that runs it is run_call below):
//   1. In the concern's `*_commands(CommandList&)` (cmd_tasks.cc, cmd_git.cc,
//      bus/links.cc ...), declare its argument struct and one `add`:
//        struct Rename { std::string task_id, title; };
//        l.add("task_rename", Runs::task, kApp,
//              keys(key("taskId", &Rename::task_id), key("title", &Rename::title)),
//              [](Env& env, const Rename& a) { return task_rename(*env.app, a.task_id, a.title); });
//      Keys are listed in the order the page's errors name them; a member's
//      type picks how its key is read (see arg_kind). A command that works
//      on a task or project puts `started_task(&A::task_id)`, `any_task(...)`
//      or `project(&A::project_id)` before the body, which then receives the
//      copies found (or the call fails with the lookup's own text); a notes
//      command puts `notes_folder(&A::project_id, &A::task_id)` and receives
//      the folder.
//   2. A new concern file adds its `*_commands` to the list in commands.cc.
//   3. The page lists the name and keys in ui/src/lib/commands.ts; a unit
//      test compares that file with this table both ways.
// A command whose body is not written yet can be described with `later` in
// its concern's file; it answers "not available yet" until it gets its body.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/md/folder.h"
#include "platform/bridge.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// The one environment of the commands: the states setup builds. Setup hands
// them over once (adopt); tests point the two pointers at states of their
// own. A body that declared a state finds it set; a command that needs one
// before it is set fails with the bridge's state error.
struct Env {
  std::atomic<App*> app{nullptr};
  std::atomic<const std::filesystem::path*> dir{nullptr};  // the application data folder

  // Keeps what setup built for the rest of the run and points the two at it.
  void adopt(std::filesystem::path data_dir, std::unique_ptr<App> built);

 private:
  std::optional<std::filesystem::path> own_dir_;
  std::unique_ptr<App> own_app_;
};

enum class Runs : uint8_t {
  inline_main,  // on the calling (window) thread, before invoke returns
  task,         // on a task worker
  pool,         // on the blocking pool, waited for by a task worker
};

enum class Arg : uint8_t {
  text, opt_text, boolean, opt_bool, u16, u64, agent, channel,
  settings, columns, new_task,
  raw,  // the whole request: a raw body with headers (or the JSON, if the page sent JSON)
};

enum Needs : uint8_t { kNoState = 0, kApp = 1, kDir = 2 };

// What the dispatcher looks up before the body runs, from the id in one key.
enum class Resolves : uint8_t {
  nothing,
  task,          // "tarefa não encontrada", "projeto não encontrado"
  started_task,  // the same, and "tarefa ainda não começou" for a draft
  project,       // "projeto não encontrado"
  notes_folder,  // a project's folder, or a task's: "MD_GONE", and "MD_NOT_STARTED" for a draft
};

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

// The decoded values of one call, one per key in the command's order.
class Args {
 public:
  void add(std::string_view key, ArgValue v) { values_.emplace_back(key, std::move(v)); }
  // The value decoded for `key` (a raw request under ""); nullptr for a key
  // the command does not have.
  const ArgValue* find(std::string_view key) const;
  ArgValue& at(size_t i) { return values_.at(i).second; }

 private:
  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

using Body = std::function<Result<std::string>(Env& env, Args& args)>;

struct Command {
  std::string_view name;
  Runs runs;
  uint8_t needs;
  Resolves resolves = Resolves::nothing;
  std::vector<Key> keys;  // in decoding order; a raw key stands alone
  Body body;              // empty: the body comes later; the call answers "not available yet"
};

// --- Describing a command ------------------------------------------------------

// How a member of an argument struct is read; any other type does not build.
template <class T>
constexpr Arg arg_kind() {
  if constexpr (std::is_same_v<T, std::string>) return Arg::text;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return Arg::opt_text;
  else if constexpr (std::is_same_v<T, bool>) return Arg::boolean;
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return Arg::opt_bool;
  else if constexpr (std::is_same_v<T, uint16_t>) return Arg::u16;
  else if constexpr (std::is_same_v<T, uint64_t>) return Arg::u64;
  else if constexpr (std::is_same_v<T, Agent>) return Arg::agent;
  else if constexpr (std::is_same_v<T, platform::ChannelPtr>) return Arg::channel;
  else if constexpr (std::is_same_v<T, Settings>) return Arg::settings;
  else if constexpr (std::is_same_v<T, std::vector<Column>>) return Arg::columns;
  else if constexpr (std::is_same_v<T, NewTask>) return Arg::new_task;
  else if constexpr (std::is_same_v<T, RawRequest>) return Arg::raw;
  else static_assert(!sizeof(T), "no argument kind reads this member type");
}

// One key bound to the member of the argument struct it fills.
template <class A, class T>
struct Bound {
  std::string_view name;
  T A::*member;
};
template <class A, class T>
Bound<A, T> key(std::string_view name, T A::*member) {
  return {name, member};
}
// The whole request of a raw-body command.
template <class A>
Bound<A, RawRequest> raw_request(RawRequest A::*member) {
  return {"", member};
}

// A command's keys, and how their decoded values fill its struct.
template <class A>
struct Keys {
  std::vector<Key> list;
  std::function<void(Args&, A&)> fill;
};
template <class A, class... T>
Keys<A> keys(Bound<A, T>... bound) {
  Keys<A> k;
  (k.list.push_back(Key{bound.name, arg_kind<T>()}), ...);
  k.fill = [bound...](Args& args, A& out) {
    size_t i = 0;
    ((out.*bound.member = std::get<T>(std::move(args.at(i++)))), ...);
  };
  return k;
}

// The lookups a body can ask for, each by the member holding the id.
template <class A>
struct TaskLookup {
  bool started;
  std::string A::*id;
};
template <class A>
TaskLookup<A> any_task(std::string A::*id) {
  return {false, id};
}
template <class A>
TaskLookup<A> started_task(std::string A::*id) {
  return {true, id};
}
template <class A>
struct ProjectLookup {
  std::string A::*id;
};
template <class A>
ProjectLookup<A> project(std::string A::*id) {
  return {id};
}

template <class A>
struct NotesLookup {
  std::string A::*project_id;
  std::optional<std::string> A::*task_id;
};
template <class A>
NotesLookup<A> notes_folder(std::string A::*project_id, std::optional<std::string> A::*task_id) {
  return {project_id, task_id};
}

// Copies of a task and its project, or of a project, taken under the state
// lock, failing with the core's texts: "tarefa não encontrada", "projeto não
// encontrado", and for the started form "tarefa ainda não começou".
Result<std::pair<Project, Task>> find_task(App& app, std::string_view task_id);
Result<std::pair<Project, Task>> find_started_task(App& app, std::string_view task_id);
Result<Project> find_project(App& app, std::string_view project_id);
// md_folder under the state lock.
Result<MdFolder> find_notes_folder(App& app, std::string_view project_id, const std::optional<std::string>& task_id);

// The descriptions of one concern's commands, gathered into the table.
class CommandList {
 public:
  // A command without arguments: body(Env&).
  template <class F>
  void add(std::string_view name, Runs runs, uint8_t needs, F body) {
    list_.push_back({name, runs, needs, Resolves::nothing, {},
                     [body](Env& env, Args&) -> Result<std::string> { return body(env); }});
  }
  // body(Env&, const A&).
  template <class A, class F>
  void add(std::string_view name, Runs runs, uint8_t needs, Keys<A> k, F body) {
    list_.push_back({name, runs, needs, Resolves::nothing, std::move(k.list),
                     [fill = std::move(k.fill), body](Env& env, Args& args) -> Result<std::string> {
                       A a{};
                       fill(args, a);
                       return body(env, std::as_const(a));
                     }});
  }
  // body(Env&, const A&, const Project&, const Task&), with copies taken
  // under the state lock.
  template <class A, class F>
  void add(std::string_view name, Runs runs, uint8_t needs, Keys<A> k, TaskLookup<A> find, F body) {
    list_.push_back({name, runs, uint8_t(needs | kApp), find.started ? Resolves::started_task : Resolves::task,
                     std::move(k.list),
                     [fill = std::move(k.fill), find, body](Env& env, Args& args) -> Result<std::string> {
                       A a{};
                       fill(args, a);
                       auto found = find.started ? find_started_task(*env.app, a.*find.id)
                                                 : find_task(*env.app, a.*find.id);
                       if (!found) return std::move(found).take_error();
                       return body(env, std::as_const(a), std::as_const(found->first),
                                   std::as_const(found->second));
                     }});
  }
  // body(Env&, const A&, const Project&), with a copy taken under the state lock.
  template <class A, class F>
  void add(std::string_view name, Runs runs, uint8_t needs, Keys<A> k, ProjectLookup<A> find, F body) {
    list_.push_back({name, runs, uint8_t(needs | kApp), Resolves::project, std::move(k.list),
                     [fill = std::move(k.fill), find, body](Env& env, Args& args) -> Result<std::string> {
                       A a{};
                       fill(args, a);
                       auto found = find_project(*env.app, a.*find.id);
                       if (!found) return std::move(found).take_error();
                       return body(env, std::as_const(a), std::as_const(*found));
                     }});
  }
  // body(Env&, const A&, const MdFolder&), the folder found under the state
  // lock, which is let go before the body touches any file.
  template <class A, class F>
  void add(std::string_view name, Runs runs, uint8_t needs, Keys<A> k, NotesLookup<A> find, F body) {
    list_.push_back({name, runs, uint8_t(needs | kApp), Resolves::notes_folder, std::move(k.list),
                     [fill = std::move(k.fill), find, body](Env& env, Args& args) -> Result<std::string> {
                       A a{};
                       fill(args, a);
                       auto found = find_notes_folder(*env.app, a.*find.project_id, a.*find.task_id);
                       if (!found) return std::move(found).take_error();
                       return body(env, std::as_const(a), std::as_const(*found));
                     }});
  }
  // Described, its body still to come: its arguments are decoded (and their
  // errors answered) as for any command, then it answers "not available yet".
  template <class A>
  void later(std::string_view name, Runs runs, uint8_t needs, Keys<A> k) {
    list_.push_back({name, runs, needs, Resolves::nothing, std::move(k.list), {}});
  }
  void later(std::string_view name, Runs runs, uint8_t needs) {
    list_.push_back({name, runs, needs, Resolves::nothing, {}, {}});
  }

  std::vector<Command> take() { return std::move(list_); }

 private:
  std::vector<Command> list_;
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
bool invoke(Env& env, platform::Call call, platform::Reply reply);
// One call of a known command on the calling thread: states, arguments,
// lookup, body, reply. An exception escaping the body is logged as an
// internal error and answered as a failure.
void run_call(Env& env, const Command& cmd, const platform::Call& call, const platform::Reply& reply);
platform::InvokeHandler invoke_handler(Env& env);

// Runs slow work on the blocking pool and waits for it. Work that throws
// gives a failure in place of a result.
Result<std::string> wait_blocking(std::function<Result<std::string>()> work);

// Reply helpers.
inline std::string json_null() { return "null"; }
std::string json_text(std::string_view s);
std::string json_bool(bool b);
// null for success, else the error.
Result<std::string> null_or(Status s);

}  // namespace zenta::app
