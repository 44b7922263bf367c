// The pump with fake agents in real terminals: requests typed into linked
// agents, answers from turn files and screens, refusals, waits and their
// limits, and what a message may not smuggle into a terminal.
#include <gtest/gtest.h>

#include "apps/desktop/lib/terminal_commands.h"
#include "apps/desktop/tests/bus_harness.h"

namespace zenta::app::testing {
namespace {

using namespace std::chrono_literals;

// The tests open the helper as a fake agent with a set behaviour, put requests in the lead's bus
// folder and drive pump() by hand until a reply or the agent's key log shows the result. A request
// that passes the checks is pasted into the target, followed by Enter, and stays in in_flight
// under the target's id until an answer, a closed terminal or its expiry removes it. An answer
// nobody waits for is kept in events for the requester. skew moves the clock ahead, so quiet times
// and deadlines pass without sleeping. This prefix stands before every message an agent receives
// from the lead.
const std::string kFrame = "[from @lead via Zenta; your final reply goes back to them] ";

using BusPump = BusHarness;

TEST_F(BusPump, AskFromATerminalComesBackWithTheTargetsTurn) {
  open_agent("helper", "turn", false);  // Claude Code: answers through its turn file
  open_shell("lead", "zenta ask @helper 'hello there'");
  // The shell prints the exit code after the command returns, so this marker means that the whole
  // answer is already in the output.
  ASSERT_TRUE(pump_until([&] { return output("lead").find("exit=") != std::string::npos; }))
      << output("lead");

  std::string out = output("lead");
  EXPECT_NE(out.find("@helper finished ("), std::string::npos) << out;
  EXPECT_NE(out.find("):\nanswer: " + kFrame + "hello there\nexit=0"), std::string::npos) << out;
  auto log = agent_log("helper");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event, "paste");
  EXPECT_EQ(log[0].text, kFrame + "hello there");
  EXPECT_EQ(log[1].event, "enter");

  // Counted, logged and announced on the link, both ways.
  auto views = link_views(*app, app->state.copy().links);
  ASSERT_EQ(views.size(), 1u);
  // The question and its answer count as one message each.
  EXPECT_EQ(views[0].msgs, 2u);
  auto rows = json::parse(link_log(*app, "L1").value());
  ASSERT_TRUE(rows && rows->items.size() == 2);
  EXPECT_EQ(rows->items[0].find("dir")->text, "to");
  EXPECT_EQ(rows->items[0].find("text")->text, kFrame + "hello there");
  EXPECT_EQ(rows->items[1].find("dir")->text, "from");
  EXPECT_EQ(emitted("link-flow"), (std::vector<std::string>{R"({"link_id":"L1","dir":"to"})",
                                                            R"({"link_id":"L1","dir":"from"})"}));
  ASSERT_FALSE(emitted("links-changed").empty());
  EXPECT_NE(emitted("links-changed").back().find(R"("msgs":2)"), std::string::npos);
  // The answer was taken: no turn file, nothing in flight.
  EXPECT_TRUE(app->bus.lock()->in_flight.empty());
  EXPECT_FALSE(fs::exists(turn_file("helper")));
}

TEST_F(BusPump, SendListAndWaitOnAScreenAnswer) {
  set_agent("helper", Agent::gemini);  // no turn file: the screen is read
  open_agent("helper", "screen", true);
  open_shell("lead", "sleep 600");

  // Only the first name counts.
  std::string id = request("lead", "send", "helper nobody", "  look at the api  ");
  EXPECT_EQ(served("lead", id), "ok\nSent to @helper. Run `zenta wait` for the answer.\n");
  id = request("lead", "list", "");
  EXPECT_EQ(served("lead", id), "ok\n@helper (Gemini CLI): working on your request\n");

  // The answer must be on the screen before the wait is tested. Otherwise the empty reply below
  // would only show that the agent had not answered yet.
  ASSERT_TRUE(channels["helper"]->wait_for("answer: "));
  id = request("lead", "wait", "");
  // Answered on screen, but not yet quiet for 5 s.
  for (int i = 0; i < 5; i++) pump();
  EXPECT_EQ(reply("lead", id), "");
  // Six seconds take the screen past the 5 s of quiet, and the same wait is now answered.
  skew = 6s;
  std::string r = served("lead", id);
  // An answer read from the screen is reported as "stopped" and marked approximate; one from a
  // turn file is reported as "finished".
  EXPECT_TRUE(r.starts_with("ok\n@helper stopped (")) << r;
  EXPECT_NE(r.find("); approximate, read from its screen:\nready\nanswer: " + kFrame + "look at the api\n"),
            std::string::npos)
      << r;
  id = request("lead", "list", "");
  EXPECT_EQ(served("lead", id), "ok\n@helper (Gemini CLI): idle\n");
}

TEST_F(BusPump, AnAgentThatNeverFallsQuietAnswersWhenItsHooksSayDone) {
  // OpenCode and Copilot CLI keep redrawing after their answer; the words of
  // the approval the user gave earlier are still on the screen.
  set_agent("helper", Agent::opencode);
  open_agent("helper", "redraw", true);
  open_shell("lead", "sleep 600");
  (*app->statuses.lock())[tid("helper")] = "done";
  std::string id = request("lead", "ask", "helper", "look at the api");
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1; })) << "typed and entered: the approval is history";
  ASSERT_TRUE(channels["helper"]->wait_for("answer: "));
  // About 1.5 s of pumping while the screen keeps changing. The "done" set in statuses before the
  // request must not end it.
  for (int i = 0; i < 10; i++) {
    pump();
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(reply("lead", id), "");
  {
    // The watcher read the hook's word for the turn that took the message.
    auto act = app->activity.lock();
    // at() makes the test fail if the helper has no activity entry, where [] would quietly create
    // one.
    TaskActivity& a = act->at(tid("helper"));
    a.hook_text = "done";
    // The time of the change lies after the paste, which ties this "done" to the new turn. The
    // block then ends and frees the lock before served() pumps.
    a.hook_change = now();
  }
  std::string r = served("lead", id);
  EXPECT_TRUE(r.starts_with("ok\n@helper stopped (")) << r;
  EXPECT_NE(r.find("answer: " + kFrame + "look at the api"), std::string::npos) << r;
}

TEST_F(BusPump, EveryRefusalIsAnErrorReply) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  const std::string linked = "Linked: @helper.";
  // The cases share one app and run in order, and a later step undoes an earlier one: the pause is
  // lifted where the counter is set, the counter is cleared where the busy entry is made, and that
  // entry goes before the status is set. Moving a case means moving its clean-up too.
  struct Case {
    std::string op, to, message, want;
    std::function<void()> before;
  } cases[] = {
      {"send", "nobody", "hi", "No linked agent named @nobody. " + linked, {}},
      {"ask", "", "hi", "No linked agent named @. " + linked, {}},
      {"send", "Helper", "hi", "No linked agent named @Helper. " + linked, {}},
      {"send", "helper", "  \n ", "Empty message: nothing was sent.", {}},
      {"wait", "helper nobody", "", "No linked agent named @nobody. " + linked, {}},
      {"frob", "", "", "Unknown command. Run `zenta --help`.", {}},
      {"send", "helper", "hi", "The user paused agent links in Zenta. Nothing was sent.",
       [&] { app->state.lock()->links_paused = true; }},
      {"send", "helper", "hi", "Limit reached: 15 messages without the user. Check with the user before sending more.",
       [&] {
         app->state.lock()->links_paused = false;
         // The limit is reached at 15, so the next message is refused, not the one after it.
         app->bus.lock()->counters[tid("lead")] = 15;
       }},
      {"ask", "helper", "hi", "@helper is busy with another agent's request. Try again later.",
       [&] {
         auto bus = app->bus.lock();
         bus->counters.clear();
         // A request from another task, with a deadline far enough ahead that it cannot run out
         // during the test.
         bus->in_flight[tid("helper")] = {"other", now(), false, now() + 600s};
       }},
      {"send", "helper", "hi",
       "@helper is waiting for the user (a question or a permission). Nothing was typed into it; try again later.",
       [&] {
         app->bus.lock()->in_flight.clear();
         (*app->statuses.lock())[tid("helper")] = "waiting";
       }},
  };
  for (const Case& c : cases) {
    if (c.before) c.before();
    std::string id = request("lead", c.op, c.to, c.message);
    EXPECT_EQ(served("lead", id), "error\n" + c.want + "\n") << c.op << " " << c.to;
  }
  // A request that is not UTF-8 is read as empty.
  testkit::write_file(bus_dir("lead") / "out/9-9.req", "op=send\nto=helper\nmax=540\n\nbad \xff");
  // The op line itself is readable, but one bad byte discards the whole request, so the error is
  // about the command and not about the message.
  EXPECT_EQ(served("lead", "9-9"), "error\nUnknown command. Run `zenta --help`.\n");
  EXPECT_TRUE(agent_log("helper").empty()) << "nothing was typed";
  EXPECT_TRUE(emitted("link-flow").empty()) << "refused requests are not logged";

  // An agent not open in Zenta.
  app->statuses.lock()->clear();
  app->terminals.kill_terminal("term-helper");
  // Killing the terminal takes effect later; until its id is gone, the helper would still count as
  // open.
  ASSERT_TRUE(pump_until([&] { return !app->terminal_ids.lock()->count(tid("helper")); }));
  std::string id = request("lead", "send", "helper", "hi");
  EXPECT_EQ(served("lead", id), "error\n@helper is not open in Zenta. Ask the user to open that task.\n");
  id = request("lead", "list", "");
  EXPECT_EQ(served("lead", id), "ok\n@helper (Claude Code): not open\n");
}

TEST_F(BusPump, PausedLinksStillServeWaitAndList) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  // A pause stops new messages only. Waiting must go on working so that answers already on their
  // way can be collected.
  app->state.lock()->links_paused = true;
  std::string id = request("lead", "wait", "");
  // With nothing in flight the wait is answered at once and does not run to its deadline.
  EXPECT_EQ(served("lead", id), "ok\nNothing pending: no linked agent is working on a request from you.\n");
  id = request("lead", "wait", "helper");
  EXPECT_EQ(served("lead", id), "ok\nNothing pending: @helper is not working on a request from you.\n");
  id = request("lead", "list", "");
  EXPECT_EQ(served("lead", id), "ok\n@helper (Claude Code): idle\n");
  // The helper itself has no links of its own.
  id = request("helper", "list", "");
  // Links work one way: the lead reaches the helper, but the helper does not reach the lead.
  EXPECT_EQ(served("helper", id), "ok\nLinked agents: none (the user links agents on the Zenta canvas).\n");
}

TEST_F(BusPump, TargetWaitingForTheUserIsReportedOnce) {
  set_agent("helper", Agent::gemini);
  open_agent("helper", "prompt", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "send", "helper", "do it");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  // The prompt must be on the screen before the wait, or the wait would simply be held open.
  ASSERT_TRUE(channels["helper"]->wait_for("(y/n)"));
  id = request("lead", "wait", "helper");
  EXPECT_EQ(served("lead", id),
            "ok\n@helper is waiting for the user (a question or a permission in its terminal); it goes on once the "
            "user answers.\n");
  // Still in flight, and not told twice for the same waiting period.
  id = request("lead", "wait", "helper", "", "5");
  for (int i = 0; i < 3; i++) pump();
  EXPECT_EQ(reply("lead", id), "");
  // The request outlives the report, so the answer can still reach the lead once the user has
  // replied in the terminal.
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("helper")), 1u);
}

TEST_F(BusPump, ClosedTerminalEndsTheWait) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "ask", "helper", "anyone?");
  // The message must be in the terminal before it is killed; otherwise the request would be
  // refused as not open.
  pump_until([&] { return entered("helper") == 1; });
  app->terminals.kill_terminal("term-helper");
  // The ask is still waiting and gets this as its own reply, an ok and not an error, because the
  // message had been delivered.
  EXPECT_EQ(served("lead", id), "ok\n@helper's terminal was closed before it answered.\n");
}

TEST_F(BusPump, DeadlineGivesStillWorkingAndTheRequestExpiresLater) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "ask", "helper", "slow one", "5");  // gives up after 2 s
  pump_until([&] { return entered("helper") == 1; });
  EXPECT_EQ(reply("lead", id), "");
  skew = 3s;
  // The ask gave up at 2 s and the clock stands at 3 s. The time shown is the age of the request,
  // and running out of time does not end the request.
  EXPECT_EQ(served("lead", id), "ok\nStill working: @helper (3s). Run `zenta wait` again to keep waiting.\n");
  // A wait right after still finds it ...
  id = request("lead", "wait", "", "", "5");
  pump();
  EXPECT_EQ(reply("lead", id), "");
  skew = 10s;
  // The second wait began at 3 s, yet the reply says 10 s: the age still counts from the ask.
  EXPECT_TRUE(served("lead", id).starts_with("ok\nStill working: @helper (10s)"));
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("helper")), 1u);
  // ... but once nobody waits, it stops blocking the target.
  skew = 10s + kInFlightGrace;
  pump();
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("helper")), 0u);
}

TEST_F(BusPump, MessagesCannotEndThePasteEarly) {
  open_agent("helper", "silent", true);
  // printf turns the escapes into real bytes: the sequence that ends a bracketed paste, a colour
  // code and a carriage return. If they got through, the rest of the message would arrive as typed
  // keys.
  open_shell("lead", "zenta send helper \"$(printf 'a\\033[201~\\033[31mb\\rc')\"");
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1; }));
  auto log = agent_log("helper");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event, "paste");
  // The escape bytes and the carriage return are dropped and the printable rest stays, so "[201~"
  // is now plain text inside the paste.
  EXPECT_EQ(log[0].text, kFrame + "a[201~[31mbc");
  EXPECT_TRUE(pump_until([&] { return output("lead").find("exit=0") != std::string::npos; })) << output("lead");
}

TEST_F(BusPump, TypingIsOnePasteThenEnter) {
  open_agent("helper", "silent", true);
  // Only the carriage return is removed; the line feed stays, so a message of several lines is
  // still one paste.
  EXPECT_TRUE(type_into_terminal(*app, "term-helper", "a\r\nb"));
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1; }));
  auto log = agent_log("helper");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event, "paste");
  EXPECT_EQ(log[0].text, "a\nb");
  EXPECT_FALSE(type_into_terminal(*app, "no-such-terminal", "x"));
}

TEST_F(BusPump, NoEnterOnAPromptThatAppearedAfterThePaste) {
  set_agent("helper", Agent::gemini);
  open_agent("helper", "ask", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "send", "helper", "go");
  // The lead is told "Sent" once the text is pasted, before it is decided whether Enter follows.
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  ASSERT_TRUE(channels["helper"]->wait_for("(y/n)"));
  // Enter is sent some time after the paste. Waiting for that work to finish shows that the key
  // was held back and is not just late; the short sleep then lets a key that was sent reach the
  // log.
  wait_for_enter_keys(*app);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(entered("helper"), 0u);
  // Only the paste is in the log. An Enter here would have answered the question meant for the
  // user.
  EXPECT_EQ(agent_log("helper").size(), 1u);
}

TEST_F(BusPump, SendingAgainReplacesOwnRequestAndTheLoopGuard) {
  open_agent("helper", "silent", true);
  open_shell("lead", "sleep 600");
  // The helper never answers, so from the second message on the lead's own earlier request is
  // still in flight. It is replaced, where a request of another agent would give the busy error.
  for (uint32_t i = 1; i <= kMessageLimit; i++) {
    std::string id = request("lead", "send", "helper", "m" + std::to_string(i));
    ASSERT_TRUE(served("lead", id).starts_with("ok\n")) << i;
  }
  EXPECT_EQ(app->bus.lock()->counters[tid("lead")], kMessageLimit);
  std::string id = request("lead", "send", "helper", "one too many");
  EXPECT_TRUE(served("lead", id).starts_with("error\nLimit reached")) << "the sixteenth";
  // Keys do not count as the user; typing does.
  ASSERT_TRUE(pty_write(*app, "term-lead", "\x1b[A"));
  EXPECT_EQ(app->bus.lock()->counters.count(tid("lead")), 1u);
  ASSERT_TRUE(pty_write(*app, "term-lead", "x"));
  // Typing removes the counter altogether, so the lead has the full limit again.
  EXPECT_EQ(app->bus.lock()->counters.count(tid("lead")), 0u);
  id = request("lead", "send", "helper", "again");
  EXPECT_TRUE(served("lead", id).starts_with("ok\n"));
}

TEST_F(BusPump, SendingAgainDiscardsTheUnreportedAnswer) {
  open_agent("helper", "silent", false);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "send", "helper", "one");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  // Plays the end of the helper's turn. The lead is not waiting, so the pump turns the answer into
  // an event.
  testkit::write_file(turn_file("helper"), R"({"last_assistant_message":"old answer"})");
  ASSERT_TRUE(pump_until([&] { return app->bus.lock()->events[tid("lead")].size() == 1; }));
  id = request("lead", "send", "helper", "two");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  // If the old answer stayed, the next wait would return it as the answer to "two".
  EXPECT_TRUE(app->bus.lock()->events[tid("lead")].empty());
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("helper")), 1u);
}

TEST_F(BusPump, PendingNoticesWaitForAQuietTerminal) {
  set_agent("helper", Agent::gemini);
  open_agent("helper", "silent", true);
  app->bus.lock()->pending_notices[tid("helper")] = "base moved";
  pump();  // the terminal printed "ready" just now
  EXPECT_EQ(app->bus.lock()->pending_notices.count(tid("helper")), 1u);
  // The same notice is held back just after output and typed once the terminal has been quiet, so
  // it does not land in the middle of the agent's work.
  skew = 6s;
  pump();
  EXPECT_EQ(app->bus.lock()->pending_notices.count(tid("helper")), 0u);
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1; }));
  EXPECT_EQ(agent_log("helper")[0].text, "base moved");
  // No terminal: kept.
  app->bus.lock()->pending_notices[tid("lead")] = "later";
  // The lead has no terminal in this test, so its notice must neither be typed nor dropped.
  pump();
  EXPECT_EQ(app->bus.lock()->pending_notices[tid("lead")], "later");
}

TEST_F(BusPump, LongAnswersAreCutIntoAFileAndWaitsTakeOnlyTheirTargets) {
  AppState st = base_state();
  st.tasks.push_back(task("api", "Api", Agent::gemini, 3));
  st.links.push_back({"L2", tid("lead"), tid("api")});
  start(st);
  open_agent("helper", "silent", false);  // Claude Code: its turn file is written below
  open_agent("api", "silent", true);
  open_shell("lead", "sleep 600");
  std::string id = request("lead", "send", "helper", "long one");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  id = request("lead", "send", "api", "short one");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  ASSERT_TRUE(pump_until([&] { return entered("helper") == 1 && entered("api") == 1; }));

  std::string answer(2000, 'y');
  // The only space in the answer, at index 1499. The cut falls there, so the reply shows the 1499
  // letters before it and no half word.
  answer[1499] = ' ';
  testkit::write_file(turn_file("helper"), R"({"last_assistant_message":")" + answer + R"("})");
  // The api agent printed nothing after the paste: however quiet, that is no answer.
  skew = 20s;
  id = request("lead", "wait", "");
  // Both requests are 20 s old, but a wait without names returns as soon as one target has
  // answered.
  std::string r = served("lead", id);
  EXPECT_EQ(r.find("@api"), std::string::npos) << "only the helper answered: " << r;
  std::string head = "ok\n@helper finished (20s):\n" + std::string(1499, 'y') + "\n[cut here; full answer in ";
  ASSERT_TRUE(r.starts_with(head)) << r.substr(0, 80);
  // The path runs from the end of the expected head to the first closing bracket.
  std::string file = r.substr(head.size(), r.find(']') - head.size());
  EXPECT_TRUE(file.starts_with((bus_dir("lead") / "answer-helper-").string())) << file;
  EXPECT_EQ(testkit::read_file(file), answer);
  // The request to api was not used up by this wait and can still be answered.
  EXPECT_EQ(app->bus.lock()->in_flight.count(tid("api")), 1u);

  // An empty object is still the end of the turn.
  id = request("lead", "send", "helper", "again");
  EXPECT_TRUE(served("lead", id).starts_with("ok\nSent"));
  testkit::write_file(turn_file("helper"), "{}");
  id = request("lead", "wait", "helper");
  // 0s shows that the age starts anew with the second message, although the clock still stands 20
  // s ahead.
  EXPECT_EQ(served("lead", id), "ok\n@helper finished (0s):\n(no text)\n");
}

TEST_F(BusPump, StaleTurnFilesAreDeleted) {
  open_agent("helper", "silent", false);
  // No request is in flight, so this turn answers nobody. If the file stayed, it could pass for
  // the answer to the next message.
  testkit::write_file(turn_file("helper"), R"({"last_assistant_message":"old"})");
  pump();
  EXPECT_FALSE(fs::exists(turn_file("helper")));
}

}  // namespace
}  // namespace zenta::app::testing
