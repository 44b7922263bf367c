// Links and what travels with them: the link commands with their checks and
// saves, the link log and totals, notices to leads and other agents, and
// forgetting the bus state of tasks and links that are gone.
#include <gtest/gtest.h>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/tests/bus_harness.h"

namespace zenta::app::testing {
namespace {

using namespace std::chrono_literals;

// The tests call the link and notice functions directly and then look where a change should show:
// the state in memory, the state file read back with load_state, and the events that emitted()
// returns. A test that needs other tasks or a failing save builds its own AppState and hands it to
// start(). Notices go one of two ways, to a file in the task's bus folder for Claude Code or into
// pending_notices for other agents, so the agent kind a test sets decides where it looks. The
// final test fills the bus maps by hand and checks what pruning keeps.
class BusLinks : public BusHarness {
 protected:
  // Starts from the base tasks lead and helper without their link, and adds a Codex agent, a shell
  // and a draft, so the link checks have a task for every kind of refusal.
  AppState four_tasks() {
    AppState s = base_state();
    s.links.clear();
    s.tasks.push_back(task("api", "Api", Agent::codex, 3));
    s.tasks.push_back(task("sh", "Shell", Agent::shell, 4));
    Task d = task("draft", "Draft", Agent::claude, 5);
    d.draft = Draft{};
    s.tasks.push_back(d);
    return s;
  }
  // The marker text keeps a missing file apart from one that exists but is empty.
  std::string notice(const std::string& id) {
    fs::path p = bus_dir(id) / "notice";
    return fs::exists(p) ? testkit::read_file(p) : std::string("<none>");
  }
  // A state file that cannot be written: its folder is a plain file.
  void break_saving() {
    // A path below a plain file cannot be created by any user, while a read-only folder would not
    // stop a test run as root.
    testkit::write_file(tmp / "blocker", "x");
    state_file = tmp / "blocker/state.json";
    start(base_state());
  }
};

TEST_F(BusLinks, CreateChecksInOrder) {
  start(four_tasks());
  struct Case {
    // Where a pair breaks two rules, the message shows which check comes first: draft to draft is
    // also a link to itself, yet the draft error wins. The shell is refused only as the target.
    std::string from, to, error;
  } cases[] = {
      {"lead", "ghost", "tarefa não encontrada"},
      {"ghost", "lead", "tarefa não encontrada"},
      {"draft", "draft", "tarefa ainda não começou"},
      {"lead", "draft", "tarefa ainda não começou"},
      {"lead", "lead", "um agente não pode se ligar a ele mesmo"},
      {"lead", "sh", "um terminal sem agente não responde mensagens; ligue a um agente"},
  };
  for (const Case& c : cases) {
    auto r = link_create(*app, tid(c.from), tid(c.to));
    ASSERT_FALSE(r) << c.from << "->" << c.to;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(app->state.lock()->links.empty());

  auto r = link_create(*app, tid("lead"), tid("helper"));
  ASSERT_TRUE(r) << r.error();
  // Duplicates are matched on the pair in its direction, so the same two tasks the other way round
  // pass on the next line.
  EXPECT_EQ(link_create(*app, tid("lead"), tid("helper")).error(), "esses dois já estão ligados");
  EXPECT_TRUE(link_create(*app, tid("helper"), tid("lead"))) << "the other way is another link";
  EXPECT_TRUE(link_create(*app, tid("sh"), tid("api"))) << "a shell may lead";

  // Reading the file back shows that the links were saved as they were created, in that order.
  AppState saved = load_state(tmp / "state.json");
  ASSERT_EQ(saved.links.size(), 3u);
  EXPECT_EQ(saved.links[0].from, tid("lead"));
  EXPECT_EQ(saved.links[0].to, tid("helper"));
  EXPECT_EQ(saved.links[0].id.size(), 36u);
  // The reply is the links-changed payload, sent as the event too.
  auto payload = json::parse(r.value());
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->members[0].key, "links");
  EXPECT_EQ(payload->members[1].key, "handles");
  // Three links were made, so there are three events; the six refusals and the duplicate sent
  // none.
  EXPECT_EQ(emitted("links-changed").size(), 3u);
  // The lead was told (Codex: queued for its terminal).
  EXPECT_NE(app->bus.lock()->pending_notices[tid("lead")].find("[Zenta] You can delegate to @helper (Claude Code)"),
            std::string::npos);
}

// Saving comes before the change counts: if it fails, memory stays as it was and no event goes
// out. Otherwise the canvas would show links or a pause that are lost at the next start.
TEST_F(BusLinks, FailedSavesLeaveLinksAsTheyWere) {
  break_saving();
  EXPECT_FALSE(link_create(*app, tid("helper"), tid("lead")));
  // The one link is L1 from the base state; the new one must not stay behind.
  EXPECT_EQ(app->state.lock()->links.size(), 1u);
  EXPECT_FALSE(link_remove(*app, "L1"));
  EXPECT_EQ(app->state.lock()->links.size(), 1u);
  EXPECT_FALSE(links_pause(*app, true));
  EXPECT_FALSE(app->state.lock()->links_paused);
  EXPECT_TRUE(emitted("links-changed").empty());
}

TEST_F(BusLinks, RemoveForgetsTheLinksCountsAndTellsTheLead) {
  set_agent("lead", Agent::claude);
  append_link_log(*app, "L1", "to", "hello");
  // The notice file is shared with other senders. The first line must survive the removal, and the
  // old list of agents must give way to the new text.
  testkit::write_file(bus_dir("lead") / "notice", "base has new commits\n[Zenta] You can delegate to @helper");
  ASSERT_TRUE(link_remove(*app, "L1"));
  EXPECT_TRUE(app->state.lock()->links.empty());
  EXPECT_EQ(link_log(*app, "L1").value(), "[]");
  EXPECT_TRUE(app->bus.lock()->link_stats.empty());
  EXPECT_EQ(notice("lead"),
            "base has new commits\n[Zenta] You are no longer linked to other agents; the `zenta` command has nothing "
            "to reach.");
  EXPECT_TRUE(emitted("links-changed").back().starts_with(R"({"links":[],"handles":{)"));
  EXPECT_TRUE(load_state(tmp / "state.json").links.empty());
  // An id that matches nothing changes nothing and tells nobody.
  ASSERT_TRUE(link_remove(*app, "nope"));
}

TEST_F(BusLinks, PauseIsSaved) {
  ASSERT_EQ(links_pause(*app, true).value(), "null");
  EXPECT_TRUE(load_state(tmp / "state.json").links_paused);
  EXPECT_TRUE(app->state.lock()->links_paused);
}

TEST_F(BusLinks, LogKeepsTheLastSixtyAndCountsTokens) {
  append_link_log(*app, "L1", "to", std::string(1000, 'x'));
  {
    auto bus = app->bus.lock();
    // The text is cut to 600 characters, but the tokens are counted from the full message: 1000 /
    // 4 = 250, where the cut text would give 150.
    EXPECT_EQ(bus->link_logs["L1"].front().text.size(), 600u);
    EXPECT_EQ(bus->link_logs["L1"].front().tokens, 250u);
    EXPECT_EQ(bus->link_stats["L1"].tokens, 250u);
  }
  // Adds m2 to m61, which makes 61 entries with the long one. The long one falls out, so the first
  // row is m2, and the spaces around each text are trimmed.
  for (int i = 2; i <= 61; i++) append_link_log(*app, "L1", "from", "  m" + std::to_string(i) + " ");
  auto rows = json::parse(link_log(*app, "L1").value());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->items.size(), 60u);
  EXPECT_EQ(rows->items[0].find("text")->text, "m2");
  EXPECT_EQ(rows->items[0].members[0].key, "dir");
  EXPECT_EQ(rows->items[0].members[3].key, "at");
  EXPECT_GT(rows->items[0].find("at")->uint, 1700000000u);
  // The total goes on counting after old rows are dropped: 61 messages against 60 rows.
  EXPECT_EQ(link_views(*app, app->state.copy().links)[0].msgs, 61u);
  // get_state shows the same totals.
  EXPECT_NE(state_snapshot(*app).find(R"("links":[{"id":"L1","from":")" + tid("lead") + R"(","to":")" +
                                      tid("helper") + R"(","msgs":61,)"),
            std::string::npos);
  // A link without a log gives an empty list, not an error.
  EXPECT_EQ(link_log(*app, "other").value(), "[]");
}

TEST_F(BusLinks, LeadNoticesNameTheLinkedAgentsInOrder) {
  AppState s = four_tasks();
  s.tasks[0].agent = Agent::claude;
  s.tasks[1].agent = Agent::claude;
  // Handles follow the title, not the id: the helper task becomes @ui. It is also linked second,
  // so the notice must follow the order of the links and not that of the tasks.
  s.tasks[1].title = "Ui";
  s.links = {{"L1", tid("lead"), tid("api")}, {"L2", tid("lead"), tid("helper")}};
  start(s);
  notify_lead_links(*app, tid("lead"));
  EXPECT_TRUE(notice("lead").starts_with(
      "[Zenta] You can delegate to @api (Codex), @ui (Claude Code), each in its own branch and terminal."))
      << notice("lead");
  // A Codex lead is told through its terminal; a newer list replaces the older.
  set_agent("lead", Agent::codex);
  notify_lead_links(*app, tid("lead"));
  // The lock lasts for this statement only, so the call below can read the state. With L2 gone,
  // the queued text must name @api alone.
  app->state.lock()->links.pop_back();
  notify_lead_links(*app, tid("lead"));
  std::string pending = app->bus.lock()->pending_notices[tid("lead")];
  EXPECT_TRUE(pending.starts_with("[Zenta] You can delegate to @api (Codex), each")) << pending;
  EXPECT_TRUE(pending.ends_with(" (Just reply \"ok\"; no action needed now.)")) << pending;
  EXPECT_EQ(pending.find('\n'), std::string::npos);
  // Shell leads and unknown leads get nothing.
  notify_lead_links(*app, tid("sh"));
  notify_lead_links(*app, tid("ghost"));
  // The lead's entry is still the only one, so neither the shell nor the unknown id was queued.
  EXPECT_EQ(app->bus.lock()->pending_notices.size(), 1u);
}

TEST_F(BusLinks, DeliverNotice) {
  AppState s = base_state();
  // The shell copy keeps the lead's id, so a notice queued for it by mistake would show up in the
  // lead's entry.
  Task claude = s.tasks[1], codex = s.tasks[0], shell = s.tasks[0];
  shell.agent = Agent::shell;
  // Claude Code without now: the notice file, appended on a new line.
  deliver_notice(*app, claude, loc, "first", false);
  deliver_notice(*app, claude, loc, "second", false);
  EXPECT_EQ(notice("helper"), "first\nsecond");
  // A file with only white space counts as empty: the next notice replaces it and gets no line
  // break in front.
  testkit::write_file(bus_dir("helper") / "notice", "  \n");
  deliver_notice(*app, claude, loc, "fresh", false);
  EXPECT_EQ(notice("helper"), "fresh");
  // Others without now, and with now while the terminal is not open: queued.
  deliver_notice(*app, codex, loc, "one", false);
  deliver_notice(*app, codex, loc, "two", true);
  EXPECT_EQ(app->bus.lock()->pending_notices[tid("lead")], "one\ntwo");
  deliver_notice(*app, shell, loc, "never", true);
  EXPECT_EQ(app->bus.lock()->pending_notices[tid("lead")], "one\ntwo");
  app->bus.lock()->pending_notices.clear();

  // With now: typed once the terminal was quiet for 2.5 s.
  open_agent("lead", "silent", true);
  deliver_notice(*app, codex, loc, "merge the base", true);  // printed "ready" just now
  EXPECT_EQ(app->bus.lock()->pending_notices[tid("lead")], "merge the base");
  // Emptied by hand, so that the empty map after the next call means the text was typed and not
  // queued again.
  app->bus.lock()->pending_notices.clear();
  // The last argument stands in for the current time. Three seconds ahead is past the 2.5 s of
  // quiet, without a sleep.
  deliver_notice(*app, codex, loc, "merge the base", true, BusClock::now() + 3s);
  EXPECT_TRUE(app->bus.lock()->pending_notices.empty());
  ASSERT_TRUE(pump_until([&] { return entered("lead") == 1; }));
  EXPECT_EQ(agent_log("lead")[0].text, "merge the base");
}

TEST_F(BusLinks, PruneDropsWhatBelongsToNobody) {
  {
    auto bus = app->bus.lock();
    // Both ids get the same entries, so whatever differs after pruning comes from the task being
    // known or not.
    for (std::string id : {tid("lead"), std::string("gone")}) {
      bus->endpoints[id] = {};
      bus->events[id] = {BusTerminalClosed{tid("helper")}};
      bus->counters[id] = 1;
      bus->pending_notices[id] = "x";
      bus->waiters.push_back({id, "r", {}, now()});
    }
    // The map is keyed by the target and the value starts with the requester. An entry needs both
    // to exist: the first has lost its requester, the third its target, and only the second stays.
    bus->in_flight[tid("helper")] = {"gone", now(), false, now()};
    bus->in_flight[tid("lead")] = {tid("helper"), now(), false, now()};
    bus->in_flight["gone"] = {tid("lead"), now(), false, now()};
    bus->link_stats["L1"] = {1, 1};
    bus->link_stats["L9"] = {1, 1};
    bus->link_logs["L9"] = {};
  }
  AppState s = base_state();
  prune_bus_state(*app, s);
  // Locked only after pruning has returned, since the earlier block gave the lock back; this guard
  // is held to the end of the test.
  auto bus = app->bus.lock();
  EXPECT_EQ(bus->endpoints.size(), 1u);
  EXPECT_EQ(bus->events.count("gone"), 0u);
  EXPECT_EQ(bus->counters.count("gone"), 0u);
  EXPECT_EQ(bus->pending_notices.count("gone"), 0u);
  ASSERT_EQ(bus->waiters.size(), 1u);
  EXPECT_EQ(bus->waiters[0].requester, tid("lead"));
  ASSERT_EQ(bus->in_flight.size(), 1u);
  EXPECT_EQ(bus->in_flight.count(tid("lead")), 1u);
  EXPECT_EQ(bus->link_stats.count("L9"), 0u);
  EXPECT_EQ(bus->link_stats.count("L1"), 1u);
  EXPECT_TRUE(bus->link_logs.empty());
}

}  // namespace
}  // namespace zenta::app::testing
