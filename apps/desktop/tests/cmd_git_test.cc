#include "apps/desktop/lib/cmd_git.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tests/git/fake_helper.h"
#include "zenta-core/tests/git/sandbox.h"
#include "zenta-core/util/quote.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

using gittest::make_repo;
using gittest::sh_in;

// One App with its own data folder, called the way the page calls it. It takes the state by value,
// so tests that still need their fixture pass a clone.
struct Harness {
  // Declared before app, so it is destroyed after it and the data folder outlives the App that
  // saves there.
  TempDir tmp;
  std::unique_ptr<App> app;
  Env env;

  explicit Harness(AppState s) {
    app = std::make_unique<App>(tmp / "data/state.json", std::move(s), platform::Services{});
    env.app = app.get();
  }

  // "ok:<json>" or "err:<text>".
  std::string call(std::string name, std::string args) {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    return dispatch_call(env, std::move(c));
  }
  // The id goes into the JSON unescaped, so test ids must hold no quotes or backslashes.
  std::string task(const std::string& cmd, const std::string& id) { return call(cmd, R"({"taskId":")" + id + "\"}"); }
  std::string project(const std::string& cmd, const std::string& id) {
    return call(cmd, R"({"projectId":")" + id + "\"}");
  }
  // The path does go through json_text, as tests may pass any text. A null repo leaves the key out
  // altogether, which asks for a file in the task folder itself.
  std::string new_file(const std::string& id, const std::string& path, const char* repo = nullptr) {
    std::string args = R"({"taskId":")" + id + R"(","path":)" + json_text(path);
    if (repo) args += R"(,"repo":")" + std::string(repo) + "\"";
    return call("task_new_file", args + "}");
  }
};

// Only builds the record; the folder need not exist, and some tests rely on that.
Project project(std::string id, const fs::path& folder, bool git = true) {
  Project p;
  p.id = std::move(id);
  p.name = "demo";
  p.location = Location::local(folder.string());
  p.base_branch = "main";
  p.git = git;
  return p;
}

// A started task: it has no draft, and its branch matches the worktrees the fixtures create.
Task task(std::string id, std::string project_id, const fs::path& worktree) {
  Task t;
  t.id = std::move(id);
  t.project_id = std::move(project_id);
  t.title = "t";
  t.branch = "zenta/t";
  t.worktree = worktree.string();
  t.column = "progress";
  return t;
}

// A string result is sent as JSON, so ok_text("main") is ok:"main" with the quotes included.
std::string ok_text(const std::string& s) { return "ok:" + json_text(s); }

// A git project at tmp/proj with a task worktree at tmp/wt on zenta/t.
struct GitTaskFixture {
  // Must stay the first member, because proj and wt are built from it in declaration order.
  TempDir t;
  fs::path proj = t / "proj", wt = t / "wt";
  AppState state;

  GitTaskFixture() {
    make_repo(proj);
    // The path is relative to proj, so ../wt lands at tmp/wt, the folder that wt names.
    sh_in(proj, "git worktree add -q -b zenta/t ../wt main");
    state.projects.push_back(project("p", proj));
    state.tasks.push_back(task("t", "p", wt));
    // Works directly in the project folder on main, without a worktree of its own.
    Task in_project = task("inp", "p", proj);
    in_project.in_project = true;
    in_project.branch = "main";
    state.tasks.push_back(in_project);
    // Points at an existing worktree on purpose: it has to be refused for being a draft, not for a
    // missing folder.
    Task draft = task("d", "p", wt);
    draft.draft = Draft{};
    state.tasks.push_back(draft);
    // Its project id matches no project, so the task is found but the next lookup fails.
    state.tasks.push_back(task("orphan", "gone", wt));
  }
};

TEST(TaskChanges, OneRepositoryAndLookups) {
  GitTaskFixture f;
  // One tracked file gains a line and one untracked file appears. The untracked one has two lines,
  // yet its added count is null: lines are counted for tracked files only. The space in its name
  // must come through unquoted.
  sh_in(f.wt, "echo more >> README.md && printf 'a\\nb\\n' > 'novo arquivo.txt'");
  sh_in(f.proj, "echo p > in-project.txt");
  Harness h(clone_app_state(f.state));
  EXPECT_EQ(h.task("task_changes", "t"),
            R"(ok:{"files":[{"path":"README.md","added":1,"removed":0,"kind":"changed"},)"
            R"({"path":"novo arquivo.txt","added":null,"removed":null,"kind":"new"}],"failed":null})");
  // Sees only the file written in proj, not the edits in the worktree of the same repository.
  EXPECT_EQ(h.task("task_changes", "inp"),
            R"(ok:{"files":[{"path":"in-project.txt","added":null,"removed":null,"kind":"new"}],"failed":null})");
  EXPECT_EQ(h.task("task_changes", "nope"), "err:tarefa não encontrada");
  EXPECT_EQ(h.task("task_changes", "d"), "err:tarefa ainda não começou");
  EXPECT_EQ(h.task("task_changes", "orphan"), "err:projeto não encontrado");
  EXPECT_EQ(h.task("task_diff", "d"), "err:tarefa ainda não começou");

  // The text ends with the line added to README.md, so the untracked file puts nothing after it;
  // its content is fetched with task_new_file.
  std::string diff = h.task("task_diff", "t");
  EXPECT_TRUE(diff.starts_with(R"(ok:"diff --git a/README.md b/README.md\n)")) << diff;
  EXPECT_TRUE(diff.ends_with(R"( base\n+more\n")")) << diff;

  // The record stays in the state while its folder is gone, which gives a message naming the path
  // instead of a raw git error.
  fs::remove_all(f.wt);
  EXPECT_EQ(h.task("task_changes", "t"), "err:a pasta desta tarefa não existe mais (" + f.wt.string() +
                                             "). Apague a tarefa para tirá-la da lista");
}

// A plain folder holding api and web, with a task folder holding its own
// api and web repositories.
struct SubRepoFixture {
  // First again, since both paths below depend on it.
  TempDir t;
  fs::path proj = t / "proj", wt = t / "task";
  AppState state;

  SubRepoFixture() {
    // Each repository gets its own worktree, so the task folder is a plain folder holding task/api
    // and task/web.
    for (const char* d : {"api", "web"}) {
      make_repo(proj / d);
      sh_in(proj / d, "git worktree add -q -b zenta/t " + sh_quote((wt / d).string()) + " main");
    }
    Project p = project("p", proj, false);
    p.repos = {{"api", "main"}, {"web", "main"}};
    state.projects.push_back(p);
    Task tk = task("t", "p", wt);
    tk.repos = p.repos;
    state.tasks.push_back(tk);
    // Its repos list stays empty, unlike that of task t, so the commands must take the list from
    // the project.
    Task inp = task("inp", "p", proj);
    inp.in_project = true;
    state.tasks.push_back(inp);
    // Has no repositories at all and its folder is never created. Its task still gets an empty
    // answer rather than an error, as there is nothing to ask.
    Project plain = project("plain", t / "plain", false);
    state.projects.push_back(plain);
    state.tasks.push_back(task("pt", "plain", t / "plain"));
  }
};

TEST(TaskChanges, SubRepositories) {
  SubRepoFixture f;
  Harness h(clone_app_state(f.state));
  EXPECT_EQ(h.task("task_changes", "t"), R"(ok:{"files":[],"failed":null})");
  EXPECT_EQ(h.task("task_diff", "t"), ok_text(""));
  EXPECT_EQ(h.task("task_changes", "pt"), R"(ok:{"files":[],"failed":null})");
  EXPECT_EQ(h.task("task_diff", "pt"), ok_text(""));

  // The edits go to different places, api of the task and web of the project, so a lookup in the
  // wrong root would show up in either reply.
  sh_in(f.wt / "api", "echo x >> README.md && echo n > new.txt");
  sh_in(f.proj / "web", "echo y >> README.md");
  EXPECT_EQ(h.task("task_changes", "t"),
            R"(ok:{"files":[{"path":"README.md","added":1,"removed":0,"kind":"changed","repo":"api"},)"
            R"({"path":"new.txt","added":null,"removed":null,"kind":"new","repo":"api"}],"failed":null})");
  // An in-project task of a plain folder works in the project's own repositories.
  EXPECT_EQ(h.task("task_changes", "inp"),
            R"(ok:{"files":[{"path":"README.md","added":1,"removed":0,"kind":"changed","repo":"web"}],"failed":null})");

  // Only one of two repositories is lost. The files of api are still listed and the trouble with
  // web goes into failed, with the repository name in front.
  fs::remove_all(f.wt / "web");
  std::string web_gone =
      "a pasta desta tarefa não existe mais (" + (f.wt / "web").string() + "). Apague a tarefa para tirá-la da lista";
  EXPECT_EQ(h.task("task_changes", "t"),
            R"(ok:{"files":[{"path":"README.md","added":1,"removed":0,"kind":"changed","repo":"api"},)"
            R"({"path":"new.txt","added":null,"removed":null,"kind":"new","repo":"api"}],"failed":)" +
                json_text("web: " + web_gone) + "}");
  std::string diff = h.task("task_diff", "t");
  EXPECT_TRUE(diff.starts_with(R"(ok:"diff --git a/api/README.md b/api/README.md\n)")) << diff;
  // substr(1) drops the opening quote of the JSON text, because this is the tail of a longer
  // string; the closing quote stays and pins the end. The notice about web follows the diff of api
  // after a blank line.
  EXPECT_TRUE(diff.ends_with(json_text("+x\n\n\u2026 web: " + web_gone + "\n").substr(1))) << diff;

  // With no repository left to answer, the whole call fails. The message is that of api, the first
  // in the list, without a name in front.
  fs::remove_all(f.wt / "api");
  std::string api_gone =
      "a pasta desta tarefa não existe mais (" + (f.wt / "api").string() + "). Apague a tarefa para tirá-la da lista";
  EXPECT_EQ(h.task("task_changes", "t"), "err:" + api_gone);
  EXPECT_EQ(h.task("task_diff", "t"), "err:" + api_gone);
}

TEST(TaskNewFile, PathsAndRepositories) {
  SubRepoFixture f;
  testkit::write_file(f.wt / "api/x.txt", "hello\n");
  testkit::write_file(f.wt / "a/b", "ab\n");
  Harness h(clone_app_state(f.state));
  // Refused by form, before any reading: /etc/hosts would otherwise be readable. A leading ./ is
  // refused too, while the inner one in a/./b below is accepted and kept as written in the
  // headers.
  for (const char* bad : {"../x", "/etc/hosts", "./x", "a/../b"}) EXPECT_EQ(h.new_file("t", bad), "err:arquivo inválido");
  EXPECT_EQ(h.new_file("t", "a/./b"),
            ok_text("diff --git a/a/./b b/a/./b\nnew file\n--- /dev/null\n+++ b/a/./b\n+ab\n"));
  EXPECT_EQ(h.new_file("t", ""), ok_text("diff --git a/ b/\nnew file\n"));
  // The file is read from api/x.txt under the task folder, and the headers carry the api/ prefix
  // just as the joined diff does.
  EXPECT_EQ(h.new_file("t", "x.txt", "api"),
            ok_text("diff --git a/api/x.txt b/api/x.txt\nnew file\n--- /dev/null\n+++ b/api/x.txt\n+hello\n"));
  // The name must be in the task's repository list, so pt, which has none, gets the same answer
  // even for api.
  EXPECT_EQ(h.new_file("t", "x.txt", "nope"), "err:repositório não encontrado");
  EXPECT_EQ(h.new_file("pt", "x.txt", "api"), "err:repositório não encontrado");
  EXPECT_EQ(h.new_file("t", "missing.txt"), "err:No such file or directory (os error 2)");
  // This fixture has no task d, so the answer is the one for an unknown id, not the one for a
  // draft.
  EXPECT_EQ(h.new_file("d", "x"), "err:tarefa não encontrada");
}

TEST(Branches, ListAndCurrent) {
  TempDir t;
  make_repo(t / "p");
  // Commit times have whole seconds, so the pause makes newer strictly later than main and older,
  // which share a commit. Detaching HEAD at the end adds a line to git's list that must not come
  // back as a branch.
  sh_in(t / "p", "git branch older && sleep 1 && git checkout -qb newer && echo n > n && git add n && "
              "git commit -qm n && git checkout -q --detach");
  AppState s;
  s.projects.push_back(project("p", t / "p"));
  s.projects.push_back(project("plain", t / "plain"));
  fs::create_directories(t / "plain");
  Harness h(std::move(s));
  EXPECT_EQ(h.project("list_branches", "p"), R"(ok:["newer","main","older"])");
  EXPECT_EQ(h.project("current_branch", "p"),
            "err:a pasta do projeto não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e "
            "tente de novo");
  sh_in(t / "p", "git checkout -q main");
  EXPECT_EQ(h.project("current_branch", "p"), ok_text("main"));

  // The folder exists but holds no repository, so git itself fails and the reply quotes the
  // command and its error text.
  std::string not_repo = h.project("list_branches", "plain");
  EXPECT_TRUE(not_repo.starts_with(
      "err:git branch --sort=-committerdate --format=%(refname:short) failed: fatal: not a git repository"))
      << not_repo;
  for (const char* cmd : {"list_branches", "current_branch", "project_refresh_git"})
    EXPECT_EQ(h.project(cmd, "nope"), "err:projeto não encontrado") << cmd;
}

// Spaces and a carriage return around a name are trimmed, so Windows line ends do no harm.
TEST(BranchLines, DropsBlanksAndDetachedLine) {
  EXPECT_EQ(branch_lines("  main \n(HEAD detached at 1234)\n\nzenta/x\r\n"),
            (std::vector<std::string>{"main", "zenta/x"}));
}

// Returns a copy, so the lock is released before the caller compares or calls another command. An
// unknown id gives a default Project.
Project stored_project(Harness& h, const std::string& id) {
  auto s = h.app->state.lock();
  for (const Project& p : s->projects)
    if (p.id == id) return p;
  return {};
}

// The text on disk, where stored_project gives what the App holds in memory.
std::string saved_file(Harness& h) { return testkit::read_file(h.tmp / "data/state.json"); }

TEST(ProjectRefresh, PlainFolderBecomesARepository) {
  TempDir t;
  fs::path folder = t / "Plain Folder";
  fs::create_directories(folder);
  AppState s;
  Project p = project("plain-convert", folder, false);
  p.base_branch = "";
  s.projects.push_back(p);
  s.projects.push_back(project("already", t / "x"));
  Task here = task("here", "plain-convert", folder);
  // Lives outside the project folder, so the conversion must leave it as it is.
  Task own = task("own", "plain-convert", t / "elsewhere");
  Task draft = task("draft", "plain-convert", folder);
  draft.draft = Draft{};
  s.tasks = {here, own, draft};
  Harness h(std::move(s));

  EXPECT_EQ(h.project("project_refresh_git", "already"), "ok:null");
  // A repository without a commit is not converted; the sub-repository scan finds nothing new.
  sh_in(folder, "git init -q");
  EXPECT_EQ(h.project("project_refresh_git", "plain-convert"), "ok:null");
  EXPECT_FALSE(stored_project(h, "plain-convert").git);

  sh_in(folder, "echo a > a && git add a && git commit -qm a");
  // Taken before the call, so that apart from the two fields set below everything must stay equal.
  Project want = stored_project(h, "plain-convert");
  want.git = true;
  want.base_branch = "main";
  // Of the three tasks just this one changes: it has started and its worktree is the project
  // folder. The draft has the same folder but is skipped, and the reply lists changed tasks only.
  Task want_here = here;
  want_here.in_project = true;
  want_here.branch = "main";
  std::string reply;
  {
    std::string body;
    json::Writer w(body);
    w.begin_object();
    w.key("project");
    write_project(w, want);
    write_tasks_field(w, {want_here});
    w.end_object();
    reply = body;
  }
  // Follows a refresh that gave null moments ago, so turning into a repository is not held back by
  // the 20 second wait on scans.
  EXPECT_EQ(h.project("project_refresh_git", "plain-convert"), "ok:" + reply);
  EXPECT_EQ(stored_project(h, "plain-convert"), want);
  auto saved = parse_app_state(saved_file(h));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->projects[0], want);
  EXPECT_EQ(saved->tasks, (std::vector<Task>{want_here, own, draft}));
}

TEST(ProjectRefresh, FailedSaveIsReportedAndChangesNothing) {
  TempDir t;
  fs::path folder = t / "repo";
  make_repo(folder);
  AppState s;
  s.projects.push_back(project("plain-save-fails", folder, false));
  Harness h(std::move(s));
  // Puts a plain file where the folder is needed, so data/state.json cannot be created beneath it
  // and the save must fail.
  testkit::write_file(h.tmp / "data", "a file where the data folder should be");
  std::string r = h.project("project_refresh_git", "plain-save-fails");
  EXPECT_TRUE(r.starts_with("err:")) << r;
  // Memory has to agree with the disk: after a failed save the project is still plain.
  EXPECT_FALSE(stored_project(h, "plain-save-fails").git);
}

TEST(ProjectRefresh, FolderInsideALargerRepositoryStaysPlain) {
  TempDir t;
  make_repo(t / "outer");
  // Git searches parent folders and would find outer from here, so a successful git call is not
  // proof that the folder is a repository of its own.
  fs::create_directories(t / "outer/inner");
  AppState s;
  s.projects.push_back(project("inner-plain", t / "outer/inner", false));
  Harness h(std::move(s));
  EXPECT_EQ(h.project("project_refresh_git", "inner-plain"), "ok:null");
  EXPECT_FALSE(stored_project(h, "inner-plain").git);
}

TEST(ProjectRefresh, SubRepositoriesAreRescanned) {
  TempDir t;
  fs::path folder = t / "multi";
  make_repo(folder / "a");
  sh_in(folder / "a", "git checkout -qb feature");
  make_repo(folder / "c");
  // b is no longer listed (detached), but still holds .git.
  make_repo(folder / "b");
  sh_in(folder / "b", "git checkout -q --detach");
  AppState s;
  Project p = project("multi-scan", folder, false);
  p.repos = {{"a", "main"}, {"b", "develop"}};
  s.projects.push_back(p);
  Harness h(std::move(s));

  Project want = p;
  // The stored base main of a is kept although it is now on feature, b keeps develop, and the new
  // c takes the branch it is on.
  want.repos = {{"a", "main"}, {"b", "develop"}, {"c", "main"}};
  EXPECT_EQ(h.project("project_refresh_git", "multi-scan"), "ok:{\"project\":" + write_project(want) + ",\"tasks\":[]}");
  EXPECT_EQ(stored_project(h, "multi-scan"), want);
  EXPECT_EQ(parse_app_state(saved_file(h))->projects[0], want);
  // A second refresh within 20 seconds scans nothing.
  make_repo(folder / "d");
  // The folder d would be news, so null shows that no scan took place.
  EXPECT_EQ(h.project("project_refresh_git", "multi-scan"), "ok:null");
}

TEST(ProjectRefresh, UnsortedStoredListIsSavedSorted) {
  TempDir t;
  fs::path folder = t / "multi";
  make_repo(folder / "Zed");
  make_repo(folder / "alpha");
  AppState s;
  Project p = project("multi-sort", folder, false);
  // Byte order would put Zed before alpha, as capitals come first. The expected order ignores
  // case, and a change of order alone is enough to save and reply.
  p.repos = {{"Zed", "main"}, {"alpha", "main"}};
  s.projects.push_back(p);
  Harness h(std::move(s));
  Project want = p;
  want.repos = {{"alpha", "main"}, {"Zed", "main"}};
  EXPECT_EQ(h.project("project_refresh_git", "multi-sort"), "ok:{\"project\":" + write_project(want) + ",\"tasks\":[]}");
  // Unlisted folders give null.
  AppState gone;
  gone.projects.push_back(project("multi-gone", t / "missing", false));
  Harness h2(std::move(gone));
  EXPECT_EQ(h2.project("project_refresh_git", "multi-gone"), "ok:null");
}

// Times are passed in, so the limits are tested without waiting.
TEST(ProjectRefresh, ThrottlePerProject) {
  RefreshThrottle th;
  auto t0 = RefreshThrottle::Clock::now();
  using std::chrono::milliseconds;
  EXPECT_TRUE(th.begin("p", t0));
  EXPECT_FALSE(th.begin("p", t0 + std::chrono::seconds(5)));
  // Each project has its own window, so q may start while p is held back.
  EXPECT_TRUE(th.begin("q", t0 + std::chrono::seconds(5)));
  EXPECT_FALSE(th.begin("p", t0 + milliseconds(19999)));
  // Allowed exactly 20 seconds after the first start, and 1 ms after a refusal, so refused calls
  // do not extend the window.
  EXPECT_TRUE(th.begin("p", t0 + std::chrono::seconds(20)));
  // Only 19 seconds after the start at 20, so the window counts from the last accepted call.
  EXPECT_FALSE(th.begin("p", t0 + std::chrono::seconds(39)));
}

// The third argument names folders that still hold a repository though the scan did not list them.
// With b in it, b survives with its base develop; without it, b is dropped.
TEST(ProjectRefresh, MergeKeepsKnownBases) {
  std::vector<SubRepo> known{{"a", "main"}, {"b", "develop"}};
  std::vector<FoundRepo> found{{"a", "feature"}, {"c", "main"}};
  EXPECT_EQ(merge_sub_repos(known, found, {"b"}),
            (std::vector<SubRepo>{{"a", "main"}, {"b", "develop"}, {"c", "main"}}));
  EXPECT_EQ(merge_sub_repos(known, found, {}), (std::vector<SubRepo>{{"a", "main"}, {"c", "main"}}));
}

// Slash direction, letter case and a trailing slash make no difference, for Linux paths as well,
// but a parent folder is not a match.
TEST(ProjectRefresh, SameFolder) {
  EXPECT_TRUE(same_folder("C:/Work/App/", "c:\\work\\app"));
  EXPECT_TRUE(same_folder("/home/u/Ação", "/home/u/ação/"));
  EXPECT_FALSE(same_folder("/home/u/app", "/home/u"));
}

// A WSL project served by the stand-in git helper, which echoes each request
// ("<verb>|<args>") and here answers every one 1.5 s late.
struct WslFixture {
  // Comes before helper, whose log path needs it. Tests also declare the fixture before the
  // Harness, so the App is gone before this folder is.
  TempDir t;
  std::string distro;
  AppState state;

  std::shared_ptr<GitHelper> helper;

  // The late answer depends on mode: slow:1500 gives the 1.5 seconds, slow:800 a shorter delay,
  // and the first test passes no mode.
  explicit WslFixture(std::string name, std::string mode = "")
      : distro(std::move(name)), helper(gittest::fake_helper((t / "helper.log").string(), mode)) {
    Project p;
    p.id = "wp";
    p.name = "w";
    p.location = Location::wsl(distro, "/home/u/proj");
    p.base_branch = "main";
    state.projects.push_back(p);
    state.tasks.push_back(task("a", "wp", "/home/u/zenta/a"));
    state.tasks.push_back(task("b", "wp", "/home/u/zenta/b"));
    // Same distro and folder as wp, but plain with two repositories, so both kinds of project go
    // through one helper.
    Project subs = p;
    subs.id = "ws";
    subs.git = false;
    subs.repos = {{"api", "main"}, {"web", "main"}};
    state.projects.push_back(subs);
    Task st = task("s", "ws", "/home/u/zenta/s");
    st.repos = subs.repos;
    state.tasks.push_back(st);
  }
  // The App's registry serves its git calls.
  void serve(App& app) const { app.git_helpers.put(distro, helper); }
  // The file may not exist until the helper writes to it, which counts as an empty log.
  std::string log() {
    std::error_code ec;
    return fs::exists(t / "helper.log", ec) ? testkit::read_file(t / "helper.log") : "";
  }
  // Looks up to 300 times with 10 ms between, so about 3 seconds. Tests use it to be sure that a
  // request has reached the helper before they take the next step.
  bool logged(const std::string& text) {
    for (int i = 0; i < 300; i++, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
      if (log().find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(WslCommands, AnswersThroughTheHelper) {
  WslFixture f("FakeCmdAnswers");
  Harness h(clone_app_state(f.state));
  f.serve(*h.app);
  EXPECT_EQ(h.project("list_branches", "wp"), R"(ok:["branches|/home/u/proj"])");
  EXPECT_EQ(h.project("current_branch", "wp"), ok_text("current-branch|/home/u/proj"));
  EXPECT_EQ(h.task("task_changes", "a"), R"(ok:{"files":[],"failed":null})");
  // The echoed arguments are folder, base and path prefix. The prefix is blank for a whole
  // repository and api/ or web/ for the parts of task s, whose diffs are joined in list order.
  EXPECT_EQ(h.task("task_diff", "a"), ok_text("diff|/home/u/zenta/a|main|\n"));
  EXPECT_EQ(h.task("task_diff", "s"),
            ok_text("diff|/home/u/zenta/s/api|main|api/\ndiff|/home/u/zenta/s/web|main|web/\n"));
  // Each sub-repository is asked in its own folder.
  EXPECT_TRUE(f.logged("changes /home/u/zenta/a main"));
  // The reply is ignored; what counts is that the log names both folders, in either order.
  h.task("task_changes", "s");
  std::string l = f.log();
  size_t api = l.find("changes /home/u/zenta/s/api main"), web = l.find("changes /home/u/zenta/s/web main");
  EXPECT_NE(api, std::string::npos) << l;
  EXPECT_NE(web, std::string::npos) << l;
}

TEST(WslCommands, SameTaskSharesItsQuery) {
  WslFixture f("FakeCmdShare", "slow:800");
  Harness h(clone_app_state(f.state));
  f.serve(*h.app);
  // The future is declared after h, so if an ASSERT leaves the test early, its destructor waits
  // for the call to finish while h still exists.
  auto first = std::async(std::launch::async, [&] { return h.task("task_changes", "a"); });
  // Without this wait the second call could arrive first, and the test would no longer show a call
  // joining one that is under way.
  ASSERT_TRUE(f.logged("changes /home/u/zenta/a main"));
  std::string second = h.task("task_changes", "a");
  EXPECT_EQ(first.get(), R"(ok:{"files":[],"failed":null})");
  EXPECT_EQ(second, R"(ok:{"files":[],"failed":null})");
  // The helper was asked once: the second call waited on the same request.
  std::string l = f.log();
  // First and last match at the same position mean a single request; the wait above has already
  // shown that there is one.
  EXPECT_EQ(l.find("changes /home/u/zenta/a"), l.rfind("changes /home/u/zenta/a")) << l;
}

TEST(WslCommands, AnotherTaskCancelsTheWaitingOne) {
  WslFixture f("FakeCmdCancel", "slow:1500");
  Harness h(clone_app_state(f.state));
  f.serve(*h.app);
  auto first = std::async(std::launch::async, [&] { return h.task("task_changes", "a"); });
  ASSERT_TRUE(f.logged("changes /home/u/zenta/a main"));
  // The diff slot is another slot: its query does not cancel the changes.
  auto diff = std::async(std::launch::async, [&] { return h.task("task_diff", "a"); });
  ASSERT_TRUE(f.logged("diff /home/u/zenta/a main"));
  // Runs while the query for a is still unanswered. It takes over the slot for changes, so the
  // first call ends with the cancelled error, while the diff of a, also waiting, gets its full
  // answer.
  std::string second = h.task("task_changes", "b");
  EXPECT_EQ(first.get(), "err:consulta cancelada");
  EXPECT_EQ(second, R"(ok:{"files":[],"failed":null})");
  EXPECT_EQ(diff.get(), ok_text("diff|/home/u/zenta/a|main|\n"));
}

}  // namespace
}  // namespace zenta::app
