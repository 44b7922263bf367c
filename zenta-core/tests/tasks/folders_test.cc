/*
 * Checks how a task gets its folders and loses them again, on real git repositories below a
 * temporary home. create_task_worktrees picks a free name, makes the branch and a worktree for a
 * git project or for each sub-repository, and copies small untracked files; after a failure,
 * nothing it made may remain. remove_task_folders takes the worktrees and the task's directory but
 * keeps the branches. Names and ports depend on the tasks already in the state, so the order of
 * creation matters in many of these tests.
 */
#include "zenta-core/tasks/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "tests/kit/kit.h"
#include "zenta-core/tasks/drafts.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/tests/tasks/repos.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using tasktest::Repos;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::write_file;

TEST_F(Repos, NamesTitlesAndFoldersOfGitTasks) {
  fs::path repo = make_repo(tmp / "src" / "shop");
  const Project& p = add_git_project(repo);
  std::string root = (home / "zenta" / "shop").string();
  // The title is cut to 60 characters and an ellipsis: "Refactor " is 9, which leaves room for 51
  // of the 80 x's. The branch takes just the first word.
  std::string long_prompt = "Refactor " + std::string(80, 'x') + " module";
  struct Case {
    std::string prompt;
    std::optional<std::string> branch;
    std::string title, branch_out, dir;
  } cases[] = {
      {"Fix the login page in the API\nDetails follow", {}, "Fix the login page in the API",
       "zenta/fix-login-page-api", "fix-login-page-api"},
      {"Ação Rápida!", {}, "Ação Rápida!", "zenta/acao-rapida", "acao-rapida"},
      // The same prompt again: the next free name.
      {"Ação rápida", {}, "Ação rápida", "zenta/acao-rapida-2", "acao-rapida-2"},
      // Nothing to name it by: the generic word, and the title follows the branch.
      {"   ", {}, "tarefa", "zenta/tarefa", "tarefa"},
      {"日本語", {}, "日本語", "zenta/tarefa-2", "tarefa-2"},
      {long_prompt, {}, "Refactor " + std::string(51, 'x') + "\u2026", "zenta/refactor", "refactor"},
      // A given branch names the folder by its slug and stays as typed.
      {"Add checkout", std::string("feature/Checkout-Flow"), "Add checkout", "feature/Checkout-Flow",
       "feature-checkout-flow"},
      {"", std::string("zenta/fix-login"), "fix-login", "zenta/fix-login", "fix-login"},
  };
  // The cases share one project and run in order. Each created task stays in the state and on
  // disk, so "acao-rapida-2" and "tarefa-2" come from the cases before them.
  for (const auto& c : cases) {
    auto t = create(p, input(c.prompt, c.branch));
    ASSERT_TRUE(t.ok()) << c.prompt << ": " << t.error();
    EXPECT_EQ(t->title, c.title) << c.prompt;
    EXPECT_EQ(t->branch, c.branch_out) << c.prompt;
    // The worktree is one level below the task's directory and bears the name of the project
    // folder.
    EXPECT_EQ(t->worktree, root + "/" + c.dir + "/shop") << c.prompt;
    EXPECT_TRUE(fs::exists(fs::path(t->worktree) / "README.md")) << c.prompt;
    EXPECT_TRUE(branch_there(repo, c.branch_out)) << c.prompt;
    EXPECT_FALSE(t->in_project);
    EXPECT_FALSE(t->draft);
    EXPECT_TRUE(t->own_session);
    EXPECT_EQ(t->column, "progress");
    EXPECT_EQ(t->agent, Agent::codex);
  }
  // Every task its own port, from 3100 up.
  for (size_t i = 0; i < state.tasks.size(); i++) EXPECT_EQ(state.tasks[i].port, 3100 + i);
}

TEST_F(Repos, GenericNameFollowsTheLanguage) {
  fs::path repo = make_repo(tmp / "shop");
  const Project& p = add_git_project(repo);
  // The last argument picks the English word "task" where the other tests get "tarefa".
  auto t = create(p, input(""), true);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->branch, "zenta/task");
  EXPECT_EQ(t->title, "task");
}

TEST_F(Repos, CandidatesInUseAreSkipped) {
  fs::path repo = make_repo(tmp / "shop");
  const Project& p = add_git_project(repo);
  // A folder left over from an old task, and a branch without a folder.
  fs::create_directories(home / "zenta" / "shop" / "login");
  sh("git -C '" + repo.string() + "' branch zenta/login-2");
  auto t = create(p, input("Login"));
  ASSERT_TRUE(t.ok()) << t.error();
  // "login" is used by the folder and "login-2" by the branch, so the third candidate is the first
  // free one.
  EXPECT_EQ(t->branch, "zenta/login-3");

  // A stored task's folder counts even when it is gone from disk.
  Task ghost;
  ghost.id = "ghost";
  ghost.worktree = (home / "zenta" / "shop" / "login-4").string();
  state.tasks.push_back(ghost);
  t = create(p, input("Login"));
  ASSERT_TRUE(t.ok()) << t.error();
  // "login-3" now belongs to the task made above and "login-4" to the ghost.
  EXPECT_EQ(t->branch, "zenta/login-5");
}

TEST_F(Repos, FiftyNamesInUse) {
  fs::path repo = make_repo(tmp / "shop");
  const Project& p = add_git_project(repo);
  // Fills the names x, x-2 and so on up to x-50 in the state alone, with no folder or branch
  // behind them. The fiftieth is the last candidate, so the search gives up with an error instead
  // of going on to x-51.
  for (int n = 1; n <= 50; n++) {
    Task t;
    t.id = "t" + std::to_string(n);
    t.worktree = (home / "zenta" / "shop" / (n == 1 ? std::string("x") : "x-" + std::to_string(n))).string();
    state.tasks.push_back(t);
  }
  auto t = create_task_worktrees(state, p, input("x"), false);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "já existem tarefas demais com esse nome neste projeto");
}

TEST_F(Repos, GivenBranchErrors) {
  fs::path repo = make_repo(tmp / "shop");
  const Project& p = add_git_project(repo);
  sh("git -C '" + repo.string() + "' branch taken");
  struct Case {
    std::string branch;
    bool existing;
    std::string error;
  } cases[] = {
      {"missing", true, "a branch missing não existe neste projeto"},
      {"taken", false,
       "já existe uma branch chamada taken. Escolha outro nome, ou use a opção de trabalhar numa branch que já "
       "existe"},
      // The project folder has main checked out.
      {"main", true,
       "a branch main já está aberta em outra pasta (talvez a principal). Troque a pasta principal de branch ou "
       "crie uma branch nova"},
      {"-D", false, "nome de branch inválido: -D"},
      {"bad name", false, "nome de branch inválido: bad name"},
      {"a..b", false, "nome de branch inválido: a..b"},
      {"x.lock", false, "nome de branch inválido: x.lock"},
      {"a//b", false, "nome de branch inválido: a//b"},
      {"new\nline", false, "nome de branch inválido: new?line"},
  };
  // Nothing is created in this loop, so the cases do not affect each other. The line break in the
  // last name is shown as "?", which keeps the error on one line.
  for (const auto& c : cases) {
    NewTask in = input("work", c.branch);
    in.existing_branch = c.existing;
    auto t = create_task_worktrees(state, p, in, false);
    ASSERT_FALSE(t.ok()) << c.branch;
    EXPECT_EQ(t.error(), c.error);
  }
  // Nothing was left behind by any of them.
  EXPECT_EQ(worktrees(repo), "1");
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "main"));
  // "d" is the slug that "-D" would give a folder.
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "d"));

  // An existing branch that is free works.
  NewTask in = input("work", std::string("taken"));
  in.existing_branch = true;
  auto t = create_task_worktrees(state, p, in, false);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->branch, "taken");
  // Undoing a creation deletes only a branch that the creation made, so one that was there before
  // must not count as new.
  EXPECT_FALSE(created_new_branch(*t, in));
}

TEST_F(Repos, BranchNames) {
  // Valid next to invalid: "a.b" passes but "a..b" does not, and "x@y" passes but "@" alone does
  // not.
  for (const char* ok : {"feature/x", "zenta/fix-login", "a.b", "v1.2", "ação", "x@y"})
    EXPECT_TRUE(check_branch_name(ok).ok()) << ok;
  // The rules hold for each part between slashes as well: "x.lock/y" and "a/.b" fail although the
  // whole name neither ends in .lock nor starts with a dot.
  for (const char* bad : {"", "-x", "HEAD", "@", "a b", "a~1", "a^", "a:b", "a?", "a*", "a[b", "a\\b", ".hidden",
                          "a/.b", "a/", "/a", "a.", "a@{1}", "x.lock/y", "tab\there"})
    EXPECT_FALSE(check_branch_name(bad).ok()) << bad;
}

TEST_F(Repos, FailedStartLeavesNothing) {
  fs::path repo = make_repo(tmp / "shop");
  // A reference into the state, so the base branch set below changes the stored project too.
  Project& p = add_git_project(repo);
  // The worktree is made, then its post-checkout hook fails the command.
  write_file(repo / ".git" / "hooks" / "post-checkout", "#!/bin/sh\nexit 1\n", 0755);
  // The hook's exit code becomes that of git worktree add. By then the folder and the branch
  // exist, so both have to be taken away again.
  auto t = create_task_worktrees(state, p, input("Broken start"), false);
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().find("git worktree add"), std::string::npos) << t.error();
  EXPECT_FALSE(branch_there(repo, "zenta/broken-start"));
  EXPECT_EQ(worktrees(repo), "1");
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "broken-start"));

  // A base branch that does not exist fails before anything is made.
  fs::remove(repo / ".git" / "hooks" / "post-checkout");
  p.base_branch = "nope";
  t = create_task_worktrees(state, p, input("Broken start"), false);
  ASSERT_FALSE(t.ok());
  EXPECT_FALSE(branch_there(repo, "zenta/broken-start"));
  EXPECT_FALSE(fs::exists(home / "zenta" / "shop" / "broken-start"));
  EXPECT_TRUE(state.tasks.empty());

  // Git would read a leading dash as an option, so the base gets the same name check as a branch
  // that the user types.
  p.base_branch = "-evil";
  t = create_task_worktrees(state, p, input("Broken start"), false);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "nome de branch inválido: -evil");
}

TEST_F(Repos, EnvFilesAreCopiedButNeverThroughLinks) {
  fs::path repo = make_repo(tmp / "shop");
  // main carries .env.local as a link to a file outside; the project folder
  // itself is on another branch where .env.local is the user's own secret.
  sh("cd '" + repo.string() + "' && ln -s ../leak .env.local && git add .env.local && git commit -q -m link && "
     "git checkout -q -b dev && git rm -q .env.local && git commit -q -m unlink && "
     "printf 'SECRET=1\\n' > .env.local && printf 'A=1\\n' > .env && printf 'x' > .envrc && "
     "printf 'no' > config.env && chmod 600 .env");
  Project& p = add_git_project(repo);
  auto t = create(p, input("Env"));
  ASSERT_TRUE(t.ok()) << t.error();
  fs::path wt = t->worktree;
  EXPECT_EQ(testkit::read_file(wt / ".env"), "A=1\n");
  // Files whose names begin with ".env" are copied, .envrc among them; config.env merely ends that
  // way.
  EXPECT_TRUE(fs::exists(wt / ".envrc"));
  EXPECT_FALSE(fs::exists(wt / "config.env"));
  // The copy keeps mode 600, so a file that only its owner could read does not open up to others.
  EXPECT_EQ(fs::status(wt / ".env").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Still the link from main: a name that is already in the worktree is left as it is.
  EXPECT_TRUE(fs::is_symlink(wt / ".env.local"));
  EXPECT_FALSE(fs::exists(tmp / "leak"));
}

TEST_F(Repos, InProjectTasks) {
  fs::path repo = make_repo(tmp / "shop");
  Project& p = add_git_project(repo);
  NewTask in = input("");
  in.in_project = true;
  in.install_deps = true;
  auto t = create_task_worktrees(state, p, in, false);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->branch, "main");
  // With no prompt, the title follows the branch that is checked out.
  EXPECT_EQ(t->title, "main");
  EXPECT_EQ(t->worktree, repo.string());
  EXPECT_TRUE(t->in_project);
  // Asked for above but turned off, as the task works in the user's own folder and not in a new
  // copy.
  EXPECT_FALSE(t->install_deps);
  EXPECT_EQ(worktrees(repo), "1");

  // A detached HEAD is on no branch, so there is none to record for the task.
  sh("cd '" + repo.string() + "' && git checkout -q --detach");
  t = create_task_worktrees(state, p, in, false);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(),
            "a pasta do projeto não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e tente "
            "de novo");

  // A plain folder always works in place, and must still be there.
  fs::create_directories(tmp / "plain");
  Project plain;
  plain.id = "plain";
  plain.name = "Plain";
  plain.git = false;
  plain.location = Location::local((tmp / "plain").string());
  in.in_project = false;
  t = create_task_worktrees(state, plain, in, false);
  ASSERT_TRUE(t.ok()) << t.error();
  // Set even though the request said false, since a folder without git cannot have a worktree.
  // Here install_deps stays as asked.
  EXPECT_TRUE(t->in_project);
  EXPECT_TRUE(t->install_deps);
  EXPECT_EQ(t->branch, "");
  fs::remove_all(tmp / "plain");
  // No worktree is made that could fail, so the missing folder has to be looked for.
  t = create_task_worktrees(state, plain, in, false);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "a pasta do projeto não existe mais (" + (tmp / "plain").string() + ")");
}

// A project whose folder is no repository but holds four of them, with loose files beside them.
class SubRepos : public Repos {
 protected:
  fs::path top = tmp / "mono";
  // Points into state.projects, so a test must not add another project while it uses this.
  Project* project = nullptr;

  void SetUp() override {
    Repos::SetUp();
    for (const char* d : {"api", "web", "worker", "zeta"}) make_repo(top / d);
    write_file(top / "compose.yml", "services: {}\n");
    write_file(top / ".tool-versions", "node 20\n");
    // Exactly 1 MiB, and the tests expect it to be left behind, so the size limit for copied files
    // does not include this value.
    write_file(top / "big.bin", std::string(1048576, 'b'));
    // Untracked, so it reaches the worktree only by being copied.
    write_file(top / "api" / ".env", "API=1\n");
    Project p;
    p.id = "mono-id";
    p.name = "Mono";
    p.git = false;
    p.location = Location::local(top.string());
    for (const char* d : {"api", "web", "worker", "zeta"}) p.repos.push_back(SubRepo{d, "main"});
    state.projects.push_back(p);
    project = &state.projects.back();
  }
};

TEST_F(SubRepos, OneWorktreePerRepository) {
  auto t = create(*project, input("Cross repo change"));
  ASSERT_TRUE(t.ok()) << t.error();
  fs::path folder = t->worktree;
  // The task's directory holds one folder named like the project's, and the repositories lie
  // inside it by their own names, as they do in the project.
  EXPECT_EQ(folder, home / "zenta" / "mono" / "cross-repo-change" / "mono");
  EXPECT_EQ(t->branch, "zenta/cross-repo-change");
  ASSERT_EQ(t->repos.size(), 4u);
  for (const char* d : {"api", "web", "worker", "zeta"}) {
    EXPECT_TRUE(fs::exists(folder / d / "README.md")) << d;
    EXPECT_TRUE(branch_there(top / d, "zenta/cross-repo-change")) << d;
  }
  EXPECT_EQ(testkit::read_file(folder / "api" / ".env"), "API=1\n");
  // These files belong to no repository, so no worktree brings them: they are copied from the top
  // folder.
  EXPECT_TRUE(fs::exists(folder / "compose.yml"));
  EXPECT_TRUE(fs::exists(folder / ".tool-versions"));
  EXPECT_FALSE(fs::exists(folder / "big.bin"));

  auto places = task_repo_places(*project, *t);
  // The places follow the order of the project's repositories, so index 1 is web. Each pairs the
  // task's copy with the original.
  ASSERT_EQ(places.size(), 4u);
  EXPECT_EQ(places[1].dir, "web");
  EXPECT_EQ(places[1].task_place.path, (folder / "web").string());
  EXPECT_EQ(places[1].project_place.path, (top / "web").string());

  // The branch already there in one repository refuses a given branch.
  sh("git -C '" + (top / "web").string() + "' branch shared");
  // One repository with that branch is enough to refuse the name for all four, and the error says
  // which one.
  auto again = create_task_worktrees(state, *project, input("x", std::string("shared")), false);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "já existe uma branch chamada shared em web. Escolha outro nome");

  // Removing takes every worktree and the task directory, and keeps branches.
  ASSERT_TRUE(remove_task_folders(*project, *t).ok());
  // The parent is the task's own directory, cross-repo-change, so no empty shell is left around
  // the worktrees.
  EXPECT_FALSE(fs::exists(folder.parent_path()));
  for (const char* d : {"api", "web", "worker", "zeta"}) {
    EXPECT_EQ(worktrees(top / d), "1") << d;
    EXPECT_TRUE(branch_there(top / d, "zenta/cross-repo-change")) << d;
  }
}

TEST_F(SubRepos, InTheProjectFolder) {
  NewTask in = input("Here");
  in.in_project = true;
  in.branch = "ignored";
  auto t = create_task_worktrees(state, *project, in, false);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->worktree, top.string());
  // The given branch is dropped: the task works on whatever each repository has checked out, so it
  // has no single branch to name.
  EXPECT_EQ(t->branch, "");
  EXPECT_TRUE(t->repos.empty());
  auto places = task_repo_places(*project, *t);
  ASSERT_EQ(places.size(), 4u);
  // In place, the copy and the original are the same folder.
  EXPECT_EQ(places[2].task_place, places[2].project_place);
  EXPECT_EQ(places[2].project_place.path, (top / "worker").string());
  EXPECT_FALSE(branch_there(top / "api", "ignored"));
  // A draft has no places.
  Task draft = *t;
  draft.draft = Draft{};
  EXPECT_TRUE(task_repo_places(*project, draft).empty());
}

TEST_F(SubRepos, ThirdOfFourFailing) {
  // Repositories are handled in order, so api and web are finished when worker fails. Both must be
  // undone, along with the worktree and branch half made in worker.
  write_file(top / "worker" / ".git" / "hooks" / "post-checkout", "#!/bin/sh\nexit 1\n", 0755);
  auto t = create_task_worktrees(state, *project, input("Partial"), false);
  ASSERT_FALSE(t.ok());
  // Only the start is compared, as the text after it comes from git.
  EXPECT_TRUE(t.error().starts_with("não deu para criar a cópia de worker: ")) << t.error();
  EXPECT_FALSE(fs::exists(home / "zenta" / "mono" / "partial"));
  for (const char* d : {"api", "web", "worker", "zeta"}) {
    EXPECT_EQ(worktrees(top / d), "1") << d;
    EXPECT_FALSE(branch_there(top / d, "zenta/partial")) << d;
  }
}

TEST_F(SubRepos, RemovalKeepsTheFolderWhenOneWorktreeStays) {
  auto t = create(*project, input("Locked"));
  ASSERT_TRUE(t.ok()) << t.error();
  fs::path folder = t->worktree;
  // A locked worktree needs a double force, so removing it fails.
  sh("git -C '" + (top / "web").string() + "' worktree lock '" + (folder / "web").string() + "'");
  auto r = remove_task_folders(*project, *t);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("web: ")) << r.error();
  EXPECT_TRUE(fs::exists(folder / "web" / "README.md"));
  // A failure in web does not stop the others: api comes before it and zeta after it, and both are
  // gone. The task's folder stays because web still has files in it.
  EXPECT_FALSE(fs::exists(folder / "api"));
  EXPECT_FALSE(fs::exists(folder / "zeta"));
}

TEST_F(Repos, RemovingGitTasks) {
  fs::path repo = make_repo(tmp / "shop");
  const Project& p = add_git_project(repo);
  auto t = create(p, input("Remove me"));
  ASSERT_TRUE(t.ok()) << t.error();
  fs::path dir = fs::path(t->worktree).parent_path();
  // Git refuses to remove a worktree with untracked files unless forced, so this shows that
  // removal forces it.
  write_file(fs::path(t->worktree) / "untracked.txt", "x");
  ASSERT_TRUE(remove_task_folders(p, *t).ok());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(branch_there(repo, "zenta/remove-me"));
  EXPECT_EQ(worktrees(repo), "1");

  // A worktree deleted by hand: git's records are pruned and it succeeds.
  auto u = create(p, input("Deleted by hand"));
  ASSERT_TRUE(u.ok()) << u.error();
  // Git still lists the worktree after its folder is gone, and that leftover record must not turn
  // the removal into an error.
  fs::remove_all(fs::path(u->worktree).parent_path());
  ASSERT_TRUE(remove_task_folders(p, *u).ok());
  EXPECT_EQ(worktrees(repo), "1");

  // Drafts and in-project tasks touch nothing.
  Task in_project = *t;
  // The worktree is now the user's own project folder, so removing it like any other would delete
  // the project.
  in_project.in_project = true;
  in_project.worktree = repo.string();
  EXPECT_TRUE(remove_task_folders(p, in_project).ok());
  EXPECT_TRUE(fs::exists(repo / "README.md"));
}

TEST_F(Repos, TaskDirGuard) {
  fs::path project = tmp / "work" / "app";
  fs::create_directories(project);
  write_file(project / "keep.txt", "x");
  // A directory is deleted only below a folder named "zenta" or "zenta-tasks". This path has
  // neither, so a wrong path in a task cannot wipe a project.
  remove_task_dir(Location::local(""), project.string());
  EXPECT_TRUE(fs::exists(project / "keep.txt"));
  for (const char* word : {"zenta", "zenta-tasks"}) {
    fs::path dir = tmp / word / "shop" / "task";
    write_file(dir / "f", "x");
    remove_task_dir(Location::local(""), dir.string());
    EXPECT_FALSE(fs::exists(dir)) << word;
    // Only the task's own level goes; the folder shared by the project's tasks stays.
    EXPECT_TRUE(fs::exists(dir.parent_path())) << word;
  }
}

// The same copies and removal inside a distribution run as sh scripts; the
// stand-in wsl.exe runs them here.
TEST_F(Repos, ScriptsForWslLocations) {
  ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
  fs::path src = tmp / "src", dst = tmp / "dst";
  write_file(src / ".env", "A=1\n");
  write_file(src / ".env.prod", "B=2\n");
  write_file(src / "notes.txt", "n");
  write_file(src / ".hidden", "h");
  write_file(src / "big.bin", std::string(1048576, 'b'));
  fs::create_directories(dst);
  // The link's target does not exist. A copy that followed the link would create "leak", which
  // makes a write through it visible.
  fs::create_symlink(tmp / "leak", dst / ".env.prod");
  Location wsl = Location::wsl("Ubuntu", src.string());
  // The location is the source and the second argument the target. This call takes the .env files
  // only; the next one takes every small file at the top, hidden ones too.
  copy_env_files(wsl, dst.string());
  EXPECT_EQ(testkit::read_file(dst / ".env"), "A=1\n");
  EXPECT_FALSE(fs::exists(tmp / "leak"));
  EXPECT_FALSE(fs::exists(dst / "notes.txt"));
  copy_small_top_files(wsl, dst.string());
  EXPECT_TRUE(fs::exists(dst / "notes.txt"));
  EXPECT_TRUE(fs::exists(dst / ".hidden"));
  EXPECT_FALSE(fs::exists(dst / "big.bin"));
  // Checked again because .env.prod is also a small top file, so the second copy meets the same
  // link.
  EXPECT_FALSE(fs::exists(tmp / "leak"));

  fs::path task_dir = tmp / "zenta" / "shop" / "task";
  write_file(task_dir / "x" / "f", "x");
  remove_task_dir(Location::wsl("Ubuntu", "/"), task_dir.string());
  EXPECT_FALSE(fs::exists(task_dir));
}

TEST(TaskPorts, LowestFreeAndTheLastWhenFull) {
  // One task for each port from 3100 to 3999, so none is free.
  std::vector<Task> tasks(900);
  for (size_t i = 0; i < tasks.size(); i++) {
    tasks[i].id = std::to_string(i);
    tasks[i].port = static_cast<uint16_t>(3100 + i);
  }
  // With no port free, the last one is given out although a task has it: there is no error to
  // handle.
  EXPECT_EQ(free_task_port(tasks), 3999);
  tasks[5].port = 0;
  EXPECT_EQ(free_task_port(tasks), 3105);
  // The named task's own port counts as free, but 3105 is lower than its 3107 and wins.
  EXPECT_EQ(free_task_port(tasks, "7"), 3105);
  tasks[5].port = 3105;
  // Now 3107 is the only port not held by another task, so task "7" gets its own back.
  EXPECT_EQ(free_task_port(tasks, "7"), 3107);
  // Port 0 means that a task has none, so it never counts as taken.
  EXPECT_FALSE(port_taken(tasks, 0, "x"));
  EXPECT_TRUE(port_taken(tasks, 3100, "x"));
  // A task does not clash with itself: "0" is the one holding 3100.
  EXPECT_FALSE(port_taken(tasks, 3100, "0"));
}

TEST(TaskColumns, WorkingAndNoteColumns) {
  auto cols = default_columns();
  EXPECT_EQ(working_column_id(cols), "progress");
  EXPECT_EQ(note_column_id(cols), "backlog");
  std::vector<Column> plain = {Column{"a", "A", "#fff", {}}, Column{"b", "B", "#fff", {}}};
  // Without a column that has a rule, both lookups fall back to the first, and with no columns
  // they give an empty id.
  EXPECT_EQ(working_column_id(plain), "a");
  EXPECT_EQ(note_column_id(plain), "a");
  EXPECT_EQ(working_column_id({}), "");
  EXPECT_EQ(note_column_id({}), "");
}

}  // namespace
}  // namespace zenta
