// The WSL route: queries go to the distribution's git helper (here the
// stand-in of tests/fakes, which echoes each request as "<verb>|<args>"),
// and their answers and failures come back through the same parsers and
// messages as natively.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/kit/kit.h"
#include "zenta-core/tests/git/fake_helper.h"
#include "zenta-core/git/changes.h"
#include "zenta-core/git/merge.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/helper/client.h"

namespace zenta {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;
namespace fs = std::filesystem;

class WslGit : public ::testing::Test {
 protected:
  TempDir dir;
  std::string distro;
  gittest::TestHelpers helpers;

  // A distribution of this test's own, served by the stand-in helper.
  void SetUp() override {
    distro = std::string("Fake-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    use_helper("");
  }

  void use_helper(std::string mode) { helpers.use_fake(distro, (dir / "helper.log").string(), mode); }

  Location at(std::string path) { return Location::wsl(distro, std::move(path)); }

  std::string log() {
    std::error_code ec;
    return std::filesystem::exists(dir / "helper.log", ec) ? testkit::read_file(dir / "helper.log") : "";
  }
  bool logged(const std::string& text) {
    for (int i = 0; i < 300; i++, std::this_thread::sleep_for(10ms))
      if (log().find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(WslGit, QueriesGoToTheHelper) {
  // The echoed request takes the place of a branch name, so one comparison proves that both the
  // verb and the folder were sent.
  EXPECT_EQ(*current_branch_of(at("/w/p")), "current-branch|/w/p");
  EXPECT_EQ(*require_current_branch(at("/w/p")), "current-branch|/w/p");
  EXPECT_EQ(resolve_commit(at("/w/p"), "main"), "commit-of|/w/p|main");
  EXPECT_EQ(resolve_commit(at("/w/p"), "none"), std::nullopt);  // an answer without parts
  EXPECT_EQ(is_ancestor(at("/w/p"), "a", "b"), AncestorAnswer::no);  // anything but "y"
  // A failed query must stay apart from "no": the caller gets unknown when the helper could not
  // tell.
  EXPECT_EQ(is_ancestor(at("/fail/git"), "a", "b"), AncestorAnswer::unknown);
  auto info = git_repo_info(at("/w/p"));
  ASSERT_TRUE(info.ok()) << info.error();
  // Two queries fill this struct, top-level for the first field and current-branch for the second.
  EXPECT_EQ(*info, (RepoInfo{"top-level|/w/p", "current-branch|/w/p"}));
  EXPECT_EQ(git_repo_info(at("/fail/not-a-repository")).error(), "esta pasta não é um repositório git");
  EXPECT_EQ(list_sub_repos(at("/w/p")), std::vector<FoundRepo>{});  // the echo has no tab
  // A failure gives nullopt, while an answer with no usable line gives an empty list, so callers
  // can tell "no repositories" from "could not look".
  EXPECT_EQ(list_sub_repos(at("/fail/gone")), std::nullopt);
  EXPECT_EQ(current_branch_of(at("/fail/git")).error(), "git failed: git message");
}

TEST_F(WslGit, ChangesAndTheirFailures) {
  auto none = new_cancel_token();
  auto r = repo_changes(at("/w/t"), "main", none);
  ASSERT_TRUE(r.ok()) << r.error();
  // The echo has neither the tabs of a numstat line nor a status mark, so the parsers find no
  // change in it and the result is empty, not an error.
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(logged("do 1 changes /w/t main"));

  struct Case {
    const char* folder;
    const char* text;
  } cases[] = {
      {"/fail/gone", "a pasta desta tarefa não existe mais (/fail/gone). Apague a tarefa para tirá-la da lista"},
      {"/fail/not-a-repository", "a pasta desta tarefa não é mais um repositório git (/fail/not-a-repository)"},
      {"/fail/timed-out", "o git demorou demais em /fail/timed-out e foi interrompido. Tente de novo"},
      {"/fail/git", "git failed: git message"},
  };
  // The first three failures are worded by the client around the folder that was asked; a plain
  // git failure carries the helper's own message instead.
  for (const auto& c : cases) EXPECT_EQ(repo_changes(at(c.folder), "main", none).error(), c.text) << c.folder;

  // Git would read a branch name that begins with a dash as an option, so the name is refused
  // before a request is made. The log check confirms that it did not reach the helper.
  EXPECT_EQ(repo_changes(at("/w/t"), "--output=/x", none).error(), "nome de branch inválido: --output=/x");
  EXPECT_EQ(log().find("--output"), std::string::npos);
}

TEST_F(WslGit, AnswerParts) {
  // The first part holds added count, removed count and path split by tabs, with dashes for a
  // binary file; the second holds status lines. The byte FF is not valid UTF-8 and comes out as
  // U+FFFD, the bytes EF BF BD.
  std::vector<std::string> parts{"1\t2\ta.txt\n-\t-\tlogo.png\n", "?? new \xFF.txt\n"};
  auto r = changes_from_answer(HelperOutcome(parts), "/w");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<FileChange>{{"a.txt", 1, 2, "changed", std::nullopt},
                                          {"logo.png", std::nullopt, std::nullopt, "binary", std::nullopt},
                                          {"new \xEF\xBF\xBD.txt", std::nullopt, std::nullopt, "new", std::nullopt}}));
  // Only indexes 0 and 1 exist here; an index past the end reads as empty text.
  EXPECT_EQ(answer_part_text(parts, 5), "");
  EXPECT_EQ(changes_from_answer(HelperOutcome(HelperFailed{HelperFailure::cancelled, ""}), "/w").error(),
            "consulta cancelada");
  EXPECT_EQ(changes_from_answer(HelperOutcome(HelperError{"o ajudante não iniciou"}), "/w").error(),
            "o ajudante não iniciou");
}

TEST_F(WslGit, DiffIsOneBatch) {
  auto token = new_cancel_token();
  // One repository that answers, one that fails, one with raw bytes, and one whose branch name is
  // refused before sending, so three requests go out for four entries.
  std::vector<TaskRepo> repos{{"api", "/w/api", "main"}, {"web", "/fail/git", "main"}, {"raw", "/raw", "main"},
                              {"bad", "/w/bad", "-x"}};
  auto r = repo_diff(at("/w"), repos, token);
  // One usable diff is enough for success. The failures follow after the diffs, one line per
  // repository, which is why web appears after raw although it was asked earlier.
  ASSERT_TRUE(r.ok()) << r.error();
  // Answers are kept as sent: the raw answer's trailing blank and line feed stay.
  EXPECT_EQ(*r, "diff|/w/api|main|api/\nx\xEF\xBF\xBD \n\n\u2026 web: git failed: git message\n"
                "\n\u2026 bad: nome de branch inválido: -x\n");
  // Id 3 is the last request of the batch, so once it is logged the two before it can be checked
  // without waiting. The last argument is the repository name with a slash, the prefix for its
  // paths.
  EXPECT_TRUE(logged("do 3 diff /raw main raw/"));
  std::string l = log();
  EXPECT_NE(l.find("do 1 diff /w/api main api/\ndo 2 diff /fail/git main web/\n"), std::string::npos) << l;
  EXPECT_EQ(l.find("/w/bad"), std::string::npos);

  // An empty name gives an empty prefix, not a lone slash.
  auto single = repo_diff(at("/w"), {{"", "/w/one", "main"}}, token);
  EXPECT_EQ(*single, "diff|/w/one|main|\n");
  // With no diff at all the call fails, and the error is that of the first repository in the list.
  EXPECT_EQ(repo_diff(at("/w"), {{"a", "/fail/gone", "main"}, {"b", "/fail/git", "main"}}, token).error(),
            "a pasta desta tarefa não existe mais (/fail/gone). Apague a tarefa para tirá-la da lista");
}

TEST_F(WslGit, AnotherTaskCancelsTheWaitingQuery) {
  // The answer has to be slow, or the first query would be over before the second task could
  // cancel it.
  use_helper("slow:1500");
  QueryRegistry slot;
  auto first = begin_query(slot, "task-a");
  EXPECT_EQ(begin_query(slot, "task-a"), first);  // the same task shares its token
  auto waiting = std::async(std::launch::async, [&] { return repo_changes(at("/w/a"), "main", first); });
  // The request must have been sent before the token is cancelled; a token cancelled earlier would
  // stop the send, and no cancel message would follow.
  ASSERT_TRUE(logged("do 1 changes /w/a main"));
  auto second = begin_query(slot, "task-b");
  EXPECT_NE(second, first);
  EXPECT_EQ(waiting.get().error(), "consulta cancelada");
  // Cancelling ends one request and not the service: the next query is answered normally.
  EXPECT_TRUE(repo_changes(at("/w/b"), "main", second).ok());
  EXPECT_TRUE(logged("cancel 1"));
}

// The git runs that do not go to the helper start wsl.exe (the stand-in
// runs them here, with the distribution's /w mapped to a test folder).
TEST_F(WslGit, OtherRunsGoThroughWslExe) {
  fs::path repo = dir / "repo";
  // Leaves zenta/t checked out, one commit ahead of main, with a nested repository in sub.
  ASSERT_EQ(testkit::run_sh("mkdir -p '" + repo.string() + "/sub' && cd '" + repo.string() +
                            "' && git init -q -b main && git commit -q --allow-empty -m i && "
                            "git checkout -qb zenta/t && git commit -q --allow-empty -m t && git init -q sub"),
            0);
  testkit::ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + getenv("PATH"));
  testkit::ScopedEnv map("FAKE_WSL_MAP", "/w=" + dir.path().string());
  testkit::ScopedEnv wsl_log("FAKE_WSL_LOG", (dir / "wsl.log").string());
  Location loc = at("/w/repo");
  EXPECT_TRUE(has_commit(loc));
  EXPECT_TRUE(branch_exists(loc, "main"));
  EXPECT_EQ(*count_commits_since(loc, "main"), 1u);
  // The branch forked at main's only commit, so the merge base equals main itself. The expected id
  // is read natively from the same folder.
  EXPECT_EQ(merge_base_or(loc, "main"), resolve_commit(Location::local(repo.string()), "main").value());
  EXPECT_EQ(existing_sub_repos(at("/w"), {"repo", "gone"}), (std::vector<std::string>{"repo"}));
  // When the parent folder is missing, the result is one empty name and not an empty list.
  EXPECT_EQ(existing_sub_repos(at("/w/none"), {"repo"}), (std::vector<std::string>{""}));
  std::string calls = testkit::read_file(dir / "wsl.log");
  EXPECT_NE(calls.find(R"(["-d", ")" + distro + R"(", "--cd", "/w/repo", "--exec", "git", "rev-parse", "--verify", "-q", "HEAD"])"),
            std::string::npos)
      << calls;
  // A distribution that cannot be reached keeps every name.
  testkit::ScopedEnv known("FAKE_WSL_DISTROS", "Other");
  // Dropping names here would make repositories look deleted when the distribution is merely out
  // of reach.
  EXPECT_EQ(existing_sub_repos(at("/w"), {"a", "b"}), (std::vector<std::string>{"a", "b"}));
}

TEST_F(WslGit, MergesGoThroughWslExe) {
  fs::path repo = dir / "repo";
  // After the worktree is made, main gains commit m and zenta/t gains commit t, so the two
  // branches have diverged.
  ASSERT_EQ(testkit::run_sh("mkdir -p '" + repo.string() + "' && cd '" + repo.string() +
                            "' && git init -q -b main && git commit -q --allow-empty -m i && "
                            "git worktree add -q -b zenta/t ../wt && git commit -q --allow-empty -m m && "
                            "cd ../wt && git commit -q --allow-empty -m t"),
            0);
  testkit::ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + getenv("PATH"));
  testkit::ScopedEnv map("FAKE_WSL_MAP", "/w=" + dir.path().string());
  testkit::ScopedEnv wsl_log("FAKE_WSL_LOG", (dir / "wsl.log").string());
  auto base = merge_base_into_task(at("/w/wt"), "main");
  ASSERT_TRUE(base.ok()) << base.error();
  EXPECT_EQ(*base, MergeOutcome::merged);
  // This must follow the merge above: zenta/t now contains all of main, so main can fast-forward
  // to it. Without that step the histories would still be diverged.
  auto task = merge_task_into_main(at("/w/repo"), at("/w/wt"), "main", "zenta/t");
  ASSERT_TRUE(task.ok()) << task.error();
  EXPECT_NE(task->find("Fast-forward"), std::string::npos) << *task;
  // The merge whose messages are matched runs with English ones inside the distribution too.
  EXPECT_NE(testkit::read_file(dir / "wsl.log")
                .find(R"("--cd", "/w/wt", "--exec", "env", "LC_ALL=C", "git", "merge", "--no-edit", "main"])"),
            std::string::npos);
}

TEST(NativeGit, CancelledTokenDoesNotStopNativeWork) {
  TempDir t;
  ASSERT_EQ(testkit::run_sh("cd '" + t.path().string() +
                            "' && git init -q && git -c user.name=a -c user.email=a@b commit -q --allow-empty -m i "
                            "&& echo x > new.txt"),
            0);
  QueryRegistry slot;
  auto token = begin_query(slot, "a");
  begin_query(slot, "b");
  ASSERT_TRUE(token->cancelled);
  // The helper route would answer "consulta cancelada" for this token; the native route runs git
  // to the end and reports the untracked new.txt.
  auto r = repo_changes(Location::local(t.path().string()), "HEAD", token);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1u);
}

}  // namespace
}  // namespace zenta
