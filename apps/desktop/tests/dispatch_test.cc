/*
 * Drives commands through the dispatcher and checks the path of a call: finding the name, decoding
 * the arguments, running the body and giving back the reply. Calls for real commands go through
 * invoke, which looks the name up in the command table. Commands made up for a test are not in
 * that table, so they are built in a CommandList and handed to run_call directly. Error texts are
 * compared word for word, so a change of wording in the decoder shows up here. The later tests
 * deal with threads, missing state and bodies that throw.
 */
#include "apps/desktop/lib/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/crash.h"
#include "apps/desktop/tests/dispatch_call.h"
#include "platform/pool.h"
#include "tests/kit/kit.h"
#include "zenta-core/tasks/names.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// A channel object the page passed; only which object arrives matters here.
struct FakeChannel : platform::Channel {
  bool send_json(std::string) override { return true; }
  bool send_bytes(std::string) override { return true; }
};

// env.dir points at the member `data` and env.app at the app owned here, so a harness must stay
// where it was built and outlive the calls made through its env.
struct Harness {
  TempDir tmp;
  fs::path data = tmp.path();
  std::unique_ptr<App> app;
  Env env;

  explicit Harness(AppState s = {}) {
    app = std::make_unique<App>(data / "state.json", std::move(s), platform::Services{});
    env.app = app.get();
    env.dir = &data;
  }
};

std::string outcome(const Result<std::string>& r) { return reply_text(r); }

// Waits 20 seconds in place of the default 60; a call that hangs then gives "no reply" and fails
// the comparison instead of blocking the run.
std::string call(Env& m, platform::Call c) { return dispatch_call(m, std::move(c), std::chrono::seconds(20)); }

std::string call(Env& m, std::string name, std::string args = "{}") {
  platform::Call c;
  c.name = std::move(name);
  c.args_json = std::move(args);
  return call(m, std::move(c));
}

TEST(CommandTable, HoldsEachNameOnceWithItsWayOfRunning) {
  std::set<std::string_view> names, inline_names, pool_names;
  for (const Command& c : command_table()) {
    // insert reports false for a name already in the set, which is how a command listed twice is
    // found.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    // Commands that run as tasks are not collected. Adding one needs no change here, but moving a
    // command to the calling thread or to the pool does.
    if (c.runs == Runs::inline_main) inline_names.insert(c.name);
    if (c.runs == Runs::pool) pool_names.insert(c.name);
  }
  // These run on the thread that makes the call and hold it up until they finish, so the list is
  // pinned in full.
  EXPECT_EQ(inline_names, (std::set<std::string_view>{
                              "set_language", "crash_report", "pty_write", "pty_resize",
                              "pty_shown", "pty_kill", "open_url", "agent_install_command",
                              "voice_state", "voice_remove"}));
  EXPECT_EQ(pool_names, (std::set<std::string_view>{"list_branches", "base_status", "port_open",
                                                     "listening_ports", "task_changes",
                                                     "task_diff", "voice_transcribe"}));
}

TEST(Dispatch, NamesMatchExactly) {
  Harness h;
  // Covers other case, spaces at either end, a name cut short, a name with a letter more and the
  // empty name, so neither trimming nor prefix matching can creep in.
  for (std::string name : {"Get_state", "get_state ", " get_state", "get_stat", "get_states", "",
                           "GET_STATE", "md_"}) {
    EXPECT_EQ(call(h.env, name), "unhandled") << name;
  }
}

struct Case {
  const char* name;
  const char* args;
  const char* expect;
};

TEST(Dispatch, DecodesArgumentsByKeyWithExactErrors) {
  Harness h;
  // Numbers must fit their type and be written as integers: a u16 ends at 65535, so 65536 fails,
  // and 80.0 fails although its value is whole. A key that is absent and a key that is null give
  // different errors when the key is required.
  const Case cases[] = {
      // Missing, null and mistyped keys; the first failing key in the body's order wins.
      {"task_rename", "{}",
       "err:invalid args `taskId` for command `task_rename`: command task_rename missing required key taskId"},
      {"task_rename", R"({"taskId":"t"})",
       "err:invalid args `title` for command `task_rename`: command task_rename missing required key title"},
      {"task_rename", R"({"taskId":null,"title":"x"})",
       "err:invalid args `taskId` for command `task_rename`: invalid type: null, expected a string"},
      {"task_rename", R"({"title":5})",
       "err:invalid args `taskId` for command `task_rename`: command task_rename missing required key taskId"},
      {"task_rename", R"({"taskId":7,"title":"x"})",
       "err:invalid args `taskId` for command `task_rename`: invalid type: integer `7`, expected a string"},
      {"pty_resize", R"({"id":"a","cols":-1,"rows":2})",
       "err:invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
      {"pty_resize", R"({"id":"a","cols":65536,"rows":2})",
       "err:invalid args `cols` for command `pty_resize`: invalid value: integer `65536`, expected u16"},
      {"pty_resize", R"({"id":"a","cols":80.0,"rows":2})",
       "err:invalid args `cols` for command `pty_resize`: invalid type: floating point `80.0`, expected u16"},
      {"pty_shown", R"({"id":"a","bytes":"1"})",
       "err:invalid args `bytes` for command `pty_shown`: invalid type: string \"1\", expected u64"},
      {"links_pause", R"({"paused":1})",
       "err:invalid args `paused` for command `links_pause`: invalid type: integer `1`, expected a boolean"},
      {"task_update_draft", R"({"taskId":"t","title":"","prompt":"","agent":"Claude"})",
       "err:invalid args `agent` for command `task_update_draft`: unknown variant `Claude`, expected one of "
       "`claude`, `codex`, `gemini`, `opencode`, `copilot`, `antigravity`, `shell`"},
      // Optional keys: missing or null count as absent, a value must still have its type.
      {"task_start", R"({"taskId":"t","branch":null,"existingBranch":false,"installDeps":true})", "decoded"},
      {"task_start", R"({"taskId":"t","existingBranch":false,"installDeps":true,"inProject":null})", "decoded"},
      {"task_start", R"({"taskId":"t","branch":null,"installDeps":true})",
       "err:invalid args `existingBranch` for command `task_start`: command task_start missing required key existingBranch"},
      {"task_start", R"({"taskId":"t","branch":3,"existingBranch":false,"installDeps":true})",
       "err:invalid args `branch` for command `task_start`: invalid type: integer `3`, expected a string"},
      {"task_start", R"({"taskId":"t","existingBranch":false,"installDeps":true,"inProject":"no"})",
       "err:invalid args `inProject` for command `task_start`: invalid type: string \"no\", expected a boolean"},
      // Channels: the live object, or the key's usual errors.
      {"open_task_terminal", R"({"taskId":"t","termId":"x","cols":80,"rows":24})",
       "err:invalid args `onData` for command `open_task_terminal`: command open_task_terminal missing required key onData"},
      {"open_task_terminal", R"({"taskId":"t","termId":"x","cols":80,"rows":24,"onData":5})",
       "err:invalid args `onData` for command `open_task_terminal`: invalid type: integer `5`, expected a channel"},
      // Records keep their own readers' texts.
      {"save_settings", R"({"settings":{"term_font_size":"big"}})",
       "err:invalid args `settings` for command `save_settings`: invalid type: string \"big\", expected u16"},
      {"board_set_columns", R"({"projectId":"p","columns":{}})",
       "err:invalid args `columns` for command `board_set_columns`: invalid type: map, expected a sequence"},
      // Unknown keys are ignored.
      {"task_merge", R"({"taskId":"t","extra":[1,2]})", "decoded"},
      {"listening_ports", R"({"anything":true})", "decoded"},
      // Text that is not JSON fails at the first key.
      {"pty_kill", "{", "err:invalid args `id` for command `pty_kill`: "},
      // Arguments that are no object hold no keys.
      {"pty_kill", "[\"a\"]",
       "err:invalid args `id` for command `pty_kill`: command pty_kill missing required key id"},
  };
  for (const Case& c : cases) {
    // Rows marked "decoded" stop after decode_args, so a command whose arguments are good is not
    // actually carried out.
    if (std::string_view(c.expect) == "decoded") {
      platform::Call pc;
      pc.name = c.name;
      pc.args_json = c.args;
      // find_command gives a pointer that is used unchecked, so a row's name has to be in the
      // command table.
      auto args = decode_args(*find_command(c.name), pc);
      EXPECT_TRUE(args.ok()) << c.name << " " << c.args << " -> " << args.error();
      continue;
    }
    std::string got = call(h.env, c.name, c.args);
    // For broken JSON the reader's own message follows the prefix. Its wording is not pinned, so
    // the start of the reply is compared and nothing more.
    if (std::string_view(c.args) == "{") {
      EXPECT_TRUE(got.starts_with(c.expect)) << c.name << " " << c.args << " -> " << got;
    } else {
      EXPECT_EQ(got, c.expect) << c.name << " " << c.args;
    }
  }
}

TEST(Dispatch, ChannelArgumentsArriveAsLiveObjects) {
  Harness h;
  platform::Call c;
  c.name = "open_shell";
  // In the JSON the channel is just a piece of text. The object itself travels in c.channels under
  // the same key, and decoding must put that object in the arguments.
  c.args_json = R"({"projectId":"p","taskId":null,"termId":"x","cols":80,"rows":24,"onData":"__zentaChannel:1"})";
  c.channels["onData"] = std::make_shared<FakeChannel>();
  auto args = decode_args(*find_command("open_shell"), c);
  ASSERT_TRUE(args.ok()) << args.error();
  // Compares shared pointers, so it must be the very same object and not an equal one. std::get
  // also checks the decoded type, as it throws when the variant holds another.
  EXPECT_EQ(std::get<platform::ChannelPtr>(*args->find("onData")), c.channels["onData"]);
  // A null optional key still has an entry in the arguments, holding an empty optional, so the
  // lookup itself succeeds.
  EXPECT_EQ(std::get<std::optional<std::string>>(*args->find("taskId")), std::nullopt);
  EXPECT_EQ(std::get<uint16_t>(*args->find("cols")), 80);
}

TEST(Dispatch, RawBodies) {
  Harness h;
  // A command that expects keys refuses a bytes payload.
  platform::Call c;
  // args_json stays unset, which makes this a call with a raw body and not one with JSON
  // arguments.
  c.name = "task_rename";
  c.body = "\x01\x02";
  EXPECT_EQ(call(h.env, c),
            "err:invalid args `taskId` for command `task_rename`: command task_rename expected a "
            "value for key taskId but the IPC call used a bytes payload");

  // A raw-body command gets the body and headers as they came.
  platform::Call raw;
  raw.name = "paste_image";
  // The length 7 is given because the bytes include a zero, at which a plain literal would end
  // after 4.
  raw.body = std::string("\x89PNG\0\r\n", 7);
  raw.headers = {{"x-project", "p1"}, {"x-ext", "png"}};
  auto args = decode_args(*find_command("paste_image"), raw);
  ASSERT_TRUE(args.ok());
  // A raw request has no key names, so it is stored under the empty one.
  const auto& request = std::get<RawRequest>(*args->find(""));
  EXPECT_EQ(request.body, raw.body);
  // Header names are matched without regard to case; a header that was not sent gives nullopt, not
  // an empty text.
  EXPECT_EQ(request.header("X-Project"), "p1");
  EXPECT_EQ(request.header("x-lang"), std::nullopt);
  EXPECT_FALSE(request.json.has_value());

  // A command without keys does not care how its request came.
  platform::Call state;
  state.name = "get_state";
  state.body = "xyz";
  // The stray body is ignored, and the start of the snapshot is enough to show that the command
  // ran.
  EXPECT_TRUE(call(h.env, state).starts_with("ok:{\"projects\":[]"));
}

TEST(Dispatch, BodylessCommandsAnswerNotAvailableYet) {
  Harness h;
  struct TaskId {
    std::string task_id;
  };
  CommandList l;
  // Registers a command that has its keys but no body to run.
  l.later("later_command", Runs::task, kNoState, keys(key("taskId", &TaskId::task_id)));
  // Copied out, because the list that take() returns is gone at the end of this line.
  const Command later = l.take().at(0);
  platform::Call c;
  c.name = "later_command";
  c.args_json = R"({"taskId":"t"})";
  std::string got;
  // The callback writes to a local and the result is read on the next line, so run_call has to
  // answer before it returns.
  run_call(h.env, later, c, [&](Result<std::string> r) { got = outcome(r); });
  EXPECT_EQ(got, "err:not available yet");
  // Arguments are decoded before the body is looked for, so a missing key is reported first, even
  // for a command that could not run anyway.
  c.args_json = "{}";
  run_call(h.env, later, c, [&](Result<std::string> r) { got = outcome(r); });
  EXPECT_EQ(got, "err:invalid args `taskId` for command `later_command`: command later_command missing required key taskId");
}

TEST(Dispatch, RepeatedKeyCountsWithItsLastValue) {
  Harness h;
  // The reply is the same for both orders, so the flag is what shows which value won. Both orders
  // are tried, as one alone could pass by always taking en or pt.
  EXPECT_EQ(call(h.env, "set_language", R"({"lang":"pt","lang":"en"})"), "ok:null");
  EXPECT_TRUE(h.app->english);
  EXPECT_EQ(call(h.env, "set_language", R"({"lang":"en","lang":"pt"})"), "ok:null");
  EXPECT_FALSE(h.app->english);
}

TEST(Dispatch, StatesMissingBeforeSetup) {
  // No app and no folder are set, as before setup. Each error names the field its command needs:
  // `app` for get_state, `dir` for crash_report.
  Env empty;
  EXPECT_EQ(call(empty, "get_state"), "err:state not managed for field `app` on command `get_state`");
  EXPECT_EQ(call(empty, "crash_report"), "err:state not managed for field `dir` on command `crash_report`");
  // A command needing no state works at once.
  EXPECT_EQ(call(empty, "open_url", R"({"url":"ftp://x"})"), "err:endereço inválido");
}

TEST(Dispatch, InlineCommandsAnswerOnTheCallingThreadTasksElsewhere) {
  Harness h;
  // Taken before the calls, to compare with the thread each callback runs on.
  auto here = std::this_thread::get_id();
  for (auto [name, args, inline_] :
       {std::tuple{"set_language", R"({"lang":"pt"})", true}, std::tuple{"get_state", "{}", false}}) {
    std::thread::id where;
    bool answered_before_return = false;
    std::promise<void> done;
    platform::Call c;
    c.name = name;
    c.args_json = args;
    bool returned = false;
    // The callback holds references to locals of this loop round, so the round must not end before
    // it has run.
    invoke(h.env, c, [&](Result<std::string>) {
      where = std::this_thread::get_id();
      answered_before_return = !returned;
      done.set_value();
    });
    returned = true;
    // Waits for the reply, so `where` is written before it is read below.
    done.get_future().wait();
    EXPECT_EQ(where == here, inline_) << name;
    // Checked for the inline command alone, since a task may answer before or after invoke
    // returns.
    if (inline_) {
      EXPECT_TRUE(answered_before_return);
    }
  }
}

TEST(Dispatch, SlowTaskDoesNotHoldUpInlineCalls) {
  Harness h;
  // Static, so the command body below can use the gate without capturing it.
  static std::promise<void> release;
  static std::shared_future<void> gate = release.get_future().share();
  CommandList l;
  l.add("slow_command", Runs::task, kNoState, [](Env&) {
    gate.wait();
    return json_null();
  });
  const Command slow = l.take().at(0);
  std::promise<std::string> slow_done;
  platform::Call c;
  c.name = "slow_command";
  c.args_json = "{}";
  // The call is put on a task by hand, so the wait at the gate happens there and this thread stays
  // free to make the next calls.
  platform::run_task([&] {
    run_call(h.env, slow, c, [&](Result<std::string> r) { slow_done.set_value(outcome(r)); });
  });
  EXPECT_EQ(call(h.env, "set_language", R"({"lang":"en"})"), "ok:null");
  // This one runs as a task too, so it also shows that a waiting task does not keep others from
  // starting.
  EXPECT_TRUE(call(h.env, "get_state").starts_with("ok:"));
  // Opened after both replies are in; opening it earlier would let the slow command finish and
  // prove nothing.
  release.set_value();
  // Also keeps this test from returning while the task still uses its locals.
  EXPECT_EQ(slow_done.get_future().get(), "ok:null");
}

TEST(Dispatch, EscapedExceptionIsLoggedAndAnswered) {
  Harness h;
  // Sends the log to the harness folder, where the checks below look for it.
  install_crash_hook(h.data);
  CommandList l;
  l.add("boom_command", Runs::inline_main, kNoState,
        [](Env&) -> Result<std::string> { throw std::runtime_error("disk on fire"); });
  const Command boom = l.take().at(0);
  std::string got;
  platform::Call c;
  c.name = "boom_command";
  c.args_json = "{}";
  // The exception must not leave run_call: the caller gets an ordinary error reply, and the test
  // goes on in the same process.
  run_call(h.env, boom, c, [&](Result<std::string> r) { got = outcome(r); });
  EXPECT_EQ(got, "err:internal error in command boom_command: disk on fire");
  std::string log = testkit::read_file(h.data / "crash.log");
  // The log has its own wording, without the "internal error in" of the reply, and closes with a
  // blank line like every other entry.
  EXPECT_NE(log.find("\ncommand boom_command: disk on fire\n\n"), std::string::npos) << log;
  // With the marker there, the next crash_report would show this entry although the process did
  // not die.
  EXPECT_TRUE(fs::exists(h.data / "crash.new"));
}

TEST(Dispatch, BlockingWorkThatThrowsGivesAFailure) {
  // The exception becomes a failed result with the prefix "internal error: " and does not reach
  // the code that waits.
  auto r = wait_blocking([]() -> Result<std::string> { throw std::runtime_error("x"); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "internal error: x");
  // A normal result comes through unchanged, also right after a call that threw.
  auto ok = wait_blocking([]() -> Result<std::string> { return std::string("7"); });
  EXPECT_EQ(ok.value(), "7");
}

}  // namespace
}  // namespace zenta::app
