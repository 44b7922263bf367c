// The watcher over a real agent terminal: a stand-in agent that works, asks
// for input, gets it, and finishes, as its hooks would report it into its
// status file; its card walks through the columns, and the desktop
// notifications reach a notification server on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/lib/status_watch.h"
#include "apps/desktop/lib/terminal_spawn.h"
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

TEST(StatusWatchEndToEnd, AgentWorksAsksAndFinishes) {
  PrivateBus bus;
  ASSERT_TRUE(bus.start()) << "no private session bus";
  // The notification service connects once per process, on first use: this
  // test's process has not used it before.
  testkit::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address);

  testkit::TempDir tmp;
  AppState state;
  Project p;
  p.id = "p";
  state.projects.push_back(p);
  Task t;
  t.id = "t";
  t.project_id = "p";
  t.title = "Fix <login> & ship";
  t.agent = Agent::codex;
  t.column = "progress";  // where task_start puts it
  state.tasks.push_back(t);

  std::mutex mu;
  std::vector<std::string> columns;  // the task-column events, in order
  platform::Services sv;
  sv.emit = [&](std::string_view name, std::string payload) {
    if (name != "task-column") return;
    auto v = json::parse(payload);
    std::lock_guard g(mu);
    columns.push_back(v ? v->find("column")->text : "?");
  };
  sv.notify = [](std::string summary, std::string body) { platform::send_notification("Zenta", summary, body); };
  sv.main_window_focused = [] { return false; };
  App app(tmp / "data/state.json", std::move(state), sv);

  // The agent: its hooks write the status file at each turn. It waits for a
  // line between turns, so that every turn is seen whatever the machine's load.
  fs::path status = tmp / "status/t";
  fs::create_directories(status.parent_path());
  LaunchCommand agent{"sh",
                      {"-c",
                       "f=\"$ZENTA_STATUS_FILE\"; printf working > \"$f\"; echo thinking; read go; "
                       "printf waiting > \"$f\"; echo 'Proceed? [y/n]'; read answer; "
                       "printf working > \"$f\"; echo \"got $answer\"; read go; "
                       "printf done > \"$f\"; echo finished; sleep 60"},
                      {{"ZENTA_STATUS_FILE", status.string()}},
                      tmp.path().string()};
  ASSERT_TRUE(spawn_terminal(app, "term-t", agent, 80, 24, nullptr, std::string("t"), true));
  (*app.status_files.lock())["t"] = status;

  // One pass, then whether the hook's word and the status are these.
  auto reached = [&](const std::string& hook, const std::string& want) {
    status_watch_tick(app);
    {
      auto act = app.activity.lock();
      auto it = act->find("t");
      if (it == act->end() || it->second.hook_text != hook) return false;
    }
    auto s = app.statuses.lock();
    auto it = s->find("t");
    return it != s->end() && it->second == want;
  };
  ASSERT_TRUE(wait_until([&] { return reached("working", "working"); }));
  ASSERT_TRUE(app.terminals.write_terminal("term-t", "\r"));
  ASSERT_TRUE(wait_until([&] { return reached("waiting", "waiting"); }));
  ASSERT_TRUE(app.terminals.write_terminal("term-t", "y\r"));
  ASSERT_TRUE(wait_until([&] { return reached("working", "working"); }));
  ASSERT_TRUE(app.terminals.write_terminal("term-t", "\r"));
  ASSERT_TRUE(wait_until([&] { return reached("done", "done"); }));

  {
    std::lock_guard g(mu);
    EXPECT_EQ(columns, (std::vector<std::string>{"waiting", "progress", "review"}));
  }
  auto saved = parse_app_state(read_file(tmp / "data/state.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->tasks[0].column, "review");

  // Both notices, their markup escaped by the notification service.
  ASSERT_TRUE(wait_until([&] { return std::ranges::count(lines_of(bus.log), '\n') >= 2; }, 10s));
  EXPECT_EQ(lines_of(bus.log),
            R"({"app": "Zenta", "summary": "Zenta", "body": "Fix &lt;login&gt; &amp; ship está esperando você"})"
            "\n"
            R"({"app": "Zenta", "summary": "Zenta", "body": "Fix &lt;login&gt; &amp; ship terminou"})"
            "\n");

  app.terminals.kill_all_terminals();
  app.terminals.wait_idle();
}

}  // namespace
}  // namespace zenta::app
