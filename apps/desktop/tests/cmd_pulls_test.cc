/*
 * Tests opening a pull request for a task and the background check that finds its state. Each test
 * makes a repository with a local bare origin, adds it as a project, and starts a task whose
 * worktree gets a commit; canned gh or az answers then decide what the command sees. Both commands
 * share app->pr_status, which holds the last check time per task and the Azure cool-downs, so the
 * tests plant entries there and watch which ones a reply clears.
 */
#include <gtest/gtest.h>

#include "apps/desktop/tests/task_harness.h"
#include "zenta-core/util/quote.h"

namespace zenta::app {
namespace {

using testing_tasks::TaskHarness;
using testkit::standin_answer;
namespace fs = std::filesystem;

// A project whose origin is a local bare repository (the fetch address
// `origin` may name another host: pushes go to the bare one), with the gh
// and az stand-ins on PATH.
class PullCommands : public TaskHarness {
 protected:
  fs::path repo, gh = tmp / "gh", az = tmp / "az";
  std::string pid;
  // Held by pointer because they are set in SetUp, after the base fixture is ready; destroying
  // them ends the overrides.
  std::unique_ptr<testkit::ScopedEnv> path, gh_dir, az_dir;

  void SetUp() override {
    TaskHarness::SetUp();
    fs::create_directories(gh);
    fs::create_directories(az);
    path = std::make_unique<testkit::ScopedEnv>("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
    gh_dir = std::make_unique<testkit::ScopedEnv>("FAKE_GH_DIR", gh.string());
    az_dir = std::make_unique<testkit::ScopedEnv>("FAKE_AZ_DIR", az.string());
  }
  // The check runs on its own thread and uses the app, so it must finish before the fixture is
  // taken apart.
  void TearDown() override { app->pr_status_thread.join_all(); }

  void make_project(const std::string& fetch_url = "") {
    repo = make_repo(tmp / "src" / "shop");
    gittest::add_bare_origin(repo, fetch_url);
    pid = add_project(repo);
  }

  // A started task with one commit of its own; its id.
  std::string task_with_work(const std::string& prompt, bool draft = false) {
    json::Value t = ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":)" + quoted(prompt) +
                                          R"(,"agent":"shell","draft":)" + (draft ? "true" : "false") + "}}");
    // A draft has not started and has no worktree to commit in.
    if (!draft)
      sh("cd " + sh_quote(text_of(t, "worktree")) + " && echo x > x.txt && git add x.txt && git commit -qm 'Fix x'");
    return text_of(t, "id");
  }
  static std::string task_arg(const std::string& id) { return R"({"taskId":")" + id + R"("})"; }
};

TEST_F(PullCommands, OpenedThenCheckedByTheThread) {
  make_project();
  std::string tid = task_with_work("Fix checkout");
  app->pr_status.lock()->attempts[tid] = unix_now_secs();  // an earlier check found nothing
  standin_answer(gh, "pr-create", "https://github.com/o/shop/pull/5\n");
  EXPECT_EQ(call("task_pr", task_arg(tid)), "ok:\"https://github.com/o/shop/pull/5\"");
  EXPECT_FALSE(app->pr_status.lock()->attempts.contains(tid));  // due again at once

  std::string draft = task_with_work("Later", true);
  EXPECT_EQ(call("task_pr", task_arg(draft)), "err:tarefa ainda não começou");
  EXPECT_EQ(call("task_pr", task_arg("nope")), "err:tarefa não encontrada");

  standin_answer(gh, "pr-list", R"([{"number":5,"state":"OPEN","url":"https://github.com/o/shop/pull/5"}])");
  // Throws away events from the earlier steps, so the count below covers the check alone.
  take_events();
  EXPECT_EQ(call("task_pr_status", R"({"projectId":")" + pid + R"("})"), "ok:null");
  // The command replies before the result is known; the event and the saved number can be read
  // reliably only after this join.
  app->pr_status_thread.join_all();
  auto ev = take_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "task-pr");
  EXPECT_NE(ev[0].payload.find(R"("number":5,"state":"open")"), std::string::npos) << ev[0].payload;
  EXPECT_EQ(saved().tasks.at(0).pr->number, 5u);

  EXPECT_EQ(call("task_pr_status", R"({"projectId":"nope"})"), "err:projeto não encontrado");
  EXPECT_EQ(call("task_pr_status", "{}"),
            "err:invalid args `projectId` for command `task_pr_status`: command task_pr_status missing required key "
            "projectId");
}

TEST_F(PullCommands, AzureCliThatAnsweredEndsItsCooldown) {
  // The fetch address is what selects az here instead of gh.
  make_project("https://dev.azure.com/org/proj/_git/shop");
  std::string tid = task_with_work("Fix checkout");
  // Cool-downs are kept per place and organisation, not per repository: the key stops at org.
  const std::string key = "local https://dev.azure.com/org";
  app->pr_status.lock()->az_cooldown[key] = std::chrono::steady_clock::now();
  app->pr_status.lock()->attempts[tid] = 1;

  // The CLI is not signed in: the create page, and the cool-down stays.
  standin_answer(az, "repos-pr-create", "", 1, "ERROR: Please run 'az login' to setup account.");
  std::string page = call("task_pr", task_arg(tid));
  EXPECT_TRUE(page.find("/pullrequestcreate?sourceRef=") != std::string::npos) << page;
  EXPECT_TRUE(app->pr_status.lock()->az_cooldown.contains(key));

  standin_answer(az, "repos-pr-create", R"({"pullRequestId":12,"status":"active","isDraft":false})");
  // The answer carries no link, so the address is put together from the repository's address and
  // the id, 12.
  EXPECT_EQ(call("task_pr", task_arg(tid)), "ok:\"https://dev.azure.com/org/proj/_git/shop/pullrequest/12\"");
  EXPECT_FALSE(app->pr_status.lock()->az_cooldown.contains(key));
  EXPECT_FALSE(app->pr_status.lock()->attempts.contains(tid));
}

}  // namespace
}  // namespace zenta::app
