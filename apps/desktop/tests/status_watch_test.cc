/*
 * Checks the status watcher from its rules up to whole passes. judge_activity turns one terminal's
 * record of output, keystrokes, bells and hook text into a status, move_card_for_status applies a
 * status to the board, and status_watch_tick joins the two, with events, notifications and a save.
 * The times are handed in as arguments, so no test waits for real time to pass. A whole-pass test
 * plants a terminal with open, changes its status file or activity record, runs a tick and then
 * looks at the statuses, the cards and what was recorded.
 */
#include "apps/desktop/lib/status_watch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::write_file;

// --- Judging one activity record ---------------------------------------------

// Instants are offsets from a fixed origin, so every case reads as a timeline.
const Instant T0 = Instant{} + 1000s;
// T0 is 1000 s past the clock's zero, so even at(0ms) differs from a zero Instant.
Instant at(std::chrono::milliseconds ms) { return T0 + ms; }

// Optional times stay at the record's own default when a case leaves them out; hook_change and
// output are set in every record, to at(0ms) if not given.
struct Timeline {
  const char* hook = nullptr;  // a plain pointer: GCC 12 misreads optional strings in big case tables
  std::chrono::milliseconds hook_change{0};
  std::chrono::milliseconds output{0};
  // bell is a bell no pass has judged yet; attention is the mark that a judged one leaves.
  std::optional<std::chrono::milliseconds> input{}, submit{}, bell{}, attention{};
  bool antigravity = false, shell = false;

  TaskActivity record() const {
    TaskActivity a;
    if (hook) a.hook_text = hook;
    a.hook_change = at(hook_change);
    a.last_output = at(output);
    if (input) a.last_input = at(*input);
    if (submit) a.last_submit = at(*submit);
    if (bell) {
      a.bell_pending = 1;
      a.bell_seen = at(*bell);
    }
    if (attention) a.attention_since = at(*attention);
    a.antigravity = antigravity;
    a.shell = shell;
    return a;
  }
};

// The cases bracket the time limits. Output at 0 ms is still work at 2400 ms and quiet at 2500 ms.
// Antigravity's bell needs to settle: at 1400 ms it is passed over, at 1500 ms it counts. Output
// at 1400 ms, 400 ms after a key at 1000 ms, is only the echo, while output at 1501 ms, 501 ms
// after it, is the agent working.
TEST(JudgeActivity, Rules) {
  using ms = std::chrono::milliseconds;
  struct Case {
    std::string name;
    Timeline t;
    std::optional<std::string> stored;
    ms now;
    // Empty means no news. The Judgement's second value says whether the card may move: it is
    // false when the status comes from output timing alone.
    std::optional<Judgement> want;
    std::optional<std::string> hook_after;  // the record's hook text afterwards
  } cases[] = {
      // Before any hook: output timing, and never a card move.
      {"fresh output is work", {.output = 0ms}, {}, 2400ms, Judgement{"working", false}, {}},
      {"quiet agent after work waits", {.output = 0ms}, "working", 2500ms, Judgement{"waiting", false}, {}},
      {"quiet shell after work is idle", {.output = 0ms, .shell = true}, "working", 2500ms, Judgement{"idle", false}, {}},
      {"quiet and already waiting: no news", {.output = 0ms}, "waiting", 9000ms, std::nullopt, {}},
      {"quiet and never seen: no news", {.output = 0ms}, {}, 9000ms, std::nullopt, {}},
      // Bells.
      {"a bell asks for the user", {.output = 900ms, .bell = 900ms}, "working", 1000ms, Judgement{"waiting", true}, {}},
      {"a bell beats the hook's word", {.hook = "working", .output = 900ms, .bell = 900ms}, {}, 1000ms,
       Judgement{"waiting", true}, "working"},
      {"antigravity's fresh bell waits", {.output = 0ms, .bell = 0ms, .antigravity = true}, {}, 1400ms,
       Judgement{"working", false}, {}},
      {"antigravity's settled bell counts", {.output = 0ms, .bell = 0ms, .antigravity = true}, {}, 1500ms,
       Judgement{"waiting", true}, {}},
      // Attention after a bell: the agent's own redraws never end it, the
      // user's answer followed by output does.
      {"redraw right after the bell keeps waiting", {.output = 500ms, .attention = 0ms}, "waiting", 600ms,
       std::nullopt, {}},
      {"redraws long after the bell keep waiting", {.output = 9000ms, .attention = 0ms}, "waiting", 9100ms,
       std::nullopt, {}},
      {"typing before the bell is no answer", {.output = 9000ms, .input = 0ms, .attention = 100ms}, "waiting",
       9100ms, std::nullopt, {}},
      {"an answer and only its echo keep waiting", {.output = 1400ms, .input = 1000ms, .attention = 0ms}, "waiting",
       1500ms, std::nullopt, {}},
      {"an answer, then output, is work", {.output = 1501ms, .input = 1000ms, .attention = 0ms}, "waiting", 1600ms,
       Judgement{"working", true}, {}},
      {"and the hook's word turns to working",
       {.hook = "waiting", .output = 1800ms, .input = 1000ms, .attention = 0ms}, "waiting", 1900ms,
       Judgement{"working", true}, "working"},
      // "done" and the user's Enter.
      {"done stays done", {.hook = "done", .output = 0ms}, {}, 5000ms, Judgement{"done", true}, "done"},
      {"Enter, then fresh output: working", {.hook = "done", .output = 1600ms, .submit = 1000ms}, "done", 2000ms,
       Judgement{"working", true}, "working"},
      {"Enter, then only its echo: done", {.hook = "done", .output = 1400ms, .submit = 1000ms}, "done", 2000ms,
       Judgement{"done", true}, "done"},
      {"Enter, output, then quiet: done", {.hook = "done", .output = 1600ms, .submit = 1000ms}, "done", 4200ms,
       Judgement{"done", true}, "done"},
      {"Enter before the hook's report", {.hook = "done", .hook_change = 1000ms, .output = 1600ms, .submit = 900ms},
       "done", 2000ms, Judgement{"done", true}, "done"},
      {"typing without Enter leaves done", {.hook = "done", .output = 1600ms, .input = 1000ms}, "done", 2000ms,
       Judgement{"done", true}, "done"},
      // "waiting" and any keystroke.
      {"answer, then output: working", {.hook = "waiting", .output = 1600ms, .input = 1000ms}, "waiting", 2000ms,
       Judgement{"working", true}, "working"},
      {"answer without output: waiting", {.hook = "waiting", .output = 0ms, .input = 1000ms}, "waiting", 2000ms,
       Judgement{"waiting", true}, "waiting"},
      // Any other word is the status itself.
      {"working", {.hook = "working", .output = 0ms}, {}, 9000ms, Judgement{"working", true}, "working"},
      {"an unknown word", {.hook = "compacting", .output = 0ms}, {}, 9000ms, Judgement{"compacting", true},
       "compacting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since judge_activity changes the record it is given.
    TaskActivity a = c.t.record();
    std::optional<std::string_view> stored;
    if (c.stored) stored = *c.stored;
    EXPECT_EQ(judge_activity(a, stored, at(c.now)), c.want);
    // Checked after the call: a done or waiting overtaken by work must have become working in the
    // record too.
    EXPECT_EQ(a.hook_text, c.hook_after);
  }
}

TEST(JudgeActivity, WhatABellLeavesBehind) {
  TaskActivity a = Timeline{.output = 0ms, .bell = 0ms}.record();
  ASSERT_EQ(judge_activity(a, {}, at(100ms)), (Judgement{"waiting", true}));
  EXPECT_FALSE(a.bell_pending);
  // Attention counts from the pass that judged the bell, 100 ms, not from the bell at 0 ms.
  EXPECT_EQ(a.attention_since, at(100ms));
  // The next pass holds the status while nothing is printed...
  EXPECT_EQ(judge_activity(a, "waiting", at(800ms)), std::nullopt);
  // ...and while the agent only redraws...
  a.last_output = at(700ms);
  EXPECT_EQ(judge_activity(a, "waiting", at(1500ms)), std::nullopt);
  // ...until output more than 500 ms after the user's answer ends it.
  a.last_input = at(1600ms);
  // 2200 - 1600 = 600 ms, past the 500 ms allowed for the echo.
  a.last_output = at(2200ms);
  EXPECT_EQ(judge_activity(a, "waiting", at(2300ms)), (Judgement{"working", true}));
  EXPECT_FALSE(a.attention_since);

  // A reported "done" overtaken by work moves the hook's word and its time.
  TaskActivity d = Timeline{.hook = "done", .output = 1600ms, .submit = 1000ms}.record();
  judge_activity(d, "done", at(2000ms));
  // The new time lies past the Enter at 1000 ms, so that same Enter no longer counts as coming
  // after the hook's report.
  EXPECT_EQ(d.hook_change, at(2000ms));
}

TEST(StatusText, FromTheFile) {
  EXPECT_EQ(status_text("working"), "working");
  EXPECT_EQ(status_text("  done\n"), "done");
  EXPECT_EQ(status_text(" \n\t "), std::nullopt);
  EXPECT_EQ(status_text(""), std::nullopt);
  // A byte that is not UTF-8 becomes U+FFFD, whose three bytes are ef bf bd, and the text around
  // it is kept.
  EXPECT_EQ(status_text("wait\xffing"), "wait\xef\xbf\xbding");
}

// --- Card moves ------------------------------------------------------------------

AppState board_state(std::vector<Column> columns) {
  AppState s;
  Project p;
  p.id = "p";
  p.board.columns = std::move(columns);
  s.projects.push_back(p);
  Task t;
  t.id = "t";
  t.project_id = "p";
  t.title = "Fix login";
  t.column = "progress";
  // A small mark that differs from the 100 passed to move_card_for_status, so a test can see
  // whether the stamp was renewed.
  t.column_since = 5;
  s.tasks.push_back(t);
  return s;
}

// A status picks the first column that carries its rule. A pin holds the card against done but not
// against waiting. A pinned card already in the target column keeps its place and its column_since
// of 5 and loses only the pin, which is still reported as an event.
TEST(MoveCardForStatus, ByTheColumnsRules) {
  struct Case {
    std::string name;
    std::string status, column;
    bool pinned = false, draft = false;
    std::vector<Column> columns = default_columns();
    std::optional<TaskColumnEvent> want;
  } cases[] = {
      {"waiting goes to the waiting column", "waiting", "progress", false, false, default_columns(),
       TaskColumnEvent{"t", "waiting", 100, false}},
      {"done goes to review", "done", "waiting", false, false, default_columns(), TaskColumnEvent{"t", "review", 100, false}},
      {"working comes back", "working", "review", false, false, default_columns(),
       TaskColumnEvent{"t", "progress", 100, false}},
      {"already there", "working", "progress", false, false, default_columns(), std::nullopt},
      {"pinned stays on done", "done", "backlog", true, false, default_columns(), std::nullopt},
      {"pinned leaves on waiting", "waiting", "backlog", true, false, default_columns(),
       TaskColumnEvent{"t", "waiting", 100, false}},
      {"pinned in the target is only unpinned", "working", "progress", true, false, default_columns(),
       TaskColumnEvent{"t", "progress", 5, false}},
      {"idle has no rule", "idle", "waiting", false, false, default_columns(), std::nullopt},
      {"nor has another word", "compacting", "waiting", false, false, default_columns(), std::nullopt},
      {"drafts never move", "working", "backlog", false, true, default_columns(), std::nullopt},
      {"a board without the rule", "waiting", "progress", true, false,
       {make_column("a", "#111111", ColumnRule::note), make_column("b", "#222222", ColumnRule::working)},
       std::nullopt},
      {"the first column with the rule", "done", "a", false, false,
       {make_column("a", "#111111", std::nullopt), make_column("b", "#222222", ColumnRule::done),
        make_column("c", "#333333", ColumnRule::done)},
       TaskColumnEvent{"t", "b", 100, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = board_state(c.columns);
    Task& t = s.tasks[0];
    t.column = c.column;
    t.pinned = c.pinned;
    if (c.draft) t.draft = Draft{};
    // Taken after the case's own changes, so it can differ from s only by what the call does.
    AppState before = s;
    auto got = move_card_for_status(s, "t", c.status, 100);
    // ASSERT rather than EXPECT, because c.want is read through below once got has a value.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) {
      EXPECT_EQ(s, before);  // nothing changed
      continue;
    }
    EXPECT_EQ(got->task_id, c.want->task_id);
    EXPECT_EQ(got->column, c.want->column);
    EXPECT_EQ(got->column_since, c.want->column_since);
    EXPECT_EQ(got->pinned, c.want->pinned);
    EXPECT_EQ(t.column, c.want->column);
    EXPECT_EQ(t.pinned, c.want->pinned);
  }
  AppState s = board_state(default_columns());
  EXPECT_FALSE(move_card_for_status(s, "gone", "done", 100));
  s.projects.clear();
  // The task still names project p, but with its board gone there is no column to pick.
  EXPECT_FALSE(move_card_for_status(s, "t", "done", 100));
}

TEST(NotificationText, BothLanguages) {
  // The last argument is true for English and false for Portuguese.
  EXPECT_EQ(notification_text("waiting", "Fix login", true), "Fix login is waiting for you");
  EXPECT_EQ(notification_text("done", "Fix login", true), "Fix login is done");
  EXPECT_EQ(notification_text("waiting", "Fix login", false), "Fix login está esperando você");
  EXPECT_EQ(notification_text("done", "Fix login", false), "Fix login terminou");
  // An untitled task gets a name in the language of the sentence.
  EXPECT_EQ(notification_text("done", "", true), "New task is done");
  EXPECT_EQ(notification_text("waiting", "", false), "Nova tarefa está esperando você");
  EXPECT_EQ(notification_text("working", "Fix login", true), std::nullopt);
  EXPECT_EQ(notification_text("idle", "Fix login", false), std::nullopt);
}

// --- Whole passes ------------------------------------------------------------------

struct Recorded {
  std::string name, payload;
  bool operator==(const Recorded&) const = default;
};

// An App whose terminals are entries in its maps: the pass reads nothing else
// of a terminal. Events and notifications are recorded.
class WatchTest : public ::testing::Test {
 protected:
  // app comes last so that it is destroyed first: its callbacks reach back into the members above.
  testkit::TempDir tmp;
  std::mutex mu;
  std::vector<Recorded> events, notices;
  bool focused = false;
  std::unique_ptr<App> app;

  void SetUp() override { start(board_state(default_columns())); }

  // May be called again within a test: a new App with the given state replaces the old one, while
  // tmp and the recorded lists carry over.
  void start(AppState s) {
    platform::Services sv;
    sv.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard g(mu);
      events.push_back({std::string(name), std::move(payload)});
    };
    sv.notify = [this](std::string summary, std::string body) {
      std::lock_guard g(mu);
      notices.push_back({std::move(summary), std::move(body)});
    };
    sv.main_window_focused = [this] { return focused; };
    app = std::make_unique<App>(tmp / "data/state.json", std::move(s), sv);
  }

  fs::path status_file(const std::string& task) { return tmp / "zenta/status" / task; }

  // An open agent terminal for the task: its status file registered, and an
  // activity record unless the agent is Claude Code.
  void open(const std::string& task, std::optional<TaskActivity> activity) {
    (*app->terminal_ids.lock())[task] = "term-" + task;
    (*app->status_files.lock())[task] = status_file(task);
    // With no record the pass has only the status file to go by.
    if (activity) (*app->activity.lock())[task] = *activity;
  }
  void report(const std::string& task, std::string_view text) { write_file(status_file(task), text); }
  // Indexing adds an empty record if the task has none. The lock ends on return, so the reference
  // is used without it; the passes run on the test's own thread.
  TaskActivity& activity(const std::string& task) { return (*app->activity.lock())[task]; }

  // Emptied as it is read, so each check sees just what came since the one before; take_notices
  // does the same.
  std::vector<Recorded> take_events() {
    std::lock_guard g(mu);
    return std::exchange(events, {});
  }
  std::vector<Recorded> take_notices() {
    std::lock_guard g(mu);
    return std::exchange(notices, {});
  }
  std::optional<std::string> status(const std::string& task) {
    auto s = app->statuses.lock();
    auto it = s->find(task);
    if (it == s->end()) return std::nullopt;
    return it->second;
  }
  // A copy taken under the lock: it does not follow later passes, so it has to be fetched again
  // after each one. An unknown id gives an empty Task.
  Task task(const std::string& id) {
    auto s = app->state.lock();
    for (const Task& t : s->tasks)
      if (t.id == id) return t;
    return {};
  }
};

// The payload is compared as text, so the order of the keys matters. Nothing is escaped here: task
// and status must be plain words.
Recorded status_event(const std::string& task, const std::string& status) {
  return {"task-status", R"({"task_id":")" + task + R"(","status":")" + status + R"("})"};
}

// With no activity record, bells and output times play no part; what counts is whether the file's
// text differs from the status already stored.
TEST_F(WatchTest, ClaudeFollowsItsStatusFileAlone) {
  open("t", std::nullopt);
  status_watch_tick(*app, at(0ms));
  EXPECT_EQ(take_events(), std::vector<Recorded>{});  // no file yet

  report("t", " \n");
  status_watch_tick(*app, at(700ms));
  EXPECT_EQ(take_events(), std::vector<Recorded>{});  // a blank file says nothing

  report("t", "working\n");
  status_watch_tick(*app, at(1400ms));
  // Already in the working column: the status alone.
  EXPECT_EQ(take_events(), std::vector<Recorded>{status_event("t", "working")});
  EXPECT_EQ(status("t"), "working");

  // The same text again is no news.
  status_watch_tick(*app, at(2100ms));
  EXPECT_EQ(take_events(), std::vector<Recorded>{});

  report("t", "done");
  status_watch_tick(*app, at(2800ms));
  Task t = task("t");
  EXPECT_EQ(t.column, "review");
  // The stamp is not known in advance, so it only has to be past the starting 5, and the expected
  // payload is built from the value read back.
  EXPECT_GT(t.column_since, 5u);
  EXPECT_EQ(take_events(),
            (std::vector<Recorded>{status_event("t", "done"),
                                   {"task-column", R"({"task_id":"t","column":"review","column_since":)" +
                                                       std::to_string(t.column_since) + R"(,"pinned":false})"}}));
  EXPECT_EQ(take_notices(), (std::vector<Recorded>{{"Zenta", "Fix login terminou"}}));
  // The move was saved.
  auto saved = parse_app_state(testkit::read_file(tmp / "data/state.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->tasks[0].column, "review");
}

TEST_F(WatchTest, AStatusFileThatIsNoFileSaysNothing) {
  // A pipe would hold the watcher (and with it the bus) for good; a link
  // or a flood is nobody's status.
  open("t", std::nullopt);
  fs::create_directories(status_file("t").parent_path());
  // The linked file holds a real status word, so a link that was followed would show up as done.
  write_file(tmp / "elsewhere", "done");
  // A pipe, a link, and a file of 8196 bytes (4 for done, 8192 spaces) that would trim down to
  // done if it were read whole. The lambdas return void because ASSERT_EQ demands it.
  const std::function<void()> plants[] = {
      [&] { ASSERT_EQ(::mkfifo(status_file("t").c_str(), 0600), 0); },
      [&] { fs::create_symlink(tmp / "elsewhere", status_file("t")); },
      [&] { write_file(status_file("t"), "done" + std::string(8192, ' ')); },
  };
  int n = 0;
  for (const auto& plant : plants) {
    // Clears the plant of the round before, which mkfifo and create_symlink would fail on and
    // write_file could write through. In the first round there is nothing to remove, and that is
    // no error.
    fs::remove(status_file("t"));
    plant();
    status_watch_tick(*app, at(std::chrono::milliseconds(700 * ++n)));
    EXPECT_EQ(take_events(), std::vector<Recorded>{}) << n;
    EXPECT_EQ(status("t"), std::nullopt) << n;
  }
}

TEST_F(WatchTest, HookTextIsReadOnlyWhenTheFileChanges) {
  open("t", fresh_activity());
  report("t", "waiting");
  auto now = Clock::now();
  status_watch_tick(*app, now);
  EXPECT_EQ(activity("t").hook_text, "waiting");
  EXPECT_EQ(status("t"), "waiting");
  EXPECT_EQ(task("t").column, "waiting");

  // Another text under the same modification time is not read again.
  auto mtime = fs::last_write_time(status_file("t"));
  report("t", "done");
  // Puts the old time back, so the file holds done but looks unchanged to the watcher.
  fs::last_write_time(status_file("t"), mtime);
  status_watch_tick(*app, now + 700ms);
  EXPECT_EQ(activity("t").hook_text, "waiting");

  // A changed file is read, and a pending bell it overtakes is forgotten.
  fs::last_write_time(status_file("t"), mtime + 1s);
  // Both marks are set by hand, as if one bell had been judged and another were still pending.
  activity("t").bell_pending = 1;
  activity("t").attention_since = now;
  status_watch_tick(*app, now + 1400ms);
  EXPECT_EQ(activity("t").hook_text, "done");
  // The time of the pass that read the text, not the file's own time of mtime + 1 s.
  EXPECT_EQ(activity("t").hook_change, now + 1400ms);
  EXPECT_FALSE(activity("t").bell_pending);
  EXPECT_FALSE(activity("t").attention_since);
  EXPECT_EQ(status("t"), "done");
  EXPECT_EQ(task("t").column, "review");
}

TEST_F(WatchTest, CodexBellThenWork) {
  Instant t0 = Clock::now();
  open("t", fresh_activity());
  TaskActivity& a = activity("t");
  a.last_output = t0;
  a.bell_pending = 1;
  a.bell_seen = t0;
  status_watch_tick(*app, t0 + 100ms);
  EXPECT_EQ(status("t"), "waiting");
  EXPECT_EQ(task("t").column, "waiting");
  take_events();

  // Its redraws keep the card waiting; the user's answer and the work that
  // follows bring it back.
  activity("t").last_output = t0 + 900ms;
  status_watch_tick(*app, t0 + 1000ms);
  EXPECT_EQ(status("t"), "waiting");
  activity("t").last_input = t0 + 1100ms;
  activity("t").last_output = t0 + 1700ms;
  // Output at 1700 ms is 600 ms after the key at 1100 ms, more than the 500 ms an echo may take,
  // so the agent is at work again.
  status_watch_tick(*app, t0 + 1800ms);
  EXPECT_EQ(status("t"), "working");
  EXPECT_EQ(task("t").column, "progress");
}

TEST_F(WatchTest, ShellShowsWorkButNeverMovesItsCard) {
  Instant t0 = Clock::now();
  TaskActivity a = fresh_activity();
  a.shell = 1;
  a.last_output = t0;
  open("t", a);
  {
    auto s = app->state.lock();
    // Anywhere but progress, so that a move caused by working would show.
    s->tasks[0].column = "backlog";
  }
  status_watch_tick(*app, t0 + 100ms);
  EXPECT_EQ(status("t"), "working");
  // 2600 ms without output is past the 2500 ms limit, and for a shell quiet means idle, not
  // waiting.
  status_watch_tick(*app, t0 + 2600ms);
  EXPECT_EQ(status("t"), "idle");
  EXPECT_EQ(task("t").column, "backlog");
  EXPECT_EQ(take_events(), (std::vector<Recorded>{status_event("t", "working"), status_event("t", "idle")}));
  EXPECT_EQ(take_notices(), std::vector<Recorded>{});
}

TEST_F(WatchTest, ResultsOfClosedTerminalsAreDropped) {
  open("t", std::nullopt);
  report("t", "done");
  // Only the id goes; the status file stays registered and says done, so the missing id alone must
  // stop the result.
  app->terminal_ids.lock()->erase("t");
  status_watch_tick(*app, Clock::now());
  EXPECT_EQ(status("t"), std::nullopt);
  EXPECT_EQ(take_events(), std::vector<Recorded>{});
}

TEST_F(WatchTest, PinnedCard) {
  {
    auto s = app->state.lock();
    s->tasks[0].column = "done";
    s->tasks[0].pinned = true;
  }
  open("t", std::nullopt);
  report("t", "done");
  status_watch_tick(*app, at(0ms));
  // The rule for done sits on the review column, yet the pin keeps the card where it was.
  EXPECT_EQ(task("t").column, "done");
  EXPECT_TRUE(task("t").pinned);

  report("t", "waiting");
  status_watch_tick(*app, at(700ms));
  // waiting overrides the pin: the card moves and the pin is cleared along with it.
  EXPECT_EQ(task("t").column, "waiting");
  EXPECT_FALSE(task("t").pinned);
}

// A notice needs three things: a status of waiting or done, the setting switched on, and a main
// window that is not in front. The last three cases lack one each.
TEST_F(WatchTest, NotificationsOnlyWhenTheyHelp) {
  struct Case {
    std::string name;
    bool english, focused, setting;
    std::string title, status;
    std::vector<Recorded> want;
  } cases[] = {
      {"Portuguese by default", false, false, true, "Fix login", "waiting", {{"Zenta", "Fix login está esperando você"}}},
      {"English", true, false, true, "Fix login", "done", {{"Zenta", "Fix login is done"}}},
      {"untitled", true, false, true, "", "waiting", {{"Zenta", "New task is waiting for you"}}},
      // Markup is the notification service's to escape: the text goes as it is.
      {"title as written", false, false, true, "<b>A & B</b>", "done", {{"Zenta", "<b>A & B</b> terminou"}}},
      {"window in front", true, true, true, "Fix login", "done", {}},
      {"notifications off", true, false, false, "Fix login", "done", {}},
      {"working is no news", true, false, true, "Fix login", "working", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState s = board_state(default_columns());
    s.tasks[0].title = c.title;
    s.settings.notifications = c.setting;
    // A new App per case has no stored status, so the same word counts as news again. english
    // belongs to the App and has to be set after this.
    start(std::move(s));
    app->english = c.english;
    focused = c.focused;
    open("t", std::nullopt);
    report("t", c.status);
    status_watch_tick(*app, at(0ms));
    EXPECT_EQ(take_notices(), c.want);
  }
}

TEST_F(WatchTest, NoWindowCountsAsNotFocused) {
  AppState s = board_state(default_columns());
  // main_window_focused and emit are left unset, so the pass has to manage without either.
  platform::Services sv;
  sv.notify = [this](std::string summary, std::string body) {
    std::lock_guard g(mu);
    notices.push_back({std::move(summary), std::move(body)});
  };
  app = std::make_unique<App>(tmp / "data/state.json", std::move(s), sv);
  open("t", std::nullopt);
  report("t", "done");
  status_watch_tick(*app, at(0ms));
  EXPECT_EQ(take_notices(), (std::vector<Recorded>{{"Zenta", "Fix login terminou"}}));
}

TEST_F(WatchTest, AFailedSaveKeepsTheMove) {
  // The state file's folder is a file: every save fails.
  write_file(tmp / "data", "");
  open("t", std::nullopt);
  report("t", "done");
  status_watch_tick(*app, at(0ms));
  // The move stays in memory though it never reached the disk.
  EXPECT_EQ(task("t").column, "review");
  EXPECT_EQ(take_events().size(), 2u);  // status and column all the same
}

}  // namespace
}  // namespace zenta::app
