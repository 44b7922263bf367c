// An App over a temporary data folder, with a home folder, git settings and
// repositories of its own, driven through the real dispatcher; events the
// commands send are recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/kit.h"
#include "zenta-core/json/json.h"
#include "zenta-core/tests/git/git_home.h"

namespace zenta::app::testing_tasks {

namespace fs = std::filesystem;

// A task terminal's started-mark thread sleeps 30 s holding its App: tests
// that open task terminals hand their Apps here, to live until the program
// ends, so that thread never wakes into a freed one.
inline void keep_until_exit(std::unique_ptr<App> app) {
  static auto* apps = new std::vector<std::unique_ptr<App>>;
  apps->push_back(std::move(app));
}

struct Event {
  std::string name, payload;
};

class TaskHarness : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  fs::path home = tmp / "home";
  fs::path data = tmp / "data";
  std::unique_ptr<gittest::ScopedGitHome> git_home;
  std::unique_ptr<App> app;
  Env env;
  std::mutex events_mu;
  std::vector<Event> events;

  void SetUp() override {
    git_home = std::make_unique<gittest::ScopedGitHome>(tmp.path(), home);
    fs::create_directories(data);
    start_app({});
  }

  void start_app(AppState s) {
    platform::Services services;
    services.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard g(events_mu);
      events.push_back({std::string(name), std::move(payload)});
    };
    app = std::make_unique<App>(data / "state.json", std::move(s), services);
    env.app = app.get();
    env.dir = &data;
  }

  std::vector<Event> take_events() {
    std::lock_guard g(events_mu);
    return std::exchange(events, {});
  }

  // "ok:<json>" or "err:<text>".
  std::string call(std::string name, std::string args = "{}") {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    return dispatch_call(env, std::move(c));
  }

  // The reply of a call that must succeed, parsed.
  json::Value ok(std::string name, std::string args = "{}") {
    std::string r = call(name, args);
    EXPECT_TRUE(r.starts_with("ok:")) << name << " " << args << " -> " << r;
    if (!r.starts_with("ok:")) return {};
    auto v = json::parse(r.substr(3));
    EXPECT_TRUE(v.ok()) << r;
    return v.ok() ? std::move(v).value() : json::Value{};
  }

  static std::string text_of(const json::Value& v, std::string_view key) {
    const json::Value* f = v.find(key);
    return f && f->is_string() ? f->text : std::string("<none>");
  }

  AppState state() { return clone_app_state(*app->state.lock()); }
  // What a restart would load.
  AppState saved() { return load_state(data / "state.json"); }

  void sh(const std::string& script) { ASSERT_EQ(testkit::run_sh(script), 0) << script; }

  fs::path make_repo(const fs::path& dir) {
    gittest::make_hello_repo(dir);
    return dir;
  }

  bool branch_there(const fs::path& repo, const std::string& b) {
    return testkit::run_sh("git -C '" + repo.string() + "' rev-parse -q --verify 'refs/heads/" + b + "' >/dev/null") ==
           0;
  }

  int worktree_count(const fs::path& repo) {
    int n = 0;
    std::string file = (tmp / "wt.txt").string();
    testkit::run_sh("git -C '" + repo.string() + "' worktree list --porcelain > '" + file + "'");
    std::string text = testkit::read_file(file);
    for (size_t at = 0; (at = text.find("worktree ", at)) != std::string::npos; at++) n++;
    return n;
  }

  // Adds the repository as a project through the command; gives its id.
  std::string add_project(const fs::path& dir) {
    json::Value p = ok("add_project", R"({"path":")" + dir.string() + R"("})");
    return text_of(p, "id");
  }

  static std::string quoted(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
  }
};

// A TaskHarness with one git project added through the command: the
// repository tmp/src/shop on main.
class ProjectHarness : public TaskHarness {
 protected:
  fs::path repo;
  std::string pid;

  void SetUp() override {
    TaskHarness::SetUp();
    repo = make_repo(tmp / "src" / "shop");
    pid = add_project(repo);
  }
};

}  // namespace zenta::app::testing_tasks
