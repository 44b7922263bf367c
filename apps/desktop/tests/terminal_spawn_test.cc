/*
 * Follows terminals from spawn to exit and checks the per-task entries they own: terminal id,
 * screen, activity and status file. Output goes into the screen and activity before it reaches the
 * page's channel, so once wait_for returns the maps can be read. Exit is reported by events, and
 * settle waits until the callbacks are done before a test checks that entries are gone. The last
 * tests call mark_task_started directly with short delays.
 */
#include "apps/desktop/lib/terminal_spawn.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>

#include <thread>

#include "apps/desktop/lib/terminal_commands.h"
#include "apps/desktop/tests/terminal_fixture.h"
#include "zenta-core/util/fs.h"

namespace zenta::app {
namespace {

using namespace testing;

TEST(SpawnTerminal, AgentTerminalLivesInTheTaskMapsAndLeavesThemOnExit) {
  TerminalFixture f;
  // Planted by hand, so the test can see that the exit removes this entry along with the ones
  // spawn made.
  f.app->status_files.lock()->emplace("t1", "/status/t1");
  auto ch = std::make_shared<PageChannel>();
  // The doubled backslash leaves \a for the shell's printf to turn into a BEL. The read then holds
  // the program open until the test writes a CR.
  ASSERT_TRUE(f.spawn("term1", sh("echo hello; printf 'ring\\a'; read x; exit 4"), ch, "t1", true).ok());
  ASSERT_TRUE(ch->wait_for("ring\a"));
  EXPECT_EQ(f.terminal_of("t1"), "term1");
  // The output reached the screen and stamped the bell before the channel.
  EXPECT_EQ(f.screen_text("t1"), "hello\nring");
  auto act = f.activity("t1");
  ASSERT_TRUE(act);
  EXPECT_EQ(act->bell_pending, 1);
  EXPECT_TRUE(act->bell_seen);

  ASSERT_TRUE(f.app->terminals.write_terminal("term1", "\r").ok());
  ASSERT_TRUE(f.wait_event("task-status", R"({"task_id":"t1","status":"idle"})"));
  EXPECT_TRUE(f.wait_event("pty-exit", R"({"id":"term1","code":4})"));
  // The events alone do not show that cleanup has finished; after this wait the maps can be
  // checked without a race.
  f.settle();
  EXPECT_FALSE(f.terminal_of("t1"));
  EXPECT_FALSE(f.screen_text("t1"));
  EXPECT_FALSE(f.activity("t1"));
  EXPECT_EQ(f.app->status_files.lock()->count("t1"), 0u);
  // The status is the one entry that stays after the exit, now as "idle".
  EXPECT_EQ(f.app->statuses.lock()->at("t1"), "idle");
  EXPECT_EQ(f.count("task-status"), 1u);
  EXPECT_EQ(f.count("pty-exit"), 1u);
}

// A task id brings a terminal id and a screen, track adds the activity, and a terminal without a
// task leaves no entry under "t".
TEST(SpawnTerminal, WhatEachKindOfTerminalKeeps) {
  struct Case {
    const char* name;
    std::optional<std::string> task;
    bool track;
    bool has_activity, has_screen;
  } cases[] = {
      {"agent with activity", "t", true, true, true},
      {"claude: screen, no activity", "t", false, false, true},
      {"shell or installer: nothing", std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    TerminalFixture f;
    auto ch = std::make_shared<PageChannel>();
    ASSERT_TRUE(f.spawn("x", sh("echo out; read x"), ch, c.task, c.track).ok()) << c.name;
    ASSERT_TRUE(ch->wait_for("out")) << c.name;
    EXPECT_EQ(f.activity("t").has_value(), c.has_activity) << c.name;
    EXPECT_EQ(f.screen_text("t").has_value(), c.has_screen) << c.name;
    EXPECT_EQ(f.terminal_of("t").has_value(), c.task.has_value()) << c.name;
    // Writes to the terminal directly rather than through pty_write, so no input is stamped.
    ASSERT_TRUE(f.app->terminals.write_terminal("x", "\r").ok());
    ASSERT_TRUE(f.wait_event("pty-exit", R"({"id":"x","code":0})")) << c.name;
    f.settle();
    // Only a task's terminal reports the task idle.
    EXPECT_EQ(f.count("task-status"), c.task ? 1u : 0u) << c.name;
  }
}

TEST(SpawnTerminal, ScreenSizeIsClamped) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  // 0 columns and 1 row both become 2. The program's own stty and the task's screen must agree, or
  // its output would be laid out for another width.
  ASSERT_TRUE(f.spawn("x", sh("stty size; read x"), ch, "t", true, 0, 1).ok());
  ASSERT_TRUE(ch->wait_for("2 2"));
  auto s = f.app->screens.lock();
  EXPECT_EQ(s->at("t").rows(), 2);
  EXPECT_EQ(s->at("t").cols(), 2);
}

TEST(SpawnTerminal, FailedOpenRemovesWhatItMade) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  // The program does not exist, so the open fails and the entries for "t" must be gone by the time
  // spawn returns.
  auto s = f.spawn("x", {"/no/such/agent", {}, {}, {}}, ch, "t", true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "could not start /no/such/agent");
  EXPECT_FALSE(f.activity("t"));
  EXPECT_FALSE(f.terminal_of("t"));
  EXPECT_FALSE(f.screen_text("t"));
  // The caller learns of the failure from the returned status alone; no exit or idle event is sent
  // for a terminal that never ran.
  EXPECT_TRUE(f.all_events().empty());
}

TEST(SpawnTerminal, SizesBeyondAScreenAreRefusedBeforeAnythingIsMade) {
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("echo up; read x"), ch, "t", true, 100, 30).ok());
  ASSERT_TRUE(ch->wait_for("up"));
  const std::string refused = "tamanho de terminal grande demais: 65535 x 65535 (no máximo 1000 x 1000)";
  // Uses the id and task of the running terminal on purpose: a check made any later could already
  // have replaced it. 65535 is the largest value the uint16_t sizes can hold.
  EXPECT_EQ(f.spawn("x", sh("true"), std::make_shared<PageChannel>(), "t", true, 65535, 65535).error(), refused);
  EXPECT_EQ(resize_terminal(*f.app, "x", 65535, 65535).error(), refused);
  // The running terminal and its screen are as they were.
  EXPECT_TRUE(f.app->terminals.is_terminal_open("x"));
  EXPECT_EQ(f.terminal_of("t"), "x");
  auto s = f.app->screens.lock();
  EXPECT_EQ(s->at("t").cols(), 100);
  EXPECT_EQ(s->at("t").rows(), 30);
}

TEST(SpawnTerminal, FailedReopenLeavesTheRunningTerminalAlone) {
  TerminalFixture f;
  auto old_ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("old", sh("printf 'old\\a'; read x; echo more; read y"), old_ch, "t", true).ok());
  ASSERT_TRUE(old_ch->wait_for("old\a"));
  // "new" is not open yet, so the kill is kept and turns down the next open under that id.
  f.app->terminals.kill_terminal("new");  // the reopen is refused
  auto s = f.spawn("new", sh("true"), std::make_shared<PageChannel>(), "t", true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "terminal new was closed before it started");
  // The still-running terminal keeps its id, screen and activity...
  EXPECT_EQ(f.terminal_of("t"), "old");
  EXPECT_EQ(f.screen_text("t"), "old");
  ASSERT_TRUE(f.activity("t"));
  // The bell rung before the failed open is still pending, so the activity was not left reset.
  EXPECT_EQ(f.activity("t")->bell_pending, 1);
  // ...and goes on feeding them.
  ASSERT_TRUE(pty_write(*f.app, "old", "\r").ok());
  ASSERT_TRUE(old_ch->wait_for("more"));
  EXPECT_EQ(f.screen_text("t"), "old\nmore");
  EXPECT_TRUE(f.activity("t")->last_submit);
}

// Entries belong to the newest terminal of a task. The older one keeps running, but its output and
// its exit must no longer touch them.
TEST(SpawnTerminal, NewerTerminalOfATaskTakesOverItsEntries) {
  TerminalFixture f;
  auto a = std::make_shared<PageChannel>(), b = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("a", sh("printf 'first\\a'; read x; echo late-a; read y"), a, "t", true).ok());
  ASSERT_TRUE(a->wait_for("first\a"));
  ASSERT_TRUE(f.spawn("b", sh("echo second; read x"), b, "t", true).ok());
  ASSERT_TRUE(b->wait_for("second"));
  // Reopening resets the activity: the old bell is gone.
  EXPECT_EQ(f.terminal_of("t"), "b");
  EXPECT_EQ(f.activity("t")->bell_pending, 0);
  // The older terminal still streams to its own channel, but no longer
  // feeds the task's screen.
  ASSERT_TRUE(f.app->terminals.write_terminal("a", "\r").ok());
  ASSERT_TRUE(a->wait_for("late-a"));
  // "late-a" has already reached a's channel, and output is put on the screen before that, so a
  // wrong write would be visible by now.
  EXPECT_EQ(f.screen_text("t"), "second");
  // Its end is announced, and leaves the newer terminal's entries alone.
  ASSERT_TRUE(f.app->terminals.write_terminal("a", "\r").ok());
  ASSERT_TRUE(f.wait_event("pty-exit", R"({"id":"a","code":0})"));
  // Gives a mistaken cleanup or idle event time to show, since the checks below are for things
  // that must not happen. Terminal b is still waiting in read, so the test cannot settle here.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.terminal_of("t"), "b");
  EXPECT_TRUE(f.activity("t"));
  EXPECT_TRUE(f.screen_text("t"));
  // The task still has a running terminal, so the end of the old one must not report it idle.
  EXPECT_EQ(f.count("task-status"), 0u);
}

TEST(SpawnTerminal, SameIdOpenedTwiceEndsTheFirstQuietly) {
  TerminalFixture f;
  auto one = std::make_shared<PageChannel>(), two = std::make_shared<PageChannel>();
  // This program would outlast the test by itself; opening "x" again is what ends it.
  ASSERT_TRUE(f.spawn("x", sh("echo one; exec sleep 100"), one, "t", true).ok());
  ASSERT_TRUE(one->wait_for("one"));
  ASSERT_TRUE(f.spawn("x", sh("echo two; read x"), two, "t", true).ok());
  ASSERT_TRUE(two->wait_for("two"));
  // The replaced program's end is not announced under the id the new one has.
  EXPECT_EQ(f.count("pty-exit"), 0u);
  EXPECT_EQ(f.terminal_of("t"), "x");
  EXPECT_EQ(f.screen_text("t"), "two");
  EXPECT_TRUE(f.activity("t"));
  ASSERT_TRUE(f.app->terminals.write_terminal("x", "\r").ok());
  ASSERT_TRUE(f.wait_event("pty-exit", R"({"id":"x","code":0})"));
  f.settle();
  // Counted after everything is done, so a late exit event from the first program would make this
  // 2.
  EXPECT_EQ(f.count("pty-exit"), 1u);
  EXPECT_FALSE(f.terminal_of("t"));
}

TEST(SpawnTerminal, PageReloadKillsEverySession) {
  TerminalFixture f;
  std::vector<std::shared_ptr<PageChannel>> chans;
  for (int i = 0; i < 3; ++i) {
    chans.push_back(std::make_shared<PageChannel>());
    // Only k0 belongs to a task; the other two check that terminals without one are ended as well.
    ASSERT_TRUE(f.spawn(fmt::format("k{}", i), sh("echo up; read x"), chans.back(),
                        i == 0 ? std::optional<std::string>("t") : std::nullopt, i == 0)
                    .ok());
    ASSERT_TRUE(chans.back()->wait_for("up"));
  }
  // Each program is waiting in read, so it ends by the hangup and reports 128 + SIGHUP instead of
  // 0.
  f.app->terminals.kill_all_terminals();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(f.wait_event("pty-exit", fmt::format(R"({{"id":"k{}","code":{}}})", i, 128 + SIGHUP)));
  f.settle();
  EXPECT_FALSE(f.terminal_of("t"));
}

TEST(PtyExit, PayloadForms) {
  EXPECT_EQ(pty_exit_payload("a", 3), R"({"id":"a","code":3})");
  // A quote in the id is escaped to keep the JSON valid, and a missing exit code becomes null
  // rather than a number.
  EXPECT_EQ(pty_exit_payload("a\"b", std::nullopt), R"({"id":"a\"b","code":null})");
}

// Gives a state whose single task has the id "t", the one the tests spawn under, so
// mark_task_started can find it.
AppState one_task(bool started) {
  AppState s;
  Task t;
  t.id = "t";
  t.project_id = "p";
  t.started = started;
  s.tasks.push_back(t);
  return s;
}

TEST(StartedMark, SetWhenTheTerminalOutlivesTheDelay) {
  TerminalFixture f(one_task(false));
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("echo up; read x"), ch, "t", true).ok());
  // Runs on the test's own thread and returns after the delay, so the state and the file can be
  // checked right away.
  mark_task_started(*f.app, "x", "t", 20ms);
  EXPECT_TRUE(f.app->state.lock()->tasks[0].started);
  auto saved = read_file(f.tmp / "state.json");
  ASSERT_TRUE(saved.ok());
  std::string compact = *saved;
  // Blanks and line ends are dropped so the search does not depend on how the file is laid out.
  std::erase_if(compact, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_NE(compact.find(R"("started":true)"), std::string::npos);
}

TEST(StartedMark, NotSetWhenTheTerminalClosedFirst) {
  TerminalFixture f(one_task(false));
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("exit 0"), ch, "t", true).ok());
  ASSERT_TRUE(f.wait_event("pty-exit", R"({"id":"x","code":0})"));
  // The terminal must be fully closed before the call, or it could still count as open once the 20
  // ms are over.
  f.settle();
  mark_task_started(*f.app, "x", "t", 20ms);
  EXPECT_FALSE(f.app->state.lock()->tasks[0].started);
  // The fixture starts without a state file, so its absence shows that nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "state.json"));
}

TEST(StartedMark, TaskGoneStillSaves) {
  // The state holds no tasks here, though the terminal runs under "t". An open terminal is enough
  // for the save to happen, even with no task to mark.
  TerminalFixture f;
  auto ch = std::make_shared<PageChannel>();
  ASSERT_TRUE(f.spawn("x", sh("echo up; read x"), ch, "t", true).ok());
  mark_task_started(*f.app, "x", "t", 1ms);
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "state.json"));
}

}  // namespace
}  // namespace zenta::app
