// The watcher over a real agent terminal: a task's terminal opened as the
// page opens it, with the fake Gemini CLI running the hooks Zenta installed;
// its turns (work, a question, work again, the end) walk its card through the
// columns, and the desktop notifications reach a stand-in notification
// server on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/lib/status_watch.h"
#include "apps/desktop/lib/terminal_commands.h"
#include "apps/desktop/tests/task_harness.h"
#include "apps/desktop/tests/terminal_fixture.h"
#include "platform/notify.h"
#include "tests/kit/kit.h"
#include "zenta-core/json/json.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::read_file;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

std::string lines_of(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) ? read_file(p) : "";
}

// A dbus-daemon of our own and the stand-in notification server on it; both
// are ended by their process ids.
struct PrivateBus {
  testkit::TempDir tmp;
  std::string address;
  pid_t daemon = 0, server = 0;
  fs::path log = tmp / "notifications";

  bool start() {
    fs::path info = tmp / "bus";
    if (testkit::run_sh(fmt::format("dbus-daemon --session --fork --print-address=1 --print-pid=1 > '{}'",
                                    info.string())) != 0)
      return false;
    std::ifstream in(info);
    std::getline(in, address);
    in >> daemon;
    if (address.empty() || daemon <= 0) return false;
    fs::path pid = tmp / "server.pid", ready = tmp / "ready";
    testkit::run_sh(fmt::format("DBUS_SESSION_BUS_ADDRESS='{}' '{}' '{}' > '{}' 2>&1 & echo $! > '{}'", address,
                                (testkit::fakes_dir() / "notification-server").string(), log.string(),
                                ready.string(), pid.string()));
    std::ifstream(pid) >> server;
    return wait_until([&] { return lines_of(ready).find("ready") != std::string::npos; }, 10s);
  }
  ~PrivateBus() {
    if (server > 0) ::kill(server, SIGTERM);
    if (daemon > 0) ::kill(daemon, SIGTERM);
  }
};

// The started-mark thread of a task terminal sleeps 30 s holding its App, so
// the App stays until the program ends.
std::vector<std::unique_ptr<App>>& kept_apps() {
  static std::vector<std::unique_ptr<App>> apps;
  return apps;
}

class WatchEndToEnd : public testing_tasks::TaskHarness {
 protected:
  PrivateBus bus;
  std::unique_ptr<testkit::ScopedEnv> env_bus, env_shell, env_events;
  std::mutex mu;
  std::vector<std::string> columns;  // the task-column events, in order

  void SetUp() override {
    TaskHarness::SetUp();
    ASSERT_TRUE(bus.start()) << "no private session bus";
    // The notification service connects once per process, on first use:
    // this process has not used it before.
    env_bus = std::make_unique<testkit::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus.address);
    // Debian's /etc/profile sets PATH anew in login shells: the fakes come
    // from the home folder's own profile, as a user's agents would.
    testkit::write_file(home / ".bash_profile", "export PATH='" + testkit::fakes_dir().string() + "':\"$PATH\"\n");
    env_shell = std::make_unique<testkit::ScopedEnv>("SHELL", "/bin/bash");
    env_events = std::make_unique<testkit::ScopedEnv>("FAKE_AGENT_EVENTS", "prompt,tool");

    platform::Services sv;
    sv.emit = [this](std::string_view name, std::string payload) {
      if (name != "task-column") return;
      auto v = json::parse(payload);
      std::lock_guard g(mu);
      columns.push_back(v ? text_of(*v, "column") : "?");
    };
    sv.notify = [](std::string summary, std::string body) {
      platform::send_notification("Zenta", summary, body);
    };
    sv.main_window_focused = [] { return false; };
    app = std::make_unique<App>(data / "state.json", AppState{}, sv);
    env.app = app.get();
  }
  void TearDown() override {
    app->terminals.kill_all_terminals();
    app->terminals.wait_idle();
    env.app = nullptr;
    kept_apps().push_back(std::move(app));
  }

  // Opens the task's terminal as the page does; the screen is what it shows.
  std::shared_ptr<testkit::PageChannel> open_terminal(const std::string& task, const std::string& term) {
    platform::Call open;
    open.name = "open_task_terminal";
    open.args_json = R"({"taskId":")" + task + R"(","termId":")" + term + R"(","cols":100,"rows":30})";
    auto screen = std::make_shared<testkit::PageChannel>();
    open.channels["onData"] = screen;
    auto opened = std::make_shared<std::promise<std::string>>();
    invoke(env, std::move(open), [opened](Result<std::string> r) { opened->set_value(r ? *r : r.error()); });
    std::string reply = opened->get_future().get();
    EXPECT_EQ(reply, "null");
    return screen;
  }

  // Passes of the watcher until the task's hook has reported `hook` and its
  // status is `status`.
  bool reached(const std::string& task, const std::string& hook, const std::string& status) {
    return wait_until([&] {
      status_watch_tick(*app);
      {
        auto act = app->activity.lock();
        auto it = act->find(task);
        if (it == act->end() || it->second.hook_text != hook) return false;
      }
      auto s = app->statuses.lock();
      auto it = s->find(task);
      return it != s->end() && it->second == status;
    });
  }
};

TEST_F(WatchEndToEnd, AgentWorksAsksAndFinishes) {
  std::string pid = text_of(ok("add_project", R"({"path":")" + make_repo(tmp / "src/shop").string() + R"("})"), "id");
  std::string id = text_of(
      ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":"fix the login","agent":"gemini"}})"),
      "id");
  ok("task_rename", R"({"taskId":")" + id + R"(","title":"Fix <login> & ship"})");
  ASSERT_EQ(state().tasks[0].column, "progress");

  // The page opens the task's terminal; the agent's first turn is work.
  auto screen = open_terminal(id, "term-1");
  ASSERT_TRUE(reached(id, "working", "working")) << screen->text();

  // When the agent is gone its terminal is the user's shell: each later turn
  // is the fake agent again, run from there, so it runs the same hooks.
  auto turn = [&](const std::string& events) {
    return app->terminals.write_terminal("term-1", "FAKE_AGENT_EVENTS=" + events + " gemini\r");
  };
  ASSERT_TRUE(turn("notify"));
  ASSERT_TRUE(reached(id, "waiting", "waiting")) << screen->text();
  ASSERT_TRUE(turn("prompt,tool"));
  ASSERT_TRUE(reached(id, "working", "working"));
  ASSERT_TRUE(turn("stop"));
  ASSERT_TRUE(reached(id, "done", "done")) << screen->text();

  {
    std::lock_guard g(mu);
    EXPECT_EQ(columns, (std::vector<std::string>{"waiting", "progress", "review"}));
  }
  EXPECT_EQ(saved().tasks[0].column, "review");

  // Both notices, their markup escaped by the notification service.
  ASSERT_TRUE(wait_until([&] { return std::ranges::count(lines_of(bus.log), '\n') >= 2; }, 10s));
  EXPECT_EQ(lines_of(bus.log),
            R"({"app": "Zenta", "summary": "Zenta", "body": "Fix &lt;login&gt; &amp; ship está esperando você"})"
            "\n"
            R"({"app": "Zenta", "summary": "Zenta", "body": "Fix &lt;login&gt; &amp; ship terminou"})"
            "\n");
}

TEST_F(WatchEndToEnd, ApprovalWaitsThroughTheAgentsRedrawsUntilTheUserAnswers) {
  // Codex rings the bell for an approval and then keeps redrawing its
  // spinner while the question stays up; its title request notifies on the
  // side meanwhile.
  testkit::ScopedEnv events("FAKE_AGENT_EVENTS", "prompt,title,approve,stop");
  std::string pid = text_of(ok("add_project", R"({"path":")" + make_repo(tmp / "src/shop").string() + R"("})"), "id");
  std::string id = text_of(
      ok("create_task", R"({"input":{"project_id":")" + pid + R"(","prompt":"fix the login","agent":"codex"}})"), "id");
  auto screen = open_terminal(id, "term-1");
  auto status = [&] {
    status_watch_tick(*app);
    auto s = app->statuses.lock();
    auto it = s->find(id);
    return it == s->end() ? std::string() : it->second;
  };
  ASSERT_TRUE(wait_until([&] { return status() == "waiting"; })) << screen->text();
  // Passes over two seconds of redraws: the card stays in the waiting column.
  for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(50ms))
    ASSERT_EQ(status(), "waiting") << screen->text();
  ASSERT_TRUE(pty_write(*app, "term-1", "y\r"));
  ASSERT_TRUE(wait_until([&] { return status() == "done"; })) << screen->text();
  std::lock_guard g(mu);
  EXPECT_EQ(columns, (std::vector<std::string>{"waiting", "progress", "review"}));
}

TEST_F(WatchEndToEnd, EveryAgentKindReportsThroughItsOwnHooks) {
  // One whole turn at once (the fake's default): whatever the agent's status
  // source, the watcher must end at "done" with the card in review.
  testkit::ScopedEnv events("FAKE_AGENT_EVENTS", std::nullopt);
  std::string pid = text_of(ok("add_project", R"({"path":")" + make_repo(tmp / "src/shop").string() + R"("})"), "id");
  for (const char* agent : {"claude", "codex", "gemini", "opencode", "copilot", "antigravity"}) {
    SCOPED_TRACE(agent);
    std::string id = text_of(ok("create_task", R"({"input":{"project_id":")" + pid +
                                                   R"(","prompt":"fix the login","agent":")" + agent + "\"}}"),
                             "id");
    auto screen = open_terminal(id, std::string("term-") + agent);
    bool done = wait_until([&] {
      status_watch_tick(*app);
      auto s = app->statuses.lock();
      auto it = s->find(id);
      return it != s->end() && it->second == "done";
    });
    EXPECT_TRUE(done) << screen->text();
    for (const Task& t : state().tasks) {
      if (t.id == id) {
        EXPECT_EQ(t.column, "review");
      }
    }
  }
}

}  // namespace
}  // namespace zenta::app
