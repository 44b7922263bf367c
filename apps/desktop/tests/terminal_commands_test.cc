/*
 * Drives the pty_* commands against real shell programs and checks both ends: the reply the page
 * gets, and what the program, the task's screen and its activity show afterwards. Most calls go
 * through the command table with JSON arguments, either by call, which keeps the Result, or by
 * invoke_json, which flattens it to text; a few use pty_write directly. Scripts print a marker or
 * block in read, so a test knows how far the program has come before it acts.
 */
#include "apps/desktop/lib/terminal_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>

#include <thread>

#include "apps/desktop/tests/terminal_fixture.h"

namespace zenta::app {
namespace {

using namespace testing;

// One call through the command table; terminal commands answer before
// run_call returns.
Result<std::string> call(App& app, std::string name, std::string args_json) {
  // The name must be in the table, since the result of find_command is dereferenced unchecked. The
  // callback writes to a local by reference, which works only because the reply comes before
  // run_call returns.
  Env env;
  env.app = &app;
  platform::Call c;
  c.name = std::move(name);
  c.args_json = std::move(args_json);
  // Stays in place if the command never replies, so a silent command shows up as a failure.
  Result<std::string> got = fail("no reply");
  run_call(env, *find_command(c.name), c, [&](Result<std::string> r) { got = std::move(r); });
  return got;
}

// Any text that is not a key sequence stamps last_input, even empty text; a CR or LF in it stamps
// last_submit as well. "\x1b[A\r" starts with an escape, so its CR submits nothing.
TEST(PtyWrite, StampsTheTasksActivity) {
  struct Case {
    const char* name;
    std::string data;
    bool input, submit;
  } cases[] = {
      {"a lone CR", "\r", true, true},
      {"text with a line feed", "ls\n", true, true},
      {"text without CR or LF", "abc", true, false},
      {"empty text", "", true, false},
      {"a key sequence, even holding CR", "\x1b[A\r", false, false},
  };
  for (const auto& c : cases) {
    TerminalFixture f;
    auto ch = std::make_shared<PageChannel>();
    // Echo is turned off before "up" is printed, so after the wait the written bytes do not come
    // back as output. The sleep keeps the terminal open without reading them.
    ASSERT_TRUE(f.spawn("x", sh("stty -echo; echo up; exec sleep 100"), ch, "t", true).ok());
    ASSERT_TRUE(ch->wait_for("up"));
    auto r = call(*f.app, "pty_write", R"({"id":"x","data":)" + json_text(c.data) + "}");
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(*r, "null");
    auto act = f.activity("t");
    ASSERT_TRUE(act);
    EXPECT_EQ(act->last_input.has_value(), c.input) << c.name;
    EXPECT_EQ(act->last_submit.has_value(), c.submit) << c.name;
    if (c.submit) {
      // Both stamps must be the same instant: note_output takes typing newer than the last submit
      // for unsubmitted, and a later last_input would make a submitted line look that way.
      EXPECT_EQ(act->last_input, act->last_submit) << c.name;
    }
  }
}

TEST(PtyWrite, WithoutSubmitKeepsTheLastSubmit) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("stty -echo; echo up; exec sleep 100"), ch, "t", true).ok());
  ASSERT_TRUE(ch->wait_for("up"));
  ASSERT_TRUE(pty_write(*f.app, "x", "go\r").ok());
  auto first = f.activity("t")->last_submit;
  // Moves the clock on, so that the strict comparison of the two instants below can hold.
  std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(pty_write(*f.app, "x", "more").ok());
  EXPECT_EQ(f.activity("t")->last_submit, first);
  EXPECT_GT(*f.activity("t")->last_input, *first);
}

TEST(PtyWrite, ReachesTheProgramAndStampsNothingWithoutActivity) {
  // A Claude Code terminal (screen, no activity) and a plain shell: the
  // bytes reach the program, nothing is stamped.
  for (std::optional<std::string> task : {std::optional<std::string>("t"), std::optional<std::string>()}) {
    TerminalFixture f;
    auto ch = std::make_shared<PageChannel>();
    // read returns only at a line end, so "got:hello" also shows that the CR reached the program
    // as one.
    ASSERT_TRUE(f.spawn("x", sh("read line; echo got:$line"), ch, task, false).ok());
    ASSERT_TRUE(pty_write(*f.app, "x", "hello\r").ok());
    ASSERT_TRUE(ch->wait_for("got:hello"));
    EXPECT_FALSE(f.activity("t"));
  }
}

TEST(PtyWrite, UnknownOrEndedTerminal) {
  TerminalFixture f;
  auto r = call(*f.app, "pty_write", R"({"id":"nope","data":"x"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "terminal nope is not open");

  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("gone", sh("exit 0"), ch).ok());
  // The exit has to be announced first; until then the terminal could still be open and take the
  // write.
  ASSERT_TRUE(f.wait_event("pty-exit", R"({"id":"gone","code":0})"));
  for (auto [name, args] : {std::pair{"pty_write", R"({"id":"gone","data":"x"})"},
                            std::pair{"pty_resize", R"({"id":"gone","cols":10,"rows":10})"}}) {
    auto e = call(*f.app, name, args);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "terminal gone is not open");
  }
}

TEST(PtyResize, ResizesTheTerminalAndTheTasksScreen) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("read x; stty size; read y"), ch, "t", true).ok());
  // Zero columns are raised to 2, while 30 rows pass unchanged.
  auto r = call(*f.app, "pty_resize", R"({"id":"x","cols":0,"rows":30})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "null");
  {
    // The lock is held in a block of its own, so it is free again before the program's next output
    // needs the screen.
    auto s = f.app->screens.lock();
    EXPECT_EQ(s->at("t").cols(), 2);
    EXPECT_EQ(s->at("t").rows(), 30);
  }
  ASSERT_TRUE(pty_write(*f.app, "x", "\r").ok());
  // stty prints rows before columns, so this is the 2-column, 30-row size as the program sees it.
  EXPECT_TRUE(ch->wait_for("30 2"));
}

TEST(PtyShownAndKill, AlwaysNullAndAKillBeforeOpenRefusesOneOpen) {
  TerminalFixture f;
  auto shown = call(*f.app, "pty_shown", R"({"id":"never","bytes":5})");
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(*shown, "null");
  // Killing an id that is not open still answers null, but it is remembered: the next open under
  // that id fails and uses the mark up, so the one after it succeeds.
  auto killed = call(*f.app, "pty_kill", R"({"id":"never"})");
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(*killed, "null");
  auto ch = std::make_shared<PageChannel>();
  auto s = f.spawn("never", sh("true"), ch, "t", true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "terminal never was closed before it started");
  EXPECT_TRUE(f.spawn("never", sh("true"), ch, "t", true).ok());
}

TEST(PtyKill, EndsAnOpenTerminal) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("echo up; read x"), ch, "t", true).ok());
  ASSERT_TRUE(ch->wait_for("up"));
  ASSERT_TRUE(call(*f.app, "pty_kill", R"({"id":"x"})").ok());
  // A program ended by a signal reports 128 plus the signal's number; with SIGHUP as 1 that is
  // 129. The doubled braces are fmt's escape for literal ones.
  EXPECT_TRUE(f.wait_event("pty-exit", fmt::format(R"({{"id":"x","code":{}}})", 128 + SIGHUP)));
  EXPECT_TRUE(f.wait_event("task-status", R"({"task_id":"t","status":"idle"})"));
}

// The page's calls as they arrive: JSON arguments decoded by the table.
std::string invoke_json(App& app, std::string name, std::string args) {
  // Unlike call, this leaves the lookup to invoke and can tell three outcomes apart: "unhandled"
  // for a name invoke does not take, "no reply" if the callback never ran, and otherwise "ok:" or
  // "err:" with the text.
  Env m;
  m.app = &app;
  platform::Call c;
  c.name = std::move(name);
  c.args_json = std::move(args);
  std::string got = "no reply";
  // Terminal commands run inline, so the reply is there when invoke returns.
  bool handled = invoke(m, std::move(c), [&](Result<std::string> r) { got = r ? "ok:" + *r : "err:" + r.error(); });
  return handled ? got : "unhandled";
}

TEST(TerminalCommands, ThroughTheCommandTable) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  // The first read holds the script back until pty_write sends a line, so stty runs after the
  // resize and must print the new size.
  ASSERT_TRUE(f.spawn("x", sh("read line; stty size; echo got:$line; read y"), ch, "t", true).ok());
  EXPECT_EQ(invoke_json(*f.app, "pty_resize", R"({"id":"x","cols":100,"rows":30})"), "ok:null");
  EXPECT_EQ(invoke_json(*f.app, "pty_write", R"({"id":"x","data":"hi\r"})"), "ok:null");
  ASSERT_TRUE(ch->wait_for("30 100"));
  ASSERT_TRUE(ch->wait_for("got:hi"));
  EXPECT_TRUE(f.activity("t")->last_submit);
  EXPECT_EQ(invoke_json(*f.app, "pty_shown", R"({"id":"x","bytes":1000})"), "ok:null");
  // Empty data does not skip the check for an open terminal.
  EXPECT_EQ(invoke_json(*f.app, "pty_write", R"({"id":"nope","data":""})"), "err:terminal nope is not open");
  EXPECT_EQ(invoke_json(*f.app, "pty_kill", R"({"id":"x"})"), "ok:null");
  EXPECT_TRUE(f.wait_event("pty-exit", fmt::format(R"({{"id":"x","code":{}}})", 128 + SIGHUP)));
}

}  // namespace
}  // namespace zenta::app
