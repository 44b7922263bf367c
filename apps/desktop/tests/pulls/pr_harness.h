// An App over real repositories whose origin is a local bare repository,
// with gh and az stand-ins on PATH, a clock the test moves, and the events
// the pull-request status thread sends, recorded. No dispatcher: this suite
// also runs under ThreadSanitizer, which builds without the window.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/pulls/pr_status.h"
#include "tests/kit/kit.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tests/git/git_home.h"
#include "zenta-core/util/quote.h"

namespace zenta::app::prtest {

namespace fs = std::filesystem;

struct Event {
  std::string name, payload;
};

class PrHarness : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  fs::path home = tmp / "home", data = tmp / "data", gh = tmp / "gh", az = tmp / "az";
  std::unique_ptr<gittest::ScopedGitHome> git_home;
  std::unique_ptr<testkit::ScopedEnv> path, gh_dir, az_dir;
  AppState initial;
  std::unique_ptr<App> app;
  std::mutex events_mu;
  std::vector<Event> events;
  std::atomic<uint64_t> unix_now{1'000'000};
  std::atomic<int64_t> mono_secs{0};
  std::chrono::milliseconds gh_limit = kGhLimit;

  void SetUp() override {
    git_home = std::make_unique<gittest::ScopedGitHome>(tmp.path(), home);
    fs::create_directories(data);
    fs::create_directories(gh);
    fs::create_directories(az);
    path = std::make_unique<testkit::ScopedEnv>("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
    gh_dir = std::make_unique<testkit::ScopedEnv>("FAKE_GH_DIR", gh.string());
    az_dir = std::make_unique<testkit::ScopedEnv>("FAKE_AZ_DIR", az.string());
  }

  void TearDown() override {
    if (app) app->pr_status_thread.join_all();
  }

  PrClock clock() {
    return {[this] { return unix_now.load(); },
            [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(mono_secs.load())); },
            gh_limit};
  }

  void sh(const std::string& script) { ASSERT_EQ(testkit::run_sh(script), 0) << script; }

  // A repository on main with an origin (gittest::add_bare_origin).
  fs::path repo_with_origin(const fs::path& dir, std::string fetch_url = "") {
    gittest::make_hello_repo(dir);
    gittest::add_bare_origin(dir, std::move(fetch_url));
    return dir;
  }

  Project& add_project(const fs::path& dir, bool git = true) {
    Project p;
    p.id = "p" + std::to_string(initial.projects.size() + 1);
    p.name = dir.filename().string();
    p.location = Location::local(dir.string());
    p.base_branch = "main";
    p.git = git;
    initial.projects.push_back(p);
    return initial.projects.back();
  }

  // A started task with its worktrees, stored in the state to start with.
  Task& add_task(const Project& p, const std::string& prompt) {
    NewTask in;
    in.project_id = p.id;
    in.prompt = prompt;
    in.agent = Agent::shell;
    auto t = create_task_worktrees(initial, p, in, false);
    EXPECT_TRUE(t.ok()) << t.error();
    initial.tasks.push_back(t.ok() ? *t : Task{});
    return initial.tasks.back();
  }

  // Pushes the task's branch from a folder of it, as task_pr would.
  void push(const fs::path& folder, const std::string& branch) {
    sh("cd " + sh_quote(folder.string()) + " && echo x >> work.txt && git add -A && git commit -qm work && "
       "git push -q -u origin " + sh_quote(branch) + " 2>/dev/null");
  }

  void start_app() {
    platform::Services services;
    services.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard g(events_mu);
      events.push_back({std::string(name), std::move(payload)});
    };
    app = std::make_unique<App>(data / "state.json", clone_app_state(initial), services);
  }

  // One task_pr_status, then the thread's whole run.
  void check(const std::string& project_id) {
    Status s = task_pr_status(*app, project_id, clock());
    ASSERT_TRUE(s.ok()) << s.error();
    app->pr_status_thread.join_all();
    ASSERT_FALSE(app->pr_status.lock()->running);
  }

  std::vector<Event> take_events() {
    std::lock_guard g(events_mu);
    return std::exchange(events, {});
  }

  std::optional<PrInfo> pr_of(const std::string& task_id) {
    auto s = app->state.lock();
    for (const Task& t : s->tasks)
      if (t.id == task_id) return t.pr;
    return std::nullopt;
  }

  // The subcommands the stand-in was called with, "pr-list" and so on.
  static std::vector<std::string> subcommands(const fs::path& dir) {
    std::vector<std::string> out;
    for (const testkit::StandinCall& c : testkit::standin_calls(dir)) {
      std::string key;
      for (const std::string& a : c.args) {
        if (a.starts_with("-")) break;
        key += (key.empty() ? "" : "-") + a;
      }
      out.push_back(key);
    }
    return out;
  }
};

}  // namespace zenta::app::prtest
