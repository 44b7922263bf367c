/*
 * Tests the git queries and actions on a project folder: its branches and commits, the choice of
 * base branch, creating a repository, worktrees, pushing, and finding repositories one level below
 * a folder. Most tests build a real repository with sh_in and make_repo, wrap its path in a
 * Location and compare the answer with what git reports through sh_out. Where real git cannot
 * easily give the wanted behaviour, a script takes the place of ssh or of git itself. Many tests
 * change one repository step by step, so their checks depend on the order.
 */
#include "zenta-core/git/repo.h"

#include <unistd.h>

#include <algorithm>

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

// Compared as a whole, so the error must be exactly this text with nothing from git appended.
constexpr const char* kDetachedText =
    "a pasta do projeto não está em nenhuma branch agora (HEAD solto). Faça checkout de uma branch e tente de "
    "novo";

TEST(GitRepo, FreshRepositoryHasNoCommit) {
  TempDir t;
  sh_in(t.path(), "git init -q");
  EXPECT_FALSE(has_commit(local(t.path())));
  EXPECT_EQ(resolve_commit(local(t.path()), "HEAD"), std::nullopt);
  // The current branch cannot be read before the first commit: "main".
  auto info = git_repo_info(local(t.path()));
  // A missing first commit is not an error here: the folder is already a repository, so its
  // details are still given.
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->base_branch, "main");
  EXPECT_EQ(info->top_level, t.path().string());
}

TEST(GitRepo, BranchesAndCommits) {
  TempDir t;
  make_repo(t.path());
  Location loc = local(t.path());
  EXPECT_TRUE(has_commit(loc));
  EXPECT_EQ(*require_current_branch(loc), "main");
  EXPECT_TRUE(branch_exists(loc, "main"));
  EXPECT_FALSE(branch_exists(loc, "nope"));
  // "--all" is a valid option to several git commands. It must count as a branch that does not
  // exist, not reach git as an option that succeeds.
  EXPECT_FALSE(branch_exists(loc, "--all"));
  // The first commit. main stays on it while feature grows, so it is also the expected merge base
  // below.
  std::string head = sh_out(t.path(), "git rev-parse HEAD");
  EXPECT_EQ(resolve_commit(loc, "main"), head);
  EXPECT_EQ(resolve_commit(loc, "--all"), std::nullopt);

  sh_in(t.path(), "git checkout -qb feature && echo x > f && git add f && git commit -qm f && echo y > g && "
                  "git add g && git commit -qm g");
  EXPECT_EQ(is_ancestor(loc, head, "feature"), AncestorAnswer::yes);
  EXPECT_EQ(is_ancestor(loc, "feature", head), AncestorAnswer::no);
  // A well-formed hash that names no commit in the repository is answered with a plain no.
  EXPECT_EQ(is_ancestor(loc, "0123456789012345678901234567890123456789", "HEAD"), AncestorAnswer::no);
  EXPECT_EQ(merge_base_or(loc, "main"), head);
  // Counts main..HEAD with feature checked out: the commits f and g give 2. Counting from feature
  // itself gives 0, because that is where HEAD stands.
  EXPECT_EQ(*count_commits_since(loc, "main"), 2u);
  EXPECT_EQ(*count_commits_since(loc, "feature"), 0u);
  // 40 is the length of the expected prefix; git's own message follows it and is left out of the
  // comparison.
  EXPECT_EQ(count_commits_since(loc, "nope").error().substr(0, 40), "git rev-list --count nope..HEAD failed: ");
  EXPECT_EQ(count_commits_since(loc, "-x").error(), "nome de branch inválido: -x");

  // Unrelated histories have no merge base: the base itself is compared.
  sh_in(t.path(), "git checkout -q --orphan other && git commit -qm other --allow-empty");
  EXPECT_EQ(merge_base_or(loc, "main"), "main");
}

TEST(GitRepo, DetachedHeadAndDefaultBranch) {
  TempDir t;
  fs::path origin = t / "origin", work = t / "work";
  make_repo(origin);
  sh_in(origin, "git branch develop");
  // The clone gets a local main only; develop exists just as origin/develop, even though set-head
  // makes it the remote's default. Detaching HEAD also allows each local branch to be deleted
  // further down.
  sh_in(t.path(), "git clone -q origin work && cd work && git remote set-head origin develop && "
                  "git checkout -q --detach");
  Location loc = local(work);
  EXPECT_EQ(require_current_branch(loc).error(), kDetachedText);

  // origin/HEAD names develop, which is not yet a local branch: main.
  EXPECT_EQ(git_repo_info(loc)->base_branch, "main");
  // The same remote default now has a local branch to match, so it wins over main.
  sh_in(work, "git branch develop origin/develop");
  EXPECT_EQ(git_repo_info(loc)->base_branch, "develop");
  // Without develop and main, master is next; without any of them "HEAD".
  sh_in(work, "git branch -D develop main && git branch master");
  EXPECT_EQ(git_repo_info(loc)->base_branch, "master");
  sh_in(work, "git branch -D master");
  EXPECT_EQ(git_repo_info(loc)->base_branch, "HEAD");
}

TEST(GitRepo, WindowsTopLevelUsesBackslashes) {
  TempDir t;
  make_repo(t / "w");
  auto info = git_repo_info(Location::windows((t / "w").string()));
  ASSERT_TRUE(info.ok()) << info.error();
  std::string want = (t / "w").string();
  // The path goes in with forward slashes, and the answer is expected to be the same path with
  // each one turned into a backslash.
  std::replace(want.begin(), want.end(), '/', '\\');
  EXPECT_EQ(info->top_level, want);
  EXPECT_EQ(list_sub_repos(Location::windows(t.path().string())), (std::vector<FoundRepo>{{"w", "main"}}));
}

TEST(GitRepo, NotARepository) {
  TempDir t;
  EXPECT_EQ(git_repo_info(local(t.path())).error(), "esta pasta não é um repositório git");
  // A folder git cannot read passes the branch check.
  EXPECT_TRUE(check_task_branch(local(t.path()), "zenta/x").ok());
  // Unlike git_repo_info, which gives a message of its own, this passes on git's text behind the
  // command that failed.
  auto cur = current_branch_of(local(t.path()));
  ASSERT_FALSE(cur.ok());
  EXPECT_TRUE(cur.error().starts_with("git rev-parse --abbrev-ref HEAD failed: fatal: not a git repository"))
      << cur.error();
}

TEST(GitRepo, InitWithAndWithoutIdentity) {
  TempDir t;
  testkit::write_file(t / "p/a.txt", "a");
  // The identity for this commit comes from the sandbox's global configuration.
  ASSERT_TRUE(git_init_repo(local(t / "p")).ok());
  EXPECT_EQ(sh_out(t / "p", "git log --format=%s"), "Initial commit (Zenta)");
  EXPECT_EQ(sh_out(t / "p", "git ls-files"), "a.txt");

  // useConfigOnly stops git from making up an identity from the user and host names. Without it
  // the commit could succeed on some machines and the failure would not be tested.
  testkit::write_file(t / "cfg", "[user]\n\tuseConfigOnly = true\n");
  testkit::ScopedEnv cfg("GIT_CONFIG_GLOBAL", (t / "cfg").string());
  testkit::write_file(t / "q/b.txt", "b");
  auto r = git_init_repo(local(t / "q"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("o repositório foi criado, mas o primeiro commit falhou. Configure git "
                                    "user.name e user.email e tente de novo. (git commit -q --allow-empty -m "
                                    "Initial commit (Zenta) failed: "))
      << r.error();
  // Git's own message is placed inside brackets, so the closing one must come after it.
  EXPECT_TRUE(r.error().ends_with(")"));
  EXPECT_EQ(sh_out(t / "q", "git diff --cached --name-only"), "b.txt");  // staged before the commit failed
}

TEST(GitRepo, Worktrees) {
  TempDir t;
  fs::path repo = t / "repo";
  make_repo(repo);
  Location loc = local(repo);
  // The blank in the path checks that it reaches git as one argument.
  std::string wt = (t / "wt one").string();
  ASSERT_TRUE(git_worktree_add(loc, "zenta/one", wt, "main").ok());
  EXPECT_EQ(*require_current_branch(local(wt)), "zenta/one");
  EXPECT_TRUE(check_task_branch(local(wt), "zenta/one").ok());
  EXPECT_EQ(check_task_branch(local(wt), "zenta/two").error(),
            "a pasta da tarefa está na branch zenta/one, não na zenta/two. Volte para a zenta/two (ou leve os "
            "commits para ela) e tente de novo");

  // The target folder is new, so what makes this fail is that the branch zenta/one already exists.
  auto dup = git_worktree_add(loc, "zenta/one", (t / "other").string(), "main");
  ASSERT_FALSE(dup.ok());
  EXPECT_TRUE(dup.error().starts_with("git worktree add -b zenta/one " + (t / "other").string() + " main failed: "));
  EXPECT_EQ(git_worktree_add(loc, "--detach", (t / "x").string(), "main").error(),
            "nome de branch inválido: --detach");

  ASSERT_TRUE(git_worktree_remove(loc, wt).ok());
  EXPECT_FALSE(fs::exists(wt));
  // A path that was never a worktree: the error has to carry git's reason.
  auto gone = git_worktree_remove(loc, (t / "elsewhere").string());
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().find("is not a working tree"), std::string::npos) << gone.error();
}

TEST(GitRepo, Push) {
  TempDir t;
  sh_in(t / "origin.git", "git init -q --bare");
  make_repo(t / "work");
  // The relative address is resolved from the work folder, so ../origin.git is the bare repository
  // made above.
  sh_in(t / "work", "git remote add origin ../origin.git && git checkout -qb zenta/t && echo 1 > n && "
                    "git add n && git commit -qm n");
  Location loc = local(t / "work");
  // The branch check comes before the push: main exists, but it is not the branch checked out in
  // the folder.
  EXPECT_EQ(git_push(loc, "main").error(),
            "a pasta da tarefa está na branch zenta/t, não na main. Volte para a main (ou leve os commits para "
            "ela) e tente de novo");
  ASSERT_TRUE(git_push(loc, "zenta/t").ok());
  // Success is confirmed on the receiving side, by comparing the commit that arrived with the
  // local HEAD.
  EXPECT_EQ(sh_out(t / "origin.git", "git rev-parse zenta/t"), sh_out(t / "work", "git rev-parse HEAD"));
  EXPECT_EQ(git_push(local(t / "missing"), "zenta/t").error(),
            "a pasta desta tarefa não existe mais (" + (t / "missing").string() +
                "). Apague a tarefa para tirá-la da lista");
}

// A push that would wait for someone: git may not ask on a terminal, and a
// host that never answers is given up on.
TEST(GitRepo, PushAsksNothingAndGivesUp) {
  TempDir t;
  make_repo(t / "work");
  // Stands in for ssh: it writes the GIT_TERMINAL_PROMPT it was given to a file beside itself,
  // then fails. Git runs it through core.sshCommand, so no network connection is tried.
  testkit::write_file(t / "ssh-refuses", "#!/bin/sh\nprintf %s \"$GIT_TERMINAL_PROMPT\" > \"$(dirname \"$0\")/prompt\"\nexit 1\n", 0755);
  testkit::write_file(t / "ssh-hangs", "#!/bin/sh\nexec sleep 3600\n", 0755);
  sh_in(t / "work", "git remote add origin ssh://example.invalid/x.git && git checkout -qb zenta/t && "
                    "git config core.sshCommand " + sh_quote((t / "ssh-refuses").string()));
  Location loc = local(t / "work");
  auto refused = git_push(loc, "zenta/t");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("git push -u origin zenta/t failed: ")) << refused.error();
  // With the value 0 git fails instead of asking for a user name or password on the terminal.
  EXPECT_EQ(testkit::read_file(t / "prompt"), "0");

  sh_in(t / "work", "git config core.sshCommand " + sh_quote((t / "ssh-hangs").string()));
  // The script would sleep for an hour, so only the 300 ms limit can end this push. The error
  // names the command and says it timed out.
  EXPECT_EQ(git_push(loc, "zenta/t", std::chrono::milliseconds(300)).error(),
            "git push -u origin zenta/t did not answer in time");
}

TEST(GitRepo, CountOutputThatIsNotACount) {
  TempDir bin;
  fs::create_directories(bin / "bin");
  ASSERT_EQ(::symlink((testkit::fakes_dir() / "canned-git").c_str(), (bin / "bin/git").c_str()), 0);
  // The folder goes in front of the old PATH, so "git" finds the link first while the other
  // programs stay reachable.
  testkit::ScopedEnv path("PATH", (bin / "bin").string() + ":" + getenv("PATH"));
  // The count must fit in 32 bits: 4294967295 is the largest accepted and 4294967296 is refused,
  // not wrapped to 0. A plus sign and a trailing newline are accepted, but "12a" is not cut down
  // to 12. An empty `want` means an error that repeats the output.
  struct Case {
    const char* out;
    std::optional<uint32_t> want;
  } cases[] = {{"0\n", 0}, {"+7", 7}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"12a", std::nullopt}};
  for (const auto& c : cases) {
    testkit::ScopedEnv out("ZENTA_CANNED_OUT", c.out);
    auto r = count_commits_since(local(bin.path()), "main");
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.out << ": " << r.error();
      EXPECT_EQ(*r, *c.want);
    } else {
      EXPECT_EQ(r.error(), std::string("resposta inesperada do git: ") + c.out);
    }
  }
}

TEST(SubRepos, Listing) {
  TempDir t;
  fs::path p = t / "proj";
  // All five are real repositories, so the ones missing from the result were left out by rule:
  // .cache and node_modules for their names, gamma because its HEAD is detached.
  for (const char* d : {".cache", "node_modules", "Beta", "alpha", "gamma"}) make_repo(p / d);
  sh_in(p / "alpha", "git checkout -qb dev");
  sh_in(p / "gamma", "git checkout -q --detach");
  fs::create_directories(p / "notes");
  testkit::write_file(p / "file.txt", "x");
  auto found = list_sub_repos(local(p));
  ASSERT_TRUE(found.has_value());
  // alpha comes before Beta because case is ignored; by byte value the capital B would come first.
  EXPECT_EQ(*found, (std::vector<FoundRepo>{{"alpha", "dev"}, {"Beta", "main"}}));

  // A folder that is missing gives no list at all, while one without repositories gives an empty
  // list.
  EXPECT_EQ(list_sub_repos(local(t / "missing")), std::nullopt);
  EXPECT_EQ(list_sub_repos(local(p / "notes")), std::vector<FoundRepo>{});

  // A name with blanks and non-ASCII letters passes through the script whole.
  make_repo(p / "my ação");
  EXPECT_EQ(list_sub_repos(local(p))->back(), (FoundRepo{"my ação", "main"}));

  // The result keeps the order of the names passed in, not the sorted order of the listing, and
  // drops a plain folder and a missing one.
  EXPECT_EQ(existing_sub_repos(local(p), {"Beta", "notes", "gone", "alpha"}),
            (std::vector<std::string>{"Beta", "alpha"}));
}

TEST(SubRepos, Lines) {
  // Each line is a name, a tab and a branch. Blanks and "\r" around the branch are trimmed, but
  // the blank at the start of " sp" belongs to the name. Lines without a tab, with a hidden name,
  // with an empty branch or with HEAD as the branch are dropped.
  EXPECT_EQ(parse_sub_repo_lines("name\t main \r\n sp\tdev\nnotab\n.hid\tmain\nx\t\ny\tHEAD\n"),
            (std::vector<FoundRepo>{{" sp", "dev"}, {"name", "main"}}));
  // Lower-cased comparison, stable for equal keys.
  EXPECT_EQ(parse_sub_repo_lines("b\t1\nÁ\t2\nA\t3\na\t4\n"),
            (std::vector<FoundRepo>{{"A", "3"}, {"a", "4"}, {"b", "1"}, {"Á", "2"}}));
}

}  // namespace
}  // namespace zenta
