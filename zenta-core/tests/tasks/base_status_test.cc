/*
 * Checks what check_base_status reports for a project's tasks: how many commits the base branch
 * has gained where a task has commits of its own, and which waits on another task have ended. Most
 * cases make real git repositories, move branches with shell commands and compare the result. The
 * check only reports, so an ended wait turns up again at each check until end_waits clears it in
 * the state and saves the file. A draft whose wait ended is "ready", a started task is "told", and
 * a wait on an unknown task is "stopped".
 */
#include "zenta-core/tasks/base_status.h"

#include <gtest/gtest.h>

#include "zenta-core/git/repo.h"
#include "zenta-core/tests/git/fake_helper.h"
#include "zenta-core/tests/tasks/repos.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using tasktest::Repos;

// A bare task for the state or for waiting on. BaseRepo::add fills an empty project id with the
// fixture's own.
Task named(std::string id, std::string project_id = "") {
  Task t;
  t.id = std::move(id);
  t.project_id = std::move(project_id);
  return t;
}

// Shell text for n commits, each with a file of its own: n = 2 and tag "t" commit t1.txt and
// t2.txt. Use different tags on branches that are merged later, so that their files never clash.
// It starts with a cd to a full path, so several can be joined with &&.
std::string commits(const fs::path& dir, int n, const std::string& tag) {
  return "cd '" + dir.string() + "' && for i in $(seq " + std::to_string(n) + "); do echo " + tag +
         "$i > " + tag + "$i.txt && git add . && git commit -qm " + tag + "$i; done";
}

// A project on main and the tasks made in it, as create_task makes them.
class BaseRepo : public Repos {
 protected:
  fs::path repo;
  // A copy of the project in the state. check() compares with this one and uses the state only to
  // pick tasks by project id, so a test can change the base branch here alone.
  Project project;

  void SetUp() override {
    Repos::SetUp();
    repo = make_repo(tmp / "shop");
    project = add_git_project(repo);
  }

  // EXPECT and an empty Task stand in for ASSERT, which gtest allows only in functions returning
  // void. The result is a copy: to change the stored task, find it by id in state.tasks.
  Task started(const std::string& title, Agent agent = Agent::codex) {
    NewTask in = input(title);
    in.agent = agent;
    auto t = create(project, in);
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? *t : Task{};
  }
  // A task as the state holds it, without folders of its own.
  Task& add(Task t) {
    t.project_id = t.project_id.empty() ? project.id : t.project_id;
    state.tasks.push_back(std::move(t));
    // Good until the next push into state.tasks, which may move the tasks.
    return state.tasks.back();
  }
  Task waiting(std::string id, const Task& on, bool draft) {
    Task w;
    w.id = std::move(id);
    if (draft) w.draft = Draft{};
    // Records where main stands at this moment. A merge ends the wait only after main has moved on
    // from here, so make the wait before the commits that should end it.
    w.after = After{on.id, *resolve_commit(project.location, "main")};
    return w;
  }
  // A draft and an in-project copy of `t` ("<id>-draft", "<id>-here"), added:
  // neither is ever counted, and a wait on either never ends.
  std::pair<Task, Task> add_draft_and_in_project(const Task& t) {
    Task draft = t, here = t;
    draft.id = t.id + "-draft", draft.draft = Draft{};
    here.id = t.id + "-here", here.in_project = true;
    add(draft), add(here);
    return {draft, here};
  }
  BaseCheck check() { return check_base_status(project, project_and_tasks(state, project.id)->second); }
};

TEST_F(BaseRepo, BehindOnlyWhereBothMoved) {
  Task two = started("Two ahead");
  Task none = started("None ahead");
  sh(commits(two.worktree, 2, "t") + " && " + commits(repo, 5, "m"));
  Task twin = two;
  twin.id = "twin";  // another task on the same branch
  add(twin);
  Task on_base = two;
  // A task on main itself has no distance to main.
  on_base.id = "on-base", on_base.branch = "main";
  add(on_base);
  add_draft_and_in_project(two);

  BaseCheck c = check();
  // The whole map is compared, so it also shows who is left out: the task with nothing ahead, the
  // one on main, the draft and the in-project copy. Both tasks on the shared branch get the same
  // 5.
  EXPECT_EQ(c.status.behind, (std::unordered_map<std::string, uint32_t>{{two.id, 5}, {"twin", 5}}));
  EXPECT_FALSE(c.ended());
  (void)none;  // 0 ahead, 5 behind: nothing to bring in yet

  project.base_branch = "";
  add(waiting("w", named("gone"), true));
  EXPECT_EQ(check().status, BaseStatus{});
}

TEST_F(BaseRepo, WaitsEndAsReadyToldOrStopped) {
  Task alpha = started("Alpha");
  Task other_project = alpha;
  // The id is in the state but under another project, so for this project's check the task does
  // not exist.
  other_project.id = "elsewhere", other_project.project_id = "p9";
  add(other_project);
  auto [draft_a, here_a] = add_draft_and_in_project(alpha);
  Task runner = started("Runner");
  // `runner` is only a copy, so the wait has to be set on the stored task.
  for (Task& t : state.tasks)
    if (t.id == runner.id) t.after = waiting("", alpha, false).after;
  add(waiting("ready", alpha, true));
  Task shell = waiting("shell", alpha, false);
  shell.agent = Agent::shell;
  shell.title = "Shell";
  add(shell);
  add(waiting("gone", named("nobody"), true));
  add(waiting("foreign", other_project, true));
  add(waiting("on-draft", draft_a, true));
  add(waiting("on-here", here_a, true));

  // Alpha's branch is in the base, but already was when the waits began.
  BaseCheck first = check();
  // Listed in state order. The waits on a draft and on an in-project task are missing here because
  // they go on, while those on unknown tasks stop.
  EXPECT_EQ(first.status.stopped, (std::vector<std::string>{"gone", "foreign"}));
  EXPECT_TRUE(first.status.ready.empty());
  EXPECT_TRUE(first.status.told.empty());
  StateFile file(tmp / "data/state.json");
  // Clears the two stopped waits, which is why the second check no longer lists them.
  ASSERT_TRUE(end_waits(state, file, first.status).ok());

  // The commit gives the merge something to bring, so main moves past the recorded commit and now
  // contains Alpha's branch.
  sh(commits(alpha.worktree, 1, "a") + " && cd '" + repo.string() + "' && git merge -q --no-edit " + alpha.branch);
  BaseCheck second = check();
  EXPECT_EQ(second.status.ready, std::vector<std::string>{"ready"});
  EXPECT_EQ(second.status.told, (std::vector<std::string>{runner.id, "shell"}));
  EXPECT_TRUE(second.status.stopped.empty());  // ended once, never again
  // Two told tasks, two notices: the ready draft adds none.
  ASSERT_EQ(second.notices.size(), 2u);
  EXPECT_EQ(second.notices[0].task.id, runner.id);
  EXPECT_EQ(second.notices[0].text,
            "Zenta: \"Alpha\" was merged into main. Run git merge main, fix any conflicts, then continue.");

  // Without a title the branch names the awaited task.
  for (Task& t : state.tasks)
    if (t.id == alpha.id) t.title = "";
  // The waits were not ended after the second check, so this one finds the same notice again.
  EXPECT_EQ(check().notices[0].text, "Zenta: \"" + alpha.branch + "\" was merged into main. Run git merge main, fix "
                                     "any conflicts, then continue.");
}

TEST_F(BaseRepo, AMergedPullRequestEndsTheWaitOnceTheBaseMoves) {
  Task alpha = started("Alpha");
  // With a commit outside main, the branch does not count as merged by its history; only the pull
  // request can end the wait.
  sh(commits(alpha.worktree, 1, "a"));
  for (Task& t : state.tasks)
    if (t.id == alpha.id) t.pr = PrInfo{7, PrState::merged, "https://example.com/pr/7", 1};
  add(waiting("w", alpha, true));
  EXPECT_TRUE(check().status.ready.empty());  // the base is still at the recorded commit
  sh(commits(repo, 1, "m"));  // a squash merge: the branch itself never reaches the base
  EXPECT_EQ(check().status.ready, std::vector<std::string>{"w"});
}

TEST_F(BaseRepo, AnEmptyRecordedBase) {
  Task alpha = started("Alpha");
  sh(commits(alpha.worktree, 1, "a"));
  Task w = waiting("w", alpha, true);
  w.after->base = "";
  add(w);
  // Alpha's commit is not in main yet, so the wait goes on.
  EXPECT_TRUE(check().status.ready.empty());
  sh("cd '" + repo.string() + "' && git merge -q --no-edit " + alpha.branch);
  EXPECT_EQ(check().status.ready, std::vector<std::string>{"w"});
}

TEST_F(BaseRepo, EndingWaitsSavesAndAFailedSavePutsBackWhatWasNotTold) {
  fs::path path = tmp / "data/state.json";
  Task alpha = started("Alpha");
  add(waiting("ready", alpha, true));
  add(waiting("told", alpha, false));
  add(waiting("stopped", named("nobody"), true));
  add(waiting("still", alpha, true));
  BaseStatus ended;
  // Written by hand, so this tests end_waits without relying on a check.
  ended.ready = {"ready"}, ended.told = {"told"}, ended.stopped = {"stopped"};
  // Gives nullopt for a task without a wait and also for an id that is not there.
  auto after_of = [](const AppState& s, const std::string& id) {
    for (const Task& t : s.tasks)
      if (t.id == id) return t.after;
    return std::optional<After>();
  };

  // Compared with below, since end_waits changes the state in place.
  AppState kept = state;
  fs::create_directories(tmp / "data/state.json.tmp");  // the save cannot make its temporary file
  StateFile file(path);
  Status failed = end_waits(state, file, ended);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(after_of(state, "ready"), after_of(kept, "ready"));
  EXPECT_EQ(after_of(state, "stopped"), after_of(kept, "stopped"));
  // Putting this wait back would have the task told a second time.
  EXPECT_EQ(after_of(state, "told"), std::nullopt);  // its notice went out
  EXPECT_EQ(after_of(state, "still"), after_of(kept, "still"));

  fs::remove(tmp / "data/state.json.tmp");
  // The same status again: "told" has no wait left by now, and that is no error.
  ASSERT_TRUE(end_waits(state, file, ended).ok());
  // Read back from the file, to show that the change was saved and not only made in memory.
  AppState loaded = load_state(path);
  for (const char* id : {"ready", "told", "stopped"}) EXPECT_EQ(after_of(loaded, id), std::nullopt) << id;
  EXPECT_EQ(after_of(loaded, "still"), after_of(kept, "still"));
}

// A folder without a repository of its own: the task's sub-repositories add up.
TEST_F(Repos, SubRepositoriesAddUp) {
  fs::path top = tmp / "mono";
  for (const char* d : {"api", "web"}) make_repo(top / d);
  Project p;
  p.id = "mono-id";
  p.git = false;
  p.location = Location::local(top.string());
  p.repos = {{"api", "main"}, {"web", "main"}};
  state.projects.push_back(p);
  auto t = create(p, input("Cross"));
  auto idle = create(p, input("Idle"));
  ASSERT_TRUE(t.ok() && idle.ok());
  fs::path wt = t->worktree;
  // The base gains 3 commits in api and 4 in web, so the task is 3 + 4 = 7 behind. It has commits
  // of its own in both, 1 and 2.
  sh(commits(wt / "api", 1, "a") + " && " + commits(wt / "web", 2, "w") + " && " + commits(top / "api", 3, "m") +
     " && " + commits(top / "web", 4, "m"));
  Task w = *idle;
  // In a git project a wait on an unknown task would be reported as stopped.
  w.id = "w", w.draft = Draft{}, w.after = After{"nobody", ""};
  state.tasks.push_back(w);

  BaseCheck c = check_base_status(p, project_and_tasks(state, p.id)->second);
  EXPECT_EQ(c.status.behind, (std::unordered_map<std::string, uint32_t>{{t->id, 7}}));
  EXPECT_FALSE(c.ended());  // waits are not looked at here
}

TEST(WslBaseStatus, CountsThroughTheHelper) {
  testkit::TempDir dir;
  gittest::TestHelpers helpers;
  helpers.use_fake("Fake-Base", (dir / "helper.log").string());
  Project p;
  p.id = "p";
  p.base_branch = "main";
  p.location = Location::wsl("Fake-Base", "/counts/p");
  Task a;
  a.id = "a", a.project_id = "p", a.branch = "zenta/a";
  Task w = a;
  w.id = "w", w.draft = Draft{}, w.after = After{"a", "c0ffee"};
  BaseCheck c = check_base_status(p, {a, w});
  EXPECT_EQ(c.status.behind, (std::unordered_map<std::string, uint32_t>{{"a", 5}}));
  EXPECT_FALSE(c.ended());  // the helper's "is-ancestor" echo is no "y"

  // A failed answer: nothing counted, and no error.
  p.location.path = "/fail/gone";
  EXPECT_EQ(check_base_status(p, {a}).status, BaseStatus{});
}

TEST(BaseStatusJson, KeysInOrder) {
  // All four keys are written even when they hold nothing.
  EXPECT_EQ(base_status_json({}), R"({"behind":{},"ready":[],"told":[],"stopped":[]})");
  BaseStatus s;
  s.behind = {{"t1", 3}};
  s.ready = {"w1", "w2"};
  s.stopped = {"w3"};
  EXPECT_EQ(base_status_json(s), R"({"behind":{"t1":3},"ready":["w1","w2"],"told":[],"stopped":["w3"]})");
}

TEST(ProjectAndTasks, CopiesInStateOrder) {
  AppState s;
  s.projects.resize(2);
  s.projects[0].id = "p1", s.projects[1].id = "p2";
  s.tasks = {named("a", "p2"), named("b", "p1"), named("c", "p2")};
  auto r = project_and_tasks(s, "p2");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->first.id, "p2");
  ASSERT_EQ(r->second.size(), 2u);
  // "b" lies between the two in the state but belongs to p1, so "c" moves up to index 1.
  EXPECT_EQ(r->second[1].id, "c");
  EXPECT_EQ(project_and_tasks(s, "p3").error(), "projeto não encontrado");
}

}  // namespace
}  // namespace zenta
