/*
 * Checks how the program starts and ends against temporary folders: which data folder it picks,
 * what setup clears and loads, and when open terminals are ended. A saved state.json goes in
 * first, since setup_app builds the App from it and publishes that App through Env. From then on
 * page loads, the exit and the request to bring the window forward reach the App or the services
 * through the same Env.
 */
#include "apps/desktop/lib/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/kit/kit.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tests/git/git_home.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

TEST(Setup, DataFolderOverride) {
  {
    // Each case has a block of its own, so its ScopedEnv ends before the next one begins.
    ScopedEnv e("ZENTA_DATA_DIR", std::nullopt);
    EXPECT_EQ(data_dir_override(), std::nullopt);
  }
  {
    ScopedEnv e("ZENTA_DATA_DIR", "");  // empty counts as unset
    EXPECT_EQ(data_dir_override(), std::nullopt);
  }
  {
    ScopedEnv e("ZENTA_DATA_DIR", "/x/y");
    EXPECT_EQ(data_dir_override(), fs::path("/x/y"));
  }
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  // With no override the program's own folder is appended to XDG_DATA_HOME; an override is used as
  // it stands, so /o stays /o.
  EXPECT_EQ(data_folder(std::nullopt).value(), tmp / "dev.zenta.Zenta");
  EXPECT_EQ(data_folder(fs::path("/o")).value(), fs::path("/o"));
}

TEST(Setup, PreparesTheFolderLoadsTheStateAndRegistersEverything) {
  TempDir tmp;
  fs::path dir = tmp / "data";
  // Left over from an earlier run: setup must remove these four and still read the state.json
  // beside them.
  for (const char* name : {"processes.log", "processes.old.log", "running", "last-close.txt"}) {
    testkit::write_file(dir / name, "old");
  }
  AppState s;
  s.settings.claude_usage = false;
  Project p;
  p.id = "p1";
  p.name = "demo";
  p.location = Location::local("/src/demo");
  s.projects.push_back(p);
  ASSERT_TRUE(save_state(dir / "state.json", s).ok());

  // Never destroyed, as in the program.
  static Env& env = *new Env;
  bool forwarded = false;
  platform::Services services;
  services.bring_main_window_forward = [&] { forwarded = true; };
  EXPECT_EQ(env.app.load(), nullptr);
  kill_terminals_on_page_load(env, platform::PageLoad::started);  // no App yet: nothing happens

  ASSERT_TRUE(setup_app(env, services, dir).ok());
  for (const char* name : {"processes.log", "processes.old.log", "running", "last-close.txt"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  App* app = env.app.load();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->state_file.path(), dir / "state.json");
  EXPECT_EQ(app->state.lock()->projects.size(), 1u);
  EXPECT_FALSE(app->state.lock()->settings.claude_usage);
  EXPECT_FALSE(app->english);
  EXPECT_EQ(*env.dir.load(), dir);
  EXPECT_FALSE(app->pending_update.lock()->has_value());
  EXPECT_EQ(app->update_source.feed, "https://updates.zenta.dev/updates/latest.json");
  EXPECT_FALSE(app->update_source.loopback_http);

  // A page load that finished leaves the terminals alone; one that starts
  // ends them all, and so does the exit.
  auto open = [&](const std::string& id) {
    // Shared, because the exit callback can run after open has returned and this local is gone.
    auto ended = std::make_shared<std::promise<void>>();
    // Left alone, the command runs for 30 s, longer than the 20 s waits below, so an end seen
    // there comes from the kill.
    LaunchCommand cmd{"/bin/sleep", {"30"}, {}, std::nullopt};
    Status s = app->terminals.open_session(id, 80, 24, cmd, [](std::string) {},
                                           [ended](pty::ExitInfo) { ended->set_value(); });
    EXPECT_TRUE(s.ok()) << s.error();
    return ended->get_future();
  };
  auto first = open("term-1");
  kill_terminals_on_page_load(env, platform::PageLoad::finished);
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(app->terminals.is_terminal_open("term-1"));
  kill_terminals_on_page_load(env, platform::PageLoad::started);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);

  auto second = open("term-2");
  on_exit(env);
  EXPECT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);

  bring_main_window_forward(env);
  EXPECT_TRUE(forwarded);
}

TEST(Setup, WhatACreationCutShortLeftGoesBeforeAnyCommand) {
  TempDir tmp;
  gittest::ScopedGitHome git_home(tmp.path(), tmp / "home");
  fs::path repo = tmp / "src" / "demo";
  gittest::make_hello_repo(repo);
  AppState s;
  Project p;
  p.id = "p1";
  p.name = "demo";
  p.location = Location::local(repo.string());
  p.base_branch = "main";
  p.git = true;
  s.projects.push_back(p);
  fs::path dir = tmp / "data";
  ASSERT_TRUE(save_state(dir / "state.json", s).ok());
  // The saved state has the project but no task, so nothing owns this folder and setup must have
  // removed it by the time it returns.
  fs::path claimed = tmp / "home/zenta/demo/fix";
  fs::create_directories(claimed);

  static Env& env = *new Env;  // setup starts a detached watcher that keeps using App
  // No service is set here; setup has to manage without them.
  ASSERT_TRUE(setup_app(env, platform::Services{}, dir).ok());
  EXPECT_FALSE(fs::exists(claimed));
}

}  // namespace
}  // namespace zenta::app
