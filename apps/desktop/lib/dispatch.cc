/*
 * Turns a named call from the page into a reply. invoke finds the command in the table and has
 * run_call run it on the calling thread or in a task; run_call goes through run_body, which checks
 * the states, decodes the arguments and calls the body, sending Runs::pool work through
 * wait_blocking. Arguments travel as an Args list in the order of the command's keys. The filler
 * built by keys() reads them back by position and type, so decode_args and read_value have to keep
 * both exact.
 */
#include "apps/desktop/lib/dispatch.h"

#include <cctype>
#include <future>

#include <fmt/format.h>

#include "apps/desktop/app/crash.h"
#include "platform/pool.h"
#include "zenta-core/json/json.h"

namespace zenta::app {

namespace {

// A repeated key counts with its last value, as an ordinary JSON object
// would have it.
const json::Value* last_member(const json::Value& obj, std::string_view key) {
  // A payload that is not an object reads as one with no keys: optional arguments come out empty
  // and required ones are reported missing.
  if (!obj.is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const json::Member& m : obj.members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

bool optional_kind(Arg k) { return k == Arg::opt_text || k == Arg::opt_bool; }

template <class T>
Result<ArgValue> read_as(const json::Value& v) {
  T out{};
  Status s = json::read_into(v, out);
  if (!s) return std::move(s).take_error();
  return ArgValue(std::move(out));
}

template <class T>
Result<ArgValue> lift(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return ArgValue(std::move(r).value());
}

// Each case that succeeds must yield the variant alternative arg_kind pairs with that kind, since
// the filler takes it with std::get<T> and a mismatch would throw.
Result<ArgValue> read_value(Arg kind, const json::Value& v) {
  switch (kind) {
    case Arg::text: return read_as<std::string>(v);
    case Arg::opt_text: {
      if (v.is_null()) return ArgValue(std::optional<std::string>());
      std::string s;
      Status st = json::read_into(v, s);
      if (!st) return std::move(st).take_error();
      return ArgValue(std::optional<std::string>(std::move(s)));
    }
    case Arg::boolean: return read_as<bool>(v);
    case Arg::opt_bool: {
      if (v.is_null()) return ArgValue(std::optional<bool>());
      bool b = false;
      Status st = json::read_into(v, b);
      if (!st) return std::move(st).take_error();
      return ArgValue(std::optional<bool>(b));
    }
    case Arg::u16: return read_as<uint16_t>(v);
    case Arg::u64: return read_as<uint64_t>(v);
    case Arg::agent: return lift(read_agent_kind(v));
    case Arg::settings: return lift(read_settings(v));
    case Arg::columns: return lift(read_column_list(v));
    case Arg::new_task: return lift(read_new_task(v));
    // decode_args takes a channel from call.channels; a value gets here only when none was found
    // there, so whatever the JSON holds is a type error.
    case Arg::channel: return json::invalid_type(v, "a channel");
    case Arg::raw: break;
  }
  return fail("unknown argument kind");
}

// The order matters: a body can dereference a state it declared because the state checks come
// first, and a command added with `later` reports bad arguments before it answers "not available
// yet".
Result<std::string> run_body(Env& env, const Command& c, const platform::Call& call) {
  auto missing_state = [&](std::string_view key) {
    return fail(fmt::format("state not managed for field `{}` on command `{}`", key, c.name));
  };
  if (c.needs & kApp && !env.app.load()) return missing_state("app");
  if (c.needs & kDir && !env.dir.load()) return missing_state("dir");
  Result<Args> args = decode_args(c, call);
  if (!args) return std::move(args).take_error();
  if (!c.body) return fail("not available yet");
  if (c.runs == Runs::pool) return wait_blocking([&] { return c.body(env, *args); });
  return c.body(env, *args);
}

}  // namespace

void Env::adopt(std::filesystem::path data_dir, std::unique_ptr<App> built) {
  // The owning members are filled first, because both pointers refer to what they hold; a thread
  // that loads a pointer then finds a finished object.
  own_dir_ = std::move(data_dir);
  own_app_ = std::move(built);
  dir = &*own_dir_;
  app = own_app_.get();
}

void run_call(Env& env, const Command& c, const platform::Call& call, const platform::Reply& reply) {
  // An exception that escapes a body is an internal error: it goes to the
  // crash log, and the page still gets an answer instead of waiting forever.
  Result<std::string> r = fail("");
  try {
    r = run_body(env, c, call);
  } catch (...) {
    std::string msg = current_exception_message();
    report_internal_error(fmt::format("command {}: {}", c.name, msg));
    r = fail(fmt::format("internal error in command {}: {}", c.name, msg));
  }
  // Replying outside the try means an exception thrown by reply itself is not caught here and
  // cannot cause a second answer.
  reply(std::move(r));
}

std::optional<std::string> RawRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < k.size() && same; i++) {
      // std::tolower is undefined for negative char values, hence the casts; "X-Lang" matches
      // "x-lang".
      same = std::tolower(static_cast<unsigned char>(k[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return v;
  }
  return std::nullopt;
}

const ArgValue* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

Result<std::pair<Project, Task>> find_task(App& app, std::string_view task_id) {
  return zenta::find_task(*app.state.lock(), task_id);
}

Result<std::pair<Project, Task>> find_started_task(App& app, std::string_view task_id) {
  return zenta::find_started_task(*app.state.lock(), task_id);
}

Result<Project> find_project(App& app, std::string_view project_id) {
  return zenta::find_project(*app.state.lock(), project_id);
}

Result<MdFolder> find_notes_folder(App& app, std::string_view project_id, const std::optional<std::string>& task_id) {
  return md_folder(*app.state.lock(), project_id, task_id);
}

const Command* find_command(std::string_view name) {
  for (const Command& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Result<Args> decode_args(const Command& cmd, const platform::Call& call) {
  auto invalid = [&](std::string_view key, std::string_view message) {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, cmd.name, message));
  };
  Args args;
  std::optional<Result<json::Value>> parsed;  // parsed when the first key needs it
  for (const Key& k : cmd.keys) {
    if (k.kind == Arg::raw) {
      args.add("", RawRequest{call.args_json, call.body, call.headers});
      continue;
    }
    // From here on a key needs JSON arguments, so a bytes payload fails on the first key that is
    // not raw; a command without keys accepts either.
    if (!call.args_json) {
      return invalid(k.name, fmt::format("command {} expected a value for key {} but the IPC "
                                         "call used a bytes payload",
                                         cmd.name, k.name));
    }
    if (k.kind == Arg::channel) {
      auto it = call.channels.find(std::string(k.name));
      if (it != call.channels.end() && it->second) {
        args.add(k.name, it->second);
        continue;
      }
    }
    // Broken JSON is reported under the first key that needs it; a command whose keys are all
    // channels found in the call never parses it.
    if (!parsed) parsed = json::parse(*call.args_json);
    if (!parsed->ok()) return invalid(k.name, parsed->error());
    const json::Value* v = last_member(parsed->value(), k.name);
    if (!v) {
      if (optional_kind(k.kind)) {
        // The empty optional must have the key's own type and must still be added, or at(i) would
        // hand later members the wrong value.
        args.add(k.name, k.kind == Arg::opt_text ? ArgValue(std::optional<std::string>())
                                                 : ArgValue(std::optional<bool>()));
        continue;
      }
      return invalid(k.name, fmt::format("command {} missing required key {}", cmd.name, k.name));
    }
    Result<ArgValue> value = read_value(k.kind, *v);
    if (!value) return invalid(k.name, value.error());
    args.add(k.name, std::move(value).value());
  }
  return args;
}

bool invoke(Env& env, platform::Call call, platform::Reply reply) {
  const Command* c = find_command(call.name);
  if (!c) return false;
  if (c->runs == Runs::inline_main) {
    run_call(env, *c, call, reply);
  } else {
    // invoke can return before the task runs, so the closure owns call and reply; env is held by
    // reference and must outlive the task, while c points into the static table.
    platform::run_task([&env, c, call = std::move(call), reply = std::move(reply)] {
      run_call(env, *c, call, reply);
    });
  }
  return true;
}

platform::InvokeHandler invoke_handler(Env& env) {
  return [&env](platform::Call call, platform::Reply reply) { return invoke(env, std::move(call), std::move(reply)); };
}

Result<std::string> wait_blocking(std::function<Result<std::string>()> work) {
  // Shared with the job, because the wait below can end while set_value is still returning on the
  // pool thread.
  auto done = std::make_shared<std::promise<Result<std::string>>>();
  auto result = done->get_future();
  platform::run_blocking([done, work = std::move(work)] {
    try {
      done->set_value(work());
    } catch (...) {
      std::string msg = current_exception_message();
      report_internal_error(fmt::format("blocking job: {}", msg));
      done->set_value(fail(fmt::format("internal error: {}", msg)));
    }
  });
  return result.get();
}

std::string json_text(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

Result<std::string> null_or(Status s) {
  if (!s) return std::move(s).take_error();
  return json_null();
}

}  // namespace zenta::app
