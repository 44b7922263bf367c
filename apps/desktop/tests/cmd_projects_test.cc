/*
 * Runs the project and settings commands against real folders and git repositories, then checks
 * the reply, the state in memory and the state saved on disk. The add tests show how a path
 * becomes a project: it is made absolute, must be an existing folder, and is then taken as a git
 * project, as a folder of sub-repositories, or as NOT_GIT unless a mode says how to go on. The
 * removal and settings tests check that dependent data goes along with its owner and that a failed
 * save changes nothing in memory.
 */
#include "apps/desktop/lib/cmd_projects.h"

#include <gtest/gtest.h>

#include "apps/desktop/lib/cmd_settings.h"
#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {
namespace {

using testing_tasks::TaskHarness;
namespace fs = std::filesystem;

class ProjectCommands : public TaskHarness {
 protected:
  // Leaves the mode key out altogether when mode is empty, which is how a first attempt without a
  // chosen mode looks to the command.
  std::string add(const fs::path& path, std::string mode = "") {
    std::string args = R"({"path":)" + quoted(path.string());
    if (!mode.empty()) args += R"(,"mode":)" + quoted(mode);
    return call("add_project", args + "}");
  }
  // For adds that should succeed: strips the three characters of ok: and parses the rest. On an
  // error it records a failure and returns an empty object, so lookups of keys in it find nothing.
  json::Value added(const fs::path& path, std::string mode = "") {
    std::string r = add(path, mode);
    EXPECT_TRUE(r.starts_with("ok:")) << path << " " << mode << " -> " << r;
    auto v = json::parse(r.starts_with("ok:") ? r.substr(3) : "{}");
    return v.ok() ? std::move(v).value() : json::Value{};
  }
  static std::string path_of(const json::Value& p) { return text_of(*p.find("location"), "path"); }
};

TEST_F(ProjectCommands, GitRepositories) {
  fs::path repo = make_repo(tmp / "work" / "My Shop");
  fs::create_directories(repo / "src" / "deep");
  // A sub-folder names its repository's top-level folder.
  json::Value p = added(repo / "src" / "deep");
  EXPECT_EQ(path_of(p), repo.string());
  EXPECT_EQ(text_of(p, "name"), "My Shop");
  EXPECT_EQ(text_of(p, "base_branch"), "main");
  EXPECT_TRUE(p.find("git")->boolean);
  EXPECT_EQ(p.find("board")->find("columns")->items.size(), 5u);
  EXPECT_EQ(saved().projects.size(), 1u);
  // Comparing the written JSON covers the whole project record, so a field that reached memory but
  // not the file would show up.
  EXPECT_EQ(write_project(saved().projects[0]), write_project(state().projects[0]));

  EXPECT_EQ(add(repo), "err:esse projeto já está na lista");
  // Trailing slashes are dropped before the comparison, so a differently typed path does not get
  // the same folder in twice.
  EXPECT_EQ(add(repo.string() + "///"), "err:esse projeto já está na lista");
  // "plain" on a repository with commits is still a git project.
  EXPECT_EQ(add(repo, "plain"), "err:esse projeto já está na lista");

  fs::path other = make_repo(tmp / "other");
  // Detaching leaves HEAD on a commit but on no branch, and the rename removes the name main, so
  // there is no usual branch to fall back on either.
  sh("cd '" + other.string() + "' && git checkout -q --detach && git branch -q -m main trunk");
  EXPECT_EQ(add(other),
            "err:este repositório não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e "
            "adicione de novo");
}

TEST_F(ProjectCommands, FoldersThatAreNotRepositories) {
  EXPECT_EQ(add(tmp / "missing"), "err:pasta não encontrada");
  testkit::write_file(tmp / "file.txt", "x");
  EXPECT_EQ(add(tmp / "file.txt"), "err:pasta não encontrada");

  // Never committed: not a git project.
  fs::path fresh = tmp / "fresh";
  sh("git init -q '" + fresh.string() + "' && echo x > '" + fresh.string() + "/a.txt'");
  EXPECT_EQ(add(fresh), "err:NOT_GIT");
  // An unknown mode counts as no mode, not as permission to go on.
  EXPECT_EQ(add(fresh, "other"), "err:NOT_GIT");
  json::Value p = added(fresh, "init");
  EXPECT_TRUE(p.find("git")->boolean);
  EXPECT_EQ(text_of(p, "base_branch"), "main");
  // HEAD resolves only once a commit exists, so exit code 0 proves that init made the first commit
  // and did not stop after git init.
  EXPECT_EQ(testkit::run_sh("git -C '" + fresh.string() + "' rev-parse -q --verify HEAD >/dev/null"), 0);

  fs::path plain = tmp / "notes";
  fs::create_directories(plain);
  EXPECT_EQ(add(plain), "err:NOT_GIT");
  p = added(plain, "plain");
  EXPECT_FALSE(p.find("git")->boolean);
  EXPECT_EQ(text_of(p, "base_branch"), "");
  // A plain folder without sub-repositories has no repos key at all, rather than an empty list.
  EXPECT_EQ(p.find("repos"), nullptr);

  // Sub-repositories: direct sub-folders on a branch, sorted.
  fs::path mono = tmp / "mono";
  make_repo(mono / "Web");
  make_repo(mono / "api");
  // Two levels down, so it is not a direct sub-folder and must not be listed.
  make_repo(mono / "nested" / "deeper");
  p = added(mono);
  EXPECT_FALSE(p.find("git")->boolean);
  const auto& repos = p.find("repos")->items;
  ASSERT_EQ(repos.size(), 2u);
  // The order ignores case: by bytes, Web (W is 0x57) would come before api (a is 0x61).
  EXPECT_EQ(text_of(repos[0], "dir"), "api");
  EXPECT_EQ(text_of(repos[1], "dir"), "Web");
  EXPECT_EQ(text_of(repos[1], "base_branch"), "main");
}

TEST_F(ProjectCommands, InitWhoseFirstCommitFails) {
  // Without a name and e-mail, and not allowed to guess them, git refuses.
  testkit::write_file(tmp / "gitconfig", "[user]\n\tuseConfigOnly = true\n[init]\n\tdefaultBranch = main\n");
  // These variables would give git an identity in spite of the configuration, so they are cleared
  // for the length of the test.
  testkit::ScopedEnv e1("GIT_AUTHOR_NAME", std::nullopt), e2("GIT_AUTHOR_EMAIL", std::nullopt),
      e3("GIT_COMMITTER_NAME", std::nullopt), e4("GIT_COMMITTER_EMAIL", std::nullopt), e5("EMAIL", std::nullopt);
  fs::path dir = tmp / "newrepo";
  fs::create_directories(dir);
  std::string r = add(dir, "init");
  EXPECT_TRUE(r.starts_with("err:o repositório foi criado, mas o primeiro commit falhou.")) << r;
  // The failure is partial: the new repository stays on disk, but no project is added.
  EXPECT_TRUE(fs::exists(dir / ".git"));
  EXPECT_TRUE(state().projects.empty());
}

TEST_F(ProjectCommands, PathsFromTheHomeFolderAndTheRoot) {
  make_repo(home / "code");
  json::Value p = added("~/code");
  EXPECT_EQ(path_of(p), (home / "code").string());
  // Nothing typed is refused, not taken as the root.
  EXPECT_EQ(add("  ", "plain"), "err:informe a pasta do projeto");
  EXPECT_EQ(saved().projects.size(), 1u);
  json::Value root = added("/", "plain");
  EXPECT_EQ(path_of(root), "/");
  // The root has no last path component to take a name from, so the name is empty and the add
  // still succeeds.
  EXPECT_EQ(text_of(root, "name"), "");
}

TEST_F(ProjectCommands, RelativePathsAreMadeAbsoluteFirst) {
  fs::path cwd = fs::current_path();
  struct Case {
    std::string typed, want;
  } cases[] = {
      {".", cwd.string()},
      {"./sub/../x/", (cwd / "x").string()},
      {"sub", (cwd / "sub").string()},
      {"~foo", (cwd / "~foo").string()},  // only "~" and "~/" name the home folder
      {"~", home.string()},
      {" /srv/app// ", "/srv/app"},
  };
  for (const Case& c : cases) {
    auto got = project_path_from(c.typed);
    ASSERT_TRUE(got) << c.typed << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.typed;
  }
  // Stored absolute: a later run started elsewhere finds the same folder.
  fs::path repo = make_repo(tmp / "rel");
  // The working directory belongs to the whole process, so it is changed just for the add and put
  // back before the checks. Meanwhile "rel" means the rel folder inside tmp.
  fs::current_path(tmp.path());
  json::Value p = added("rel", "plain");
  fs::current_path(cwd);
  EXPECT_EQ(path_of(p), repo.string());
  EXPECT_EQ(saved().projects.back().location.path, repo.string());
}

TEST_F(ProjectCommands, RemovingAProjectTakesItsTasksAndTheirLinks) {
  AppState s;
  for (const char* id : {"p1", "p2"}) {
    Project p;
    p.id = id;
    p.name = id;
    p.location = Location::local(std::string("/x/") + id);
    s.projects.push_back(p);
  }
  auto task = [](std::string id, std::string project) {
    Task t;
    t.id = std::move(id);
    t.project_id = std::move(project);
    return t;
  };
  s.tasks = {task("a", "p1"), task("b", "p2"), task("c", "p1"), task("d", "p2")};
  // Once a and c go with p1, l1 and l3 each lose an end. l4 points at a task that does not exist
  // and is dropped too, which leaves l2, whose ends b and d both remain.
  s.links = {{"l1", "a", "b"}, {"l2", "b", "d"}, {"l3", "d", "c"}, {"l4", "b", "ghost"}};
  start_app(std::move(s));
  std::string folder_check = (tmp / "untouched").string();

  EXPECT_EQ(call("remove_project", R"({"projectId":"p1"})"), "ok:null");
  AppState after = saved();
  ASSERT_EQ(after.projects.size(), 1u);
  EXPECT_EQ(after.projects[0].id, "p2");
  ASSERT_EQ(after.tasks.size(), 2u);
  EXPECT_EQ(after.tasks[0].id, "b");
  EXPECT_EQ(after.tasks[1].id, "d");
  ASSERT_EQ(after.links.size(), 1u);
  EXPECT_EQ(after.links[0].id, "l2");
  // An unknown id removes nothing and still saves.
  EXPECT_EQ(call("remove_project", R"({"projectId":"nope"})"), "ok:null");
  EXPECT_EQ(saved().tasks.size(), 2u);
}

TEST_F(ProjectCommands, SavingSettings) {
  EXPECT_EQ(call("save_settings", R"({"settings":{"language":"en","term_font_size":15,"claude_usage":false}})"),
            "ok:null");
  AppState s = saved();
  EXPECT_EQ(s.settings.language, "en");
  EXPECT_EQ(s.settings.term_font_size, 15);
  EXPECT_FALSE(s.settings.claude_usage);
  EXPECT_FALSE(state().settings.claude_usage);
  // A key left out is its default, not the value in force.
  EXPECT_EQ(call("save_settings", R"({"settings":{"language":"en"}})"), "ok:null");
  EXPECT_EQ(saved().settings.term_font_size, 13);
  EXPECT_TRUE(state().settings.claude_usage);
  // A value of the wrong type is refused while the arguments are read; the message names the
  // argument and the command.
  std::string r = call("save_settings", R"({"settings":{"term_font_size":"big"}})");
  EXPECT_TRUE(r.starts_with("err:invalid args `settings` for command `save_settings`: ")) << r;

  // A failed save leaves the settings in memory as they were.
  fs::remove(data / "state.json");
  // A non-empty directory now stands where the state file belongs, so a file cannot replace it and
  // the save has to fail.
  fs::create_directories(data / "state.json" / "x");
  r = call("save_settings", R"({"settings":{"claude_usage":false,"ui_font":"Mono"}})");
  EXPECT_TRUE(r.starts_with("err:")) << r;
  // Still true from the save before; the failed call asked for false.
  EXPECT_TRUE(state().settings.claude_usage);
  EXPECT_EQ(state().settings.ui_font, "Inter");
}

}  // namespace
}  // namespace zenta::app
