#include "zenta-core/tasks/sync.h"

#include <gtest/gtest.h>

#include "zenta-core/tests/tasks/repos.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using tasktest::Repos;

// Commits `file` with `text` in the folder.
std::string commit(const fs::path& dir, const std::string& file, const std::string& text) {
  return "cd '" + dir.string() + "' && echo '" + text + "' > " + file + " && git add " + file +
         " && git commit -qm " + file;
}

class GitRepos : public Repos {
 protected:
  std::string git_out(const fs::path& dir, const std::string& args) {
    return out("git -C '" + dir.string() + "' " + args);
  }
  std::string head(const fs::path& dir) { return git_out(dir, "rev-parse HEAD"); }
};

// A single repository project (on main) with one started task.
class OneRepo : public GitRepos {
 protected:
  fs::path repo;
  Project project;
  Task task;
  fs::path wt;

  void SetUp() override {
    Repos::SetUp();
    repo = make_repo(tmp / "shop");
    project = add_git_project(repo);
    auto t = create(project, input("Fix checkout"));
    ASSERT_TRUE(t.ok()) << t.error();
    task = *t;
    wt = task.worktree;
  }
};

TEST_F(OneRepo, BringsTheBaseIn) {
  sh(commit(repo, "m.txt", "m"));
  auto r = bring_base_into_task(project, task);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, MergeOutcome::merged);
  EXPECT_TRUE(fs::exists(wt / "m.txt"));

  sh(commit(repo, "README.md", "main side") + " && " + commit(wt, "README.md", "task side"));
  std::string before = head(wt);
  EXPECT_EQ(*bring_base_into_task(project, task), MergeOutcome::conflict);
  EXPECT_EQ(head(wt), before);

  Task here = task;
  here.in_project = true;
  EXPECT_EQ(bring_base_into_task(project, here).error(), "esta tarefa trabalha direto na pasta do projeto");
  Project odd = project;
  odd.base_branch = "--output=" + (tmp / "trap").string();
  EXPECT_EQ(bring_base_into_task(odd, task).error(), "nome de branch inválido: " + odd.base_branch);
  EXPECT_FALSE(fs::exists(tmp / "trap"));
}

TEST_F(OneRepo, MergesTheTaskIntoTheProject) {
  sh(commit(wt, "t.txt", "t"));
  auto r = merge_task_into_project(project, task);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->find("Fast-forward"), std::string::npos) << *r;  // git's own summary
  EXPECT_EQ(head(repo), head(wt));

  Task here = task;
  here.in_project = true;
  EXPECT_EQ(merge_task_into_project(project, here).error(),
            "esta tarefa trabalha direto na pasta do projeto: as mudanças já estão lá");
}

// A folder without a repository of its own holding api, web and worker, each
// on main, and one started task with a worktree in each.
class SubRepoTask : public GitRepos {
 protected:
  fs::path top;
  Project project;
  Task task;
  fs::path wt;

  void SetUp() override {
    Repos::SetUp();
    top = tmp / "mono";
    for (const char* d : {"api", "web", "worker"}) make_repo(top / d);
    project.id = "mono-id";
    project.name = "Mono";
    project.git = false;
    project.location = Location::local(top.string());
    for (const char* d : {"api", "web", "worker"}) project.repos.push_back(SubRepo{d, "main"});
    state.projects.push_back(project);
    auto t = create(project, input("Cross change"));
    ASSERT_TRUE(t.ok()) << t.error();
    task = *t;
    wt = task.worktree;
  }
};

TEST_F(SubRepoTask, BaseIntoEverySubRepository) {
  // api merges, web conflicts, worker would lose an edit: conflict wins.
  sh(commit(top / "api", "a.txt", "a"));
  sh(commit(top / "web", "README.md", "main side") + " && " + commit(wt / "web", "README.md", "task side"));
  sh(commit(top / "worker", "README.md", "main side") + " && echo mine > '" + (wt / "worker/README.md").string() +
     "'");
  std::string web_before = head(wt / "web");
  auto r = bring_base_into_task(project, task);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, MergeOutcome::conflict);
  EXPECT_TRUE(fs::exists(wt / "api/a.txt"));  // the first stays merged
  EXPECT_EQ(head(wt / "web"), web_before);

  sh("cd '" + (wt / "web").string() + "' && git reset -q --hard HEAD~1");
  EXPECT_EQ(*bring_base_into_task(project, task), MergeOutcome::dirty);

  // A sub-repository that fails outright stops the loop and names those merged.
  sh(commit(top / "api", "b.txt", "b"));
  fs::remove_all(wt / "web");
  auto gone = bring_base_into_task(project, task);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "A base já entrou em api. web: a pasta desta tarefa não existe mais (" +
                              (wt / "web").string() + "). Apague a tarefa para tirá-la da lista");

  Task odd = task;
  odd.repos[0].base_branch = "-x";
  EXPECT_EQ(bring_base_into_task(project, odd).error(), "api: nome de branch inválido: -x");
}

TEST_F(SubRepoTask, MergesOnlyTheSubRepositoriesWithWork) {
  sh(commit(wt / "api", "a.txt", "a") + " && " + commit(wt / "worker", "w.txt", "w"));
  auto r = merge_task_into_project(project, task);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "api\nworker");
  EXPECT_EQ(head(top / "api"), head(wt / "api"));
  EXPECT_EQ(head(top / "worker"), head(wt / "worker"));
  EXPECT_EQ(git_out(top / "web", "rev-parse --abbrev-ref HEAD"), "main");
}

TEST_F(SubRepoTask, RefusalsBeforeAnyMerge) {
  EXPECT_EQ(merge_task_into_project(project, task).error(),
            "nenhum repositório tem commits desta tarefa ainda. Peça ao agente para fazer o commit e tente de novo");

  sh(commit(wt / "api", "a.txt", "a") + " && " + commit(wt / "web", "b.txt", "b") + " && " +
     commit(wt / "worker", "c.txt", "c"));
  std::string api = head(top / "api"), web = head(top / "web");
  struct Case {
    const char* name;
    std::string setup, undo, want;
  } cases[] = {
      {"the third project folder on another branch", "cd '" + (top / "worker").string() + "' && git checkout -q -b dev",
       "cd '" + (top / "worker").string() + "' && git checkout -q main",
       "worker: a pasta principal está na branch dev; troque para main antes de juntar"},
      {"uncommitted work in a task folder", "echo x >> '" + (wt / "web/b.txt").string() + "'",
       "cd '" + (wt / "web").string() + "' && git checkout -q -- b.txt",
       "web: a tarefa tem mudanças sem commit. Peça ao agente para fazer o commit (ou faça você) e tente de novo"},
      {"uncommitted work in a project folder", "echo x > '" + (top / "worker/loose.txt").string() + "'",
       "rm '" + (top / "worker/loose.txt").string() + "'",
       "worker: a pasta principal tem mudanças sem commit; resolva antes de juntar"},
      {"a task folder on another branch", "cd '" + (wt / "api").string() + "' && git checkout -q -b side",
       "cd '" + (wt / "api").string() + "' && git checkout -q " + task.branch,
       "api: a pasta da tarefa está na branch side, não na " + task.branch + ". Volte para a " + task.branch +
           " (ou leve os commits para ela) e tente de novo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sh(c.setup);
    EXPECT_EQ(merge_task_into_project(project, task).error(), c.want);
    EXPECT_EQ(head(top / "api"), api);
    EXPECT_EQ(head(top / "web"), web);
    sh(c.undo);
  }

  // A base git cannot compare with is named with its sub-repository.
  Task odd = task;
  odd.repos[1].base_branch = "nope";
  auto r = merge_task_into_project(project, odd);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("web: não deu para comparar com a branch nope (git rev-list --count nope..HEAD "
                                    "failed: "))
      << r.error();
}

TEST_F(SubRepoTask, AFailedMergeNamesThoseAlreadyMerged) {
  sh(commit(wt / "api", "a.txt", "a") + " && " + commit(wt / "web", "b.txt", "task"));
  sh(commit(top / "web", "b.txt", "main"));
  std::string web = head(top / "web");
  auto r = merge_task_into_project(project, task);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("api já foi juntado. web: não deu para juntar (provável conflito) e a pasta "
                                    "principal ficou como estava. Traga a main para a branch da tarefa"))
      << r.error();
  EXPECT_EQ(head(top / "api"), head(wt / "api"));
  EXPECT_EQ(head(top / "web"), web);
  EXPECT_EQ(git_out(top / "web", "status --porcelain"), "");
}

TEST(AskSyncNotice, OneNoticeOrOnePerSubRepository) {
  Project git;
  git.base_branch = "main";
  Project plain;
  plain.git = false;
  plain.repos = {{"api", "main"}, {"web", "dev"}};
  Task codex;
  codex.agent = Agent::codex;
  Task subs = codex;
  subs.worktree = "/t/x";
  subs.repos = plain.repos;
  Task here = codex;
  here.in_project = true;
  Task shell = codex;
  shell.agent = Agent::shell;

  const std::string single = "Zenta: main has new commits. Run git merge main, fix any conflicts, then continue.";
  const std::string each =
      "Zenta: the base branches have new commits. in api/ run git merge main, in web/ run git merge dev; fix any "
      "conflicts, then continue.";
  EXPECT_EQ(*ask_sync_notice(git, codex), single);
  EXPECT_EQ(*ask_sync_notice(git, here), single);
  EXPECT_EQ(*ask_sync_notice(plain, subs), each);
  EXPECT_EQ(*ask_sync_notice(plain, here), each);
  EXPECT_EQ(ask_sync_notice(git, shell).error(), "esta tarefa não tem agente: use \"Trazer a base\"");
}

}  // namespace
}  // namespace zenta
