#include "apps/desktop/pulls/pr_status.h"

#include <gtest/gtest.h>

#include "apps/desktop/tests/pulls/pr_harness.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app::prtest {
namespace {

using testkit::standin_answer;
using testkit::standin_calls;

// Flattens a result into one string so that table rows can hold it: number, state, address, check
// time. An empty address leaves two spaces in a row, as in `3 closed  7`.
std::string pr_text(const std::optional<PrInfo>& pr) {
  if (!pr) return "none";
  return std::to_string(pr->number) + " " + pr_state_name(pr->state) + " " + pr->url + " " +
         std::to_string(pr->checked_at);
}

// Open and draft requests are due 600 seconds after their check, merged and closed ones after
// 21600 (six hours). Without a request only the last attempt counts. A recent attempt also holds
// back a request that is otherwise due: checked 600 seconds ago but tried 599 ago gives false.
TEST(DueForPrCheck, Intervals) {
  // Larger than the greatest age in the table, so the unsigned subtractions below do not wrap.
  const uint64_t now = 100'000;
  struct Case {
    std::optional<PrState> state;  // none: no pull request
    uint64_t age;                  // of its check
    std::optional<uint64_t> attempt_age;
    bool due;
  } cases[] = {
      {PrState::open, 599, {}, false},      {PrState::open, 600, {}, true},
      {PrState::draft, 599, {}, false},     {PrState::draft, 600, {}, true},
      {PrState::merged, 600, {}, false},    {PrState::merged, 21599, {}, false},
      {PrState::merged, 21600, {}, true},   {PrState::closed, 21600, {}, true},
      {{}, 0, {}, true},                    {{}, 0, 599, false},
      {{}, 0, 600, true},                   {PrState::open, 600, 599, false},
  };
  for (const Case& c : cases) {
    Task t;
    t.id = "t";
    if (c.state) t.pr = PrInfo{1, *c.state, "u", now - c.age};
    // Attempts are keyed by task id, hence the fixed "t" above; an empty `attempt_age` leaves the
    // map without an entry.
    PrStatusState s;
    if (c.attempt_age) s.attempts["t"] = now - *c.attempt_age;
    EXPECT_EQ(due_for_pr_check(now, s, t), c.due) << pr_text(t.pr) << " attempt " << c.attempt_age.value_or(0);
  }
  // A check time in the future (the clock went back) counts as just now.
  Task ahead;
  // A plain unsigned 100000 - 100050 would wrap to a huge age and make the task look long overdue.
  ahead.pr = PrInfo{1, PrState::open, "u", now + 50};
  EXPECT_FALSE(due_for_pr_check(now, PrStatusState{}, ahead));
}

// Pins what is tolerated and what is an error. State names match in any letter case, a missing
// state reads as open, and isDraft turns only an open request into a draft. A url that is no
// string becomes empty. The number must be a whole, non-negative JSON number; 4294967298, which is
// 2^32 + 2, is expected back as 2.
TEST(GhPrList, Answers) {
  struct Case {
    std::string answer, want;
  } cases[] = {
      {"[]\n", "none"},
      {R"([{"number":12,"state":"OPEN","isDraft":false,"url":"https://github.com/o/r/pull/12"}])",
       "12 open https://github.com/o/r/pull/12 7"},
      {R"([{"number":12,"state":"merged","url":"u"}])", "12 merged u 7"},
      {R"([{"number":3,"state":"OPEN","isDraft":true,"url":"u"}])", "3 draft u 7"},
      {R"([{"number":3,"state":"Closed","isDraft":true}])", "3 closed  7"},
      {R"([{"number":3,"isDraft":"yes","url":5}])", "3 open  7"},
      {R"([{"number":4294967298,"state":"OPEN"}])", "2 open  7"},
      {R"([{"number":1.5}])", "err:gh: PR sem número"},
      {R"([{"number":-1}])", "err:gh: PR sem número"},
      {R"([{"number":"7"}])", "err:gh: PR sem número"},
      {R"([7])", "err:gh: PR sem número"},
      {R"({"number":1})", "err:gh: resposta inesperada"},
  };
  for (const Case& c : cases) {
    // The 7 is the check time to record, seen as the last figure of each good row. An empty list
    // is a success holding no request, `none`, and must stay distinct from an error.
    auto r = read_gh_pr_list(c.answer, 7);
    EXPECT_EQ(r ? pr_text(*r) : "err:" + r.error(), c.want) << c.answer;
  }
  // Cut-off JSON, arrays nested 200 deep and plain text must all come back as errors; the wording
  // is left open.
  for (std::string broken : {std::string(R"([{"number":12,"st)"), std::string(200, '[') + std::string(200, ']'),
                             std::string("not json")})
    EXPECT_FALSE(read_gh_pr_list(broken, 7).ok()) << broken;
}

// One project on GitHub with one started task.
class OneTask : public PrHarness {
 protected:
  fs::path repo;
  // Kept as copies because add_project and add_task return references into vectors of `initial`,
  // which a later addition can move.
  std::string pid, tid;
  fs::path wt;
  std::string branch;

  void SetUp() override {
    PrHarness::SetUp();
    repo = repo_with_origin(tmp / "shop");
    pid = add_project(repo).id;
    // The worktree and branch exist but nothing is pushed yet; tests that need gh to be asked call
    // push() themselves.
    Task& t = add_task(initial.projects[0], "Fix checkout");
    tid = t.id;
    wt = t.worktree;
    branch = t.branch;
  }
};

TEST_F(OneTask, StoresSavesAndSendsOnlyWhatChanged) {
  push(wt, branch);
  start_app();
  const std::string open12 = R"([{"number":12,"state":"OPEN","isDraft":false,"url":"https://github.com/o/shop/pull/12"}])";
  standin_answer(gh, "pr-list", open12);
  check(pid);
  // Reads the clock now, so the expected check time stays at 1000000 when the test moves the clock
  // later.
  PrInfo want{12, PrState::open, "https://github.com/o/shop/pull/12", unix_now.load()};
  EXPECT_EQ(pr_of(tid), want);
  EXPECT_EQ(load_state(data / "state.json").tasks.at(0).pr, want);
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "task-pr");
  EXPECT_EQ(ev[0].payload, R"({"task_id":")" + tid + R"(","pr":{"number":12,"state":"open","url":"https://github.com/o/shop/pull/12","checked_at":1000000}})");

  auto calls = standin_calls(gh);
  ASSERT_EQ(calls.size(), 2u);
  // The sign-in question runs in the project's repository, the list in the task's own worktree.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"auth", "status"}));
  EXPECT_EQ(calls[0].cwd, repo.string());
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"pr", "list", "--head", branch, "--state", "all", "--limit", "1",
                                                     "--json", "number,state,isDraft,url"}));
  EXPECT_EQ(calls[1].cwd, wt.string());
  // These variables keep gh from prompting or printing update notices, which matters for a call
  // with nobody to answer it.
  for (const auto& c : calls)
    EXPECT_EQ(c.env, (std::vector<std::string>{"GH_NO_UPDATE_NOTIFIER=1", "GH_PROMPT_DISABLED=1"}));

  // Not due yet: nothing is asked.
  unix_now += 599;
  check(pid);
  EXPECT_EQ(standin_calls(gh).size(), 2u);

  // Due, and the same answer: only the check time moves, in memory.
  unix_now += 1;
  // Taken before the check, so that equal contents afterwards show that a new check time alone
  // does not cause a save.
  std::string saved = testkit::read_file(data / "state.json");
  check(pid);
  EXPECT_EQ(standin_calls(gh).size(), 3u);  // gh's sign-in is remembered
  EXPECT_EQ(pr_of(tid)->checked_at, unix_now.load());
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(testkit::read_file(data / "state.json"), saved);
}

TEST_F(OneTask, NeverPushedAsksNothing) {
  start_app();
  for (int i = 0; i < 2; i++) check(pid);  // queued again each time: nothing was stamped
  // Not even the sign-in question is asked, so an unpushed branch is ruled out before gh is called
  // at all.
  EXPECT_TRUE(standin_calls(gh).empty());
  EXPECT_TRUE(app->pr_status.lock()->attempts.empty());
  EXPECT_EQ(pr_of(tid), std::nullopt);
  // The file appears only on a save, so its absence shows that a run without changes writes
  // nothing.
  EXPECT_FALSE(fs::exists(data / "state.json"));
}

TEST_F(OneTask, MergedAfterTheBranchWasDeleted) {
  push(wt, branch);
  // With the branch gone from origin, the task must still be asked about, or a request merged with
  // its branch deleted would stay open on the page.
  sh("cd " + sh_quote(wt.string()) + " && git push -q origin --delete " + sh_quote(branch) + " 2>/dev/null");
  // A check time of 1 makes the request 999999 seconds old, far past the 600 for open ones, so the
  // first check is due.
  initial.tasks[0].pr = PrInfo{7, PrState::open, "https://github.com/o/shop/pull/7", 1};
  start_app();
  standin_answer(gh, "pr-list", R"([{"number":7,"state":"MERGED","url":"https://github.com/o/shop/pull/7"}])");
  check(pid);
  EXPECT_EQ(pr_of(tid), (PrInfo{7, PrState::merged, "https://github.com/o/shop/pull/7", unix_now.load()}));
  EXPECT_EQ(take_events().size(), 1u);
}

TEST_F(OneTask, GhSignedOutIsAskedAgainAfterHalfAnHour) {
  push(wt, branch);
  start_app();
  standin_answer(gh, "auth-status", "", 1, "You are not logged into any GitHub hosts.");
  check(pid);
  check(pid);  // due again at once: nothing was stamped
  EXPECT_EQ(subcommands(gh), std::vector<std::string>{"auth-status"});
  EXPECT_TRUE(app->pr_status.lock()->attempts.empty());

  // Only the steady clock moves. At 1799 seconds the signed-out result still holds and gh is not
  // called; one second more, at 1800, it is asked again.
  mono_secs += 1799;
  check(pid);
  EXPECT_EQ(subcommands(gh).size(), 1u);
  mono_secs += 1;
  standin_answer(gh, "auth-status", "Logged in to github.com");
  standin_answer(gh, "pr-list", "[]");
  check(pid);
  EXPECT_EQ(subcommands(gh), (std::vector<std::string>{"auth-status", "auth-status", "pr-list"}));
  EXPECT_EQ(app->pr_status.lock()->attempts.at(tid), unix_now.load());  // none found: stamped
}

// A gh that never answers is cut off at the limit, and the thread ends: a
// hung sign-in check counts as signed out (nothing stamped), a hung list as
// a failed check (stamped, nothing stored).
TEST_F(OneTask, HungGhIsCutOffAtTheLimit) {
  push(wt, branch);
  start_app();
  // clock() copies the limit on each call, so it has to be set before check(). A short one keeps
  // the two hangs from slowing the test by more than a few seconds.
  gh_limit = std::chrono::seconds(3);
  testkit::standin_hang(gh, "auth-status");
  check(pid);
  EXPECT_EQ(subcommands(gh), std::vector<std::string>{"auth-status"});
  EXPECT_TRUE(app->pr_status.lock()->attempts.empty());

  // Gets past the signed-out wait that the first hang began; without it the second check would not
  // call gh.
  mono_secs += 1800;
  standin_answer(gh, "auth-status", "Logged in to github.com");
  testkit::standin_hang(gh, "pr-list");
  check(pid);
  EXPECT_EQ(subcommands(gh), (std::vector<std::string>{"auth-status", "auth-status", "pr-list"}));
  // The stamp is what separates this case from the hung sign-in above: the task now waits out its
  // interval before another try.
  EXPECT_EQ(app->pr_status.lock()->attempts.at(tid), unix_now.load());
  EXPECT_EQ(pr_of(tid), std::nullopt);
  EXPECT_TRUE(take_events().empty());
}

// Answers that are no pull request are failures: stamped, nothing stored;
// the next good answer is stored.
TEST_F(OneTask, BadAnswersThenAGoodOne) {
  push(wt, branch);
  start_app();
  // A fraction, a negative, a string, an object in place of the list, cut-off JSON and deep
  // nesting: six answers, each costing one list call.
  const std::string bad[] = {R"([{"number":1.5}])", R"([{"number":-1}])", R"([{"number":"7"}])",
                             R"({"number":7})", R"([{"number":7,"sta)", std::string(300, '[') + std::string(300, ']')};
  for (const std::string& answer : bad) {
    SCOPED_TRACE(answer);
    standin_answer(gh, "pr-list", answer);
    check(pid);
    EXPECT_EQ(app->pr_status.lock()->attempts.at(tid), unix_now.load());
    EXPECT_EQ(pr_of(tid), std::nullopt);
    // Each failure stamps an attempt, so the clock must move the full 600 seconds before the next
    // answer is fetched. The last step makes the good answer due too.
    unix_now += 600;
  }
  standin_answer(gh, "pr-list", R"([{"number":9,"state":"OPEN","url":"u"}])");
  check(pid);
  EXPECT_EQ(pr_of(tid), (PrInfo{9, PrState::open, "u", unix_now.load()}));
  EXPECT_EQ(take_events().size(), 1u);
  EXPECT_EQ(subcommands(gh).size(), 8u);  // one sign-in check, seven lists
}

// Two tasks: a failing check of one does not keep the other from its turn.
TEST_F(OneTask, OneTaskFailingLeavesTheNext) {
  Task& other = add_task(initial.projects[0], "Second");
  std::string other_id = other.id;
  push(wt, branch);
  push(other.worktree, other.branch);
  start_app();
  // The last argument picks the call an answer belongs to: the first list, for the first task,
  // fails, and the second gets a request.
  standin_answer(gh, "pr-list", "", 1, "HTTP 502", 1);
  standin_answer(gh, "pr-list", R"([{"number":2,"state":"OPEN","url":"u2"}])", 0, "", 2);
  check(pid);
  EXPECT_EQ(pr_of(tid), std::nullopt);
  // The failed task is stamped like any other attempt, so it is not retried on the next call.
  EXPECT_TRUE(app->pr_status.lock()->attempts.contains(tid));
  EXPECT_EQ(pr_of(other_id)->number, 2u);
}

// While a thread runs, calls only queue, each task once; the next call
// after it ended starts one thread, which asks about each task once.
TEST_F(OneTask, QueuesEachTaskOnceAndRunsOneThread) {
  Task& other = add_task(initial.projects[0], "Second");
  std::string other_id = other.id;
  push(wt, branch);
  push(other.worktree, other.branch);
  // A draft in the same project, which the queue expected below must leave out.
  Task& draft = initial.tasks.emplace_back();
  draft.id = "draft-id";
  draft.project_id = pid;
  draft.branch = "zenta/later";
  draft.draft = Draft{};
  start_app();
  standin_answer(gh, "pr-list", "[]");
  // Setting the flag by hand makes the overlap certain instead of a matter of timing: both calls
  // find a run in progress and may only add to the queue.
  app->pr_status.lock()->running = true;  // as if a thread ran
  for (int i = 0; i < 2; i++) ASSERT_TRUE(task_pr_status(*app, pid, clock()).ok());
  EXPECT_EQ(app->pr_status.lock()->queue, (std::deque<std::string>{tid, other_id}));
  // Must be cleared before check(), which needs a thread to start and asserts that none is running
  // at the end.
  app->pr_status.lock()->running = false;
  // This is the third call for the same two tasks, yet each is listed once and the sign-in is
  // asked once for both.
  check(pid);
  EXPECT_EQ(subcommands(gh), (std::vector<std::string>{"auth-status", "pr-list", "pr-list"}));
  EXPECT_TRUE(app->pr_status.lock()->queue.empty());

  // An unknown project is reported to the caller at once as an error; no thread is involved.
  EXPECT_EQ(task_pr_status(*app, "nope", clock()).error(), "projeto não encontrado");
}

// A folder without a repository of its own holding api and web; the task
// has a worktree of each, both pushed.
class TwoRepos : public PrHarness {
 protected:
  std::string pid, tid;

  void SetUp() override {
    PrHarness::SetUp();
    fs::path top = tmp / "mono";
    for (const char* d : {"api", "web"}) repo_with_origin(top / d);
    Project& p = add_project(top, false);
    // Set through the reference, so it lands in `initial`, and before add_task, which builds the
    // worktrees from this project.
    p.repos = {SubRepo{"api", "main"}, SubRepo{"web", "main"}};
    pid = p.id;
    Task& t = add_task(p, "Cross change");
    tid = t.id;
    // Both repositories use the same branch name, each in its own subfolder of the task's
    // worktree.
    for (const char* d : {"api", "web"}) push(fs::path(t.worktree) / d, t.branch);
    // Unlike OneTask, the app starts here, so a test of this class cannot add to `initial` any
    // more.
    start_app();
  }
  // `nth` counts list calls over the whole test, not within one check. Each check makes two, so
  // the checks below use answers 1 and 2, then 3 and 4, then 5 and 6. An empty state means an
  // empty list, and `number` is then ignored.
  void answer(int nth, const std::string& state, int number) {
    standin_answer(gh, "pr-list",
                   state.empty() ? "[]"
                                 : R"([{"number":)" + std::to_string(number) + R"(,"state":")" + state +
                                       R"(","url":"u)" + std::to_string(number) + R"("}])",
                   0, "", nth);
  }
};

TEST_F(TwoRepos, OpenBeatsMergedAndMergedNeedsEveryRepository) {
  answer(1, "MERGED", 1);
  answer(2, "OPEN", 2);
  check(pid);
  EXPECT_EQ(pr_of(tid), (PrInfo{2, PrState::open, "u2", unix_now.load()}));

  // One merged beside one without any: no pull request, and the page hears so.
  unix_now += 600;
  // Drops the event of the first check so that the count below covers only the second.
  take_events();
  answer(3, "MERGED", 1);
  answer(4, "", 0);
  check(pid);
  EXPECT_EQ(pr_of(tid), std::nullopt);
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  // The page needs an explicit null to remove the request it was shown before.
  EXPECT_EQ(ev[0].payload, R"({"task_id":")" + tid + R"(","pr":null})");
  EXPECT_EQ(load_state(data / "state.json").tasks.at(0).pr, std::nullopt);

  unix_now += 600;
  answer(5, "MERGED", 1);
  answer(6, "MERGED", 3);
  check(pid);
  // With both merged, the task takes the first answer's request, 1, and not 3.
  EXPECT_EQ(pr_of(tid), (PrInfo{1, PrState::merged, "u1", unix_now.load()}));
}

// On Azure DevOps: the CLI that needs the user is left alone for ten
// minutes, without stamping the task; gh is never asked.
TEST_F(PrHarness, AzureCliCoolsDown) {
  // Makes the origin read as Azure DevOps, which decides that az is asked, while push() below
  // still works against the local bare repository.
  fs::path repo = repo_with_origin(tmp / "shop", "https://dev.azure.com/org/proj/_git/shop");
  std::string pid = add_project(repo).id;
  Task& t = add_task(initial.projects[0], "Fix checkout");
  std::string tid = t.id, branch = t.branch;
  push(t.worktree, t.branch);
  start_app();
  // The upper-case `AZ LOGIN` checks that the message is recognised whatever its letter case.
  standin_answer(az, "repos-pr-list", "", 1, "ERROR: Please run 'AZ LOGIN' to setup account.");
  check(pid);
  check(pid);
  EXPECT_EQ(subcommands(az), std::vector<std::string>{"repos-pr-list"});
  EXPECT_TRUE(app->pr_status.lock()->attempts.empty());
  // The key joins where the tool runs with the organisation's address and leaves out the project,
  // so the wait covers the organisation as a whole.
  EXPECT_TRUE(app->pr_status.lock()->az_cooldown.contains("local https://dev.azure.com/org"));

  // Ends the wait at exactly 600 seconds of the steady clock; the Unix time stays put, as the task
  // was never stamped.
  mono_secs += 600;
  standin_answer(az, "repos-pr-list", R"([{"pullRequestId":4,"status":"completed","isDraft":false}])");
  check(pid);
  // `completed` is stored as merged. The answer carries no address, so it is put together from the
  // repository's address and the number 4.
  EXPECT_EQ(pr_of(tid), (PrInfo{4, PrState::merged, "https://dev.azure.com/org/proj/_git/shop/pullrequest/4",
                                unix_now.load()}));
  auto calls = standin_calls(az);
  ASSERT_EQ(calls.size(), 2u);
  // Skips the first 13 arguments and compares the rest exactly, so an argument added in front
  // shifts this offset.
  EXPECT_EQ(std::vector<std::string>(calls[1].args.begin() + 13, calls[1].args.end()),
            (std::vector<std::string>{"--query", "[].{pullRequestId:pullRequestId,status:status,isDraft:isDraft}",
                                      "--source-branch", branch, "--status", "all", "--top", "50"}));
  EXPECT_TRUE(standin_calls(gh).empty());
}

}  // namespace
}  // namespace zenta::app::prtest
