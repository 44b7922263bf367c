/*
 * Compares a task's folder with its base branch in real repositories, as a list of changed files
 * and as diff text, and then checks how the diffs of several repositories are joined. Shell
 * scripts build each state in a temporary folder, and the results are compared with fixed lists or
 * with git's own output. Joining takes plain results, so most of its cases need no repository.
 * Base names that git would read as options must be refused before git runs.
 */
#include "zenta-core/git/changes.h"

#include <gtest/gtest.h>

#include "zenta-core/tests/git/sandbox.h"

namespace zenta {
namespace {

using gittest::local;
using gittest::make_repo;
using gittest::sh_in;
using testkit::TempDir;
namespace fs = std::filesystem;

// Builds an expected entry for a single repository, so the last field, the repository's name,
// stays unset.
FileChange fc(std::string path, std::optional<uint32_t> a, std::optional<uint32_t> r, std::string kind = "changed") {
  return FileChange{std::move(path), a, r, std::move(kind), std::nullopt};
}
// An untracked file has no line counts.
FileChange untracked(std::string path) { return fc(std::move(path), std::nullopt, std::nullopt, "new"); }

// Each set-up starts from a repository on main with README.md ("base") and a
// task branch zenta/t checked out in a worktree at `wt`; `script` runs in the
// worktree, `on_main` in the main folder afterwards.
struct RepoSetup {
  const char* name;
  const char* script;
  const char* on_main;
  // Order matters: tracked files come first, untracked ones after them.
  std::vector<FileChange> want;
};

TEST(RepoChanges, SetupsGiveTheirFileLists) {
  std::vector<RepoSetup> setups = {
      {"clean", "true", "true", {}},
      {"committed, staged, unstaged and untracked",
       "printf 'a\\nb\\n' > c.txt && git add c.txt && git commit -qm c && printf 'x\\n' > s.txt && git add s.txt && "
       "echo more >> README.md && mkdir -p notes && echo t > notes/todo.md",
       "true",
       {fc("README.md", 1, 0), fc("c.txt", 2, 0), fc("s.txt", 1, 0), untracked("notes/todo.md")}},
      {"deleted file", "git rm -q README.md", "true", {fc("README.md", 0, 1)}},
      {"binary file", "printf '\\000\\001\\002' > logo.png && git add logo.png && git commit -qm bin", "true",
       {fc("logo.png", std::nullopt, std::nullopt, "binary")}},
      {"renamed file",
       "mkdir -p src/old && seq 1 20 > src/old/main.rs && git add -A && git commit -qm a && git mv src/old src/new "
       "&& git commit -qm mv",
       "true", {fc("src/new/main.rs", 20, 0)}},
      {"blanks and non-ASCII names",
       "echo a > 'my file.txt' && echo b > 'ação.txt' && git add 'my file.txt' && echo c > 'novo ç.md'", "true",
       {fc("my file.txt", 1, 0), untracked("ação.txt"), untracked("novo ç.md")}},
      {"base moved on after the task began", "echo t > task.txt && git add task.txt && git commit -qm t",
       "echo m > main-only.txt && git add main-only.txt && git commit -qm m", {fc("task.txt", 1, 0)}},
      {"base merged into the task", "echo t > task.txt && git add task.txt && git commit -qm t",
       "echo m > main-only.txt && git add main-only.txt && git commit -qm m && cd ../wt && git merge -q --no-edit main",
       {fc("task.txt", 1, 0)}},
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.name);
    TempDir t;
    make_repo(t / "repo");
    // The worktree lies beside the repository, which is why a script for the main folder can reach
    // it as ../wt.
    sh_in(t / "repo", "git worktree add -q -b zenta/t ../wt main");
    sh_in(t / "wt", s.script);
    // Runs after the task's own script, so main can move on once the task has commits.
    sh_in(t / "repo", s.on_main);
    auto r = native_repo_changes(local(t / "wt"), "main");
    // ASSERT leaves the test here, so the result below is read only when there is one.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, s.want);
  }
}

TEST(RepoChanges, Failures) {
  TempDir t;
  make_repo(t / "repo");
  Location loc = local(t / "repo");
  std::string folder = (t / "repo").string();

  // No merge base with an unknown branch: the branch itself is compared, and git says why it cannot.
  auto unknown = native_repo_changes(loc, "nope");
  ASSERT_FALSE(unknown.ok());
  // Only the start is compared; the rest is git's own wording.
  EXPECT_TRUE(unknown.error().starts_with("git -c core.quotepath=off diff --numstat nope failed: fatal: "))
      << unknown.error();

  // A missing folder and a folder without a repository have separate messages, each naming the
  // path.
  EXPECT_EQ(native_repo_changes(local(t / "gone"), "main").error(),
            "a pasta desta tarefa não existe mais (" + (t / "gone").string() + "). Apague a tarefa para tirá-la da lista");
  fs::create_directories(t / "plain");
  EXPECT_EQ(native_repo_changes(local(t / "plain"), "main").error(),
            "a pasta desta tarefa não é mais um repositório git (" + (t / "plain").string() + ")");

  // A base that git would read as an option never reaches it.
  std::string out = (t / "written").string();
  EXPECT_EQ(native_repo_changes(loc, "--output=" + out).error(), "nome de branch inválido: --output=" + out);
  // The fields are the repository's name, its folder and its base.
  TaskRepo evil{"", folder, "--output=" + out};
  EXPECT_FALSE(native_repo_diff(loc, evil).ok());
  // Had the option reached git, this file would exist.
  EXPECT_FALSE(fs::exists(out));
}

// Gives git's output byte for byte, blank line ends included. The file goes beside the repository,
// not into it, so it does not become an untracked file there.
std::string git_diff_bytes(const fs::path& dir, const std::string& args) {
  sh_in(dir, "git -c core.quotepath=off diff --no-color " + args + " > ../diff.out");
  return testkit::read_file(dir.parent_path() / "diff.out");
}

TEST(RepoDiff, TextAsGitWritesIt) {
  TempDir t;
  make_repo(t / "repo");
  // The last context line of the hunk is blank: it must survive.
  sh_in(t / "repo", "printf 'one\\ntwo\\nthree\\n\\n' > f.txt && git add f.txt && git commit -qm f && "
                    "git checkout -qb zenta/t && printf 'one\\nTWO\\nthree\\n\\n' > f.txt && echo n > 'ação.txt' && "
                    "git add 'ação.txt'");
  Location loc = local(t / "repo");
  std::string folder = (t / "repo").string();

  // An empty name means no prefix on the paths.
  auto plain = native_repo_diff(loc, TaskRepo{"", folder, "main"});
  ASSERT_TRUE(plain.ok()) << plain.error();
  // main has not moved since the branch began, so comparing with main itself gives the same text.
  EXPECT_EQ(*plain, git_diff_bytes(t / "repo", "main"));
  // A blank context line is a space and a line feed; trimming the end of the output would lose it.
  EXPECT_TRUE(plain->ends_with(" three\n \n")) << *plain;
  EXPECT_NE(plain->find("diff --git a/f.txt b/f.txt"), std::string::npos);
  // The name stands as it is, not as quoted octal escapes, because core.quotepath is off.
  EXPECT_NE(plain->find("+++ b/ação.txt"), std::string::npos);

  auto prefixed = native_repo_diff(loc, TaskRepo{"api", folder, "main"});
  ASSERT_TRUE(prefixed.ok());
  // The repository's name goes behind a/ and b/, so equal paths in two repositories stay apart.
  EXPECT_NE(prefixed->find("diff --git a/api/f.txt b/api/f.txt"), std::string::npos);

  // Untracked files are not part of the diff; a clean folder gives nothing.
  sh_in(t / "repo", "git add -A && git commit -qm w && echo u > untracked.txt");
  auto clean = native_repo_diff(loc, TaskRepo{"", folder, "HEAD"});
  ASSERT_TRUE(clean.ok());
  EXPECT_EQ(*clean, "");
}

TEST(RepoDiff, Joining) {
  std::vector<TaskRepo> two{{"api", "/a", "main"}, {"web", "/w", "main"}};
  using R = std::vector<Result<std::string>>;

  auto mixed = join_repo_diffs(two, R{std::string("diff a"), fail("boom")});
  // "diff a" lacks its line feed, so one is added before the blank line and the note. One good
  // diff is enough for success.
  EXPECT_EQ(*mixed, "diff a\n\n\u2026 web: boom\n");

  auto all_failed = join_repo_diffs(two, R{fail("first"), fail("second")});
  // Only when no repository gave a diff is the result an error, and then it is the first one.
  EXPECT_EQ(all_failed.error(), "first");

  auto empty_first = join_repo_diffs(two, R{std::string(""), std::string("diff w\n")});
  // An empty diff leaves no separator behind.
  EXPECT_EQ(*empty_first, "diff w\n");
  EXPECT_EQ(*join_repo_diffs({}, R{}), "");

  // Each repository is cut, then the whole; the notes come after the cut.
  std::string big(DIFF_LIMIT + 10, 'x');
  auto cut = join_repo_diffs(two, R{big, fail("late")});
  // The first cut leaves DIFF_LIMIT letters plus the notice, which is again too long. The second
  // cut drops that notice and adds its own, so it appears once.
  std::string want = std::string(DIFF_LIMIT, 'x') + std::string(DIFF_CUT_NOTICE);
  want.resize(DIFF_LIMIT);
  want += DIFF_CUT_NOTICE;
  want += "\n\u2026 web: late\n";
  EXPECT_EQ(*cut, want);
}

TEST(RepoDiff, LongerThanTheCut) {
  TempDir t;
  make_repo(t / "repo");
  // The numbers make about 849,000 bytes of diff with their plus signs; this must stay above
  // DIFF_LIMIT.
  sh_in(t / "repo", "git checkout -qb zenta/t && seq 1 120000 > big.txt && git add big.txt");
  auto r = join_repo_diffs({{"", (t / "repo").string(), "main"}},
                           {native_repo_diff(local(t / "repo"), {"", (t / "repo").string(), "main"})});
  ASSERT_TRUE(r.ok());
  // The size is exact because the text is plain ASCII, so the cut never has to step back to the
  // start of a character.
  EXPECT_EQ(r->size(), DIFF_LIMIT + DIFF_CUT_NOTICE.size());
  EXPECT_TRUE(r->ends_with(DIFF_CUT_NOTICE));
}

}  // namespace
}  // namespace zenta
