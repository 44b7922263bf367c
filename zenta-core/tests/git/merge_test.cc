/*
 * Tests merging between a task branch and main in real git repositories: main brought into the
 * task's worktree, the task brought into the project folder, and the check for uncommitted work. A
 * Fixture is built for each test or table row, shell scripts shape its two folders, the function
 * under test runs, and git itself is then asked what state the folders are in. A merge that cannot
 * finish is expected to leave HEAD and the merge state as they were. Error texts are compared too,
 * so rewording a message means changing the tests.
 */
#include "zenta-core/git/merge.h"

#include <gtest/gtest.h>

#include "zenta-core/tests/git/sandbox.h"

namespace zenta {
namespace {

using gittest::local;
using gittest::make_repo;
using gittest::sh_in;
using gittest::sh_out;
using testkit::TempDir;
namespace fs = std::filesystem;

// A project on main (README.md holds "base") with the task branch zenta/t
// in a worktree at `wt`.
struct Fixture {
  TempDir t;
  // Both paths are built from t, so t has to stay declared before them.
  fs::path repo = t / "repo", wt = t / "wt";
  Fixture() {
    make_repo(repo);
    // The relative ../wt is the same folder as `wt`, because sh_in first changes into repo. main
    // stays checked out in repo, so the two folders can move apart.
    sh_in(repo, "git worktree add -q -b zenta/t ../wt main");
  }
  std::string head(const fs::path& dir) { return sh_out(dir, "git rev-parse HEAD"); }
  // rev-parse -q --verify prints nothing when there is no MERGE_HEAD, so empty output means no
  // merge is open in that folder. Each worktree has its own MERGE_HEAD.
  bool merging(const fs::path& dir) { return sh_out(dir, "git rev-parse -q --verify MERGE_HEAD") != ""; }
};

// The three dirty rows differ in where the clash sits: an unstaged edit, a staged edit and an
// untracked file. In each, git would have to overwrite uncommitted work and does not start the
// merge. The conflict row differs because both sides have committed their change to README.md.
TEST(MergeBase, OutcomesOfBringingTheBaseIn) {
  struct Case {
    const char* name;
    const char* on_main;  // after the task's own script
    const char* in_task;
    MergeOutcome want;
  } cases[] = {
      {"base moved on", "echo m > m.txt && git add m.txt && git commit -qm m",
       "echo t > t.txt && git add t.txt && git commit -qm t", MergeOutcome::merged},
      {"already up to date", "true", "echo t > t.txt && git add t.txt && git commit -qm t", MergeOutcome::merged},
      {"an unrelated unstaged edit does not stop it", "echo m > m.txt && git add m.txt && git commit -qm m",
       "echo t > t.txt && git add t.txt && git commit -qm t && echo edit >> t.txt", MergeOutcome::merged},
      {"conflict", "echo main > README.md && git commit -qam m",
       "echo task > README.md && git commit -qam t", MergeOutcome::conflict},
      {"tracked edit the base changes", "echo main > README.md && git commit -qam m", "echo mine > README.md",
       MergeOutcome::dirty},
      {"staged edit the base changes", "echo main > README.md && git commit -qam m",
       "echo mine > README.md && git add README.md", MergeOutcome::dirty},
      {"untracked file the base adds", "echo main > new.txt && git add new.txt && git commit -qm m",
       "echo mine > new.txt", MergeOutcome::dirty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    sh_in(f.wt, c.in_task);
    sh_in(f.repo, c.on_main);
    // Read after both scripts, so it includes the task's own commits and can only differ later if
    // the merge moved HEAD.
    std::string before = f.head(f.wt);
    auto r = merge_base_into_task(local(f.wt), "main");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.want);
    // Holds for a conflict as well: the half-done merge must have been undone before the call
    // returns.
    EXPECT_FALSE(f.merging(f.wt));
    if (c.want == MergeOutcome::merged) {
      // --is-ancestor answers only by exit status; the echo turns a yes into text that sh_out can
      // return.
      EXPECT_EQ(sh_out(f.wt, "git merge-base --is-ancestor main HEAD && echo in"), "in");
    } else {
      EXPECT_EQ(f.head(f.wt), before);
    }
  }
}

TEST(MergeBase, AConflictKeepsAnUnrelatedEdit) {
  Fixture f;
  // notes.txt is committed first and then edited, so the edit is an uncommitted change to a
  // tracked file that main does not touch.
  sh_in(f.wt, "echo keep > notes.txt && git add notes.txt && git commit -qm n && echo task > README.md && "
              "git commit -qam t && echo 'my edit' >> notes.txt");
  sh_in(f.repo, "echo main > README.md && git commit -qam m");
  auto r = merge_base_into_task(local(f.wt), "main");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, MergeOutcome::conflict);
  // Undoing the conflict must not reset the whole folder: the uncommitted line survives, while
  // README.md returns to the task's committed text without conflict markers.
  EXPECT_EQ(testkit::read_file(f.wt / "notes.txt"), "keep\nmy edit\n");
  EXPECT_EQ(testkit::read_file(f.wt / "README.md"), "task\n");
}

TEST(MergeBase, Refusals) {
  Fixture f;
  // A conflict left open (the agent may be resolving it): nothing runs.
  sh_in(f.wt, "echo task > README.md && git commit -qam t");
  sh_in(f.repo, "echo main > README.md && git commit -qam m");
  // Uses run_sh because this merge has to fail, and sh_in would fail the test on a non-zero exit.
  ASSERT_NE(testkit::run_sh("cd '" + f.wt.string() + "' && git merge -q main >/dev/null 2>&1"), 0);
  std::string before = testkit::read_file(f.wt / "README.md");
  EXPECT_EQ(merge_base_into_task(local(f.wt), "main").error(),
            "a pasta da tarefa já está no meio de um merge (o agente pode estar resolvendo os conflitos). Espere "
            "terminar e tente de novo");
  EXPECT_TRUE(f.merging(f.wt));
  EXPECT_EQ(testkit::read_file(f.wt / "README.md"), before);
  // Closes the open merge so that the checks below meet their own refusals and not the one for a
  // merge in progress.
  sh_in(f.wt, "git merge --abort");

  // A base beginning with a dash could be read by git as an option. The file it names must not
  // appear, which shows the name was refused before it had an effect.
  std::string trap = (f.t / "out").string();
  EXPECT_EQ(merge_base_into_task(local(f.wt), "--output=" + trap).error(),
            "nome de branch inválido: --output=" + trap);
  EXPECT_FALSE(fs::exists(trap));

  auto unknown = merge_base_into_task(local(f.wt), "nope");
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(unknown.error().starts_with("git merge --no-edit nope failed: merge: nope - not something we can merge"))
      << unknown.error();

  EXPECT_TRUE(merge_base_into_task(local(f.t / "gone"), "main").error().starts_with("a pasta desta tarefa não existe"));
}

TEST(MergeTask, IntoTheProjectFolder) {
  Fixture f;
  sh_in(f.wt, "echo t > t.txt && git add t.txt && git commit -qm t");
  // main has not moved since the branch was made, so git only fast-forwards and both heads end on
  // the same commit. The result carries git's own output, including the file list.
  auto r = merge_task_into_main(local(f.repo), local(f.wt), "main", "zenta/t");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->find("Fast-forward"), std::string::npos) << *r;
  EXPECT_NE(r->find("t.txt"), std::string::npos) << *r;
  EXPECT_EQ(f.head(f.repo), f.head(f.wt));
}

TEST(MergeTask, RefusalsLeaveBothFoldersAlone) {
  struct Case {
    const char* name;
    const char* in_task;
    const char* on_main;
    std::string branch;
    std::string want;  // the error's start
  } cases[] = {
      {"task folder on another branch", "git checkout -q -b other", "true", "zenta/t",
       "a pasta da tarefa está na branch other, não na zenta/t."},
      {"task with uncommitted work", "echo more >> t.txt", "true", "zenta/t",
       "a tarefa tem mudanças sem commit. Peça ao agente para fazer o commit (ou faça você) e tente de novo"},
      {"an untracked file counts too", "echo x > loose.txt", "true", "zenta/t", "a tarefa tem mudanças sem commit."},
      {"project folder on another branch", "true", "git checkout -q -b dev", "zenta/t",
       "a pasta principal está na branch dev; troque para main antes de juntar"},
      {"project folder with uncommitted work", "true", "echo x >> README.md", "zenta/t",
       "a pasta principal tem mudanças sem commit; resolva antes de juntar"},
      {"a branch git would read as an option", "true", "true", "--output=x",
       "nome de branch inválido: --output=x"},
      {"conflict", "true", "echo main > t.txt && git add t.txt && git commit -qm m", "zenta/t",
       "não deu para juntar (provável conflito) e a pasta principal ficou como estava. Traga a main para a branch "
       "da tarefa, resolva lá e tente de novo. (git merge --no-edit zenta/t failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Every row starts with t.txt committed on the task branch. That gives "echo more >> t.txt" a
    // tracked file to change, and makes main's own t.txt in the last row an add/add conflict.
    sh_in(f.wt, "echo t > t.txt && git add t.txt && git commit -qm t");
    sh_in(f.wt, c.in_task);
    sh_in(f.repo, c.on_main);
    // The status is recorded as well as HEAD because one row leaves README.md edited in the
    // project folder, and that edit must still be there after the refusal.
    std::string main_head = f.head(f.repo), main_status = sh_out(f.repo, "git status --porcelain");
    auto r = merge_task_into_main(local(f.repo), local(f.wt), "main", c.branch);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with(c.want)) << r.error();
    EXPECT_EQ(f.head(f.repo), main_head);
    EXPECT_EQ(sh_out(f.repo, "git status --porcelain"), main_status);
    EXPECT_FALSE(f.merging(f.repo));
  }
}

TEST(UncommittedChanges, StatusOfAFolder) {
  Fixture f;
  EXPECT_EQ(*uncommitted_changes(local(f.wt)), false);
  testkit::write_file(f.wt / "n.txt", "x");
  EXPECT_EQ(*uncommitted_changes(local(f.wt)), true);
  // The fixture's top folder only contains the two working folders. Failure must come back as an
  // error, not as "no changes".
  EXPECT_FALSE(uncommitted_changes(local(f.t.path())).ok());  // not a repository
  EXPECT_STREQ(merge_outcome_name(MergeOutcome::dirty), "dirty");
}

}  // namespace
}  // namespace zenta
