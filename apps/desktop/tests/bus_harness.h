// A real App whose tasks run fake agents in real terminals, linked over the
// bus: the lead (requester) and its helper (target). The pump is run by the
// test with a clock it can move forward.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_agents.h"
#include "apps/desktop/tests/terminal_fixture.h"
#include "tests/kit/kit.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/json/json.h"

namespace zenta::app::testing {

namespace fs = std::filesystem;

struct LogEvent {
  std::string event, text;
};

class BusHarness : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  fs::path home = tmp / "home";
  std::unique_ptr<testkit::ScopedEnv> env_home;
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  std::unique_ptr<App> app;
  Location loc;
  std::map<std::string, std::shared_ptr<PageChannel>> channels;
  std::chrono::nanoseconds skew{0};
  int next_request = 0;
  fs::path state_file = tmp / "state.json";

  void SetUp() override {
    fs::create_directories(home / ".zenta/bus/turns");
    env_home = std::make_unique<testkit::ScopedEnv>("HOME", home.string());
    loc.kind = LocationKind::local;
    loc.path = (tmp / "proj").string();
    testkit::write_file(home / ".zenta/bin/zenta", bus_client_script(), 0755);
    start(base_state());
  }

  void TearDown() override {
    app->terminals.kill_all_terminals();
    wait_for_enter_keys(*app);
    app->terminals.wait_idle();
    app.reset();
  }

  // The task id of a test's short name: task ids become parts of paths, so
  // they are UUID text, with the name spelled in hex at the end ("lead" is
  // 00000000-0000-4000-8000-00006c656164).
  static std::string tid(std::string_view name) {
    std::string hex;
    for (unsigned char c : name) hex += fmt::format("{:02x}", c);
    return "00000000-0000-4000-8000-" + std::string(12 - std::min<size_t>(12, hex.size()), '0') + hex;
  }

  static Task task(std::string_view name, std::string title, Agent agent, uint64_t created) {
    Task t;
    t.id = tid(name);
    t.project_id = "p";
    t.title = std::move(title);
    t.agent = agent;
    t.created_at = created;
    t.worktree = "/nowhere";
    return t;
  }

  AppState base_state(Agent helper_agent = Agent::claude) {
    AppState s;
    Project p;
    p.id = "p";
    p.name = "proj";
    p.location = loc;
    s.projects.push_back(p);
    s.tasks.push_back(task("lead", "Lead", Agent::codex, 1));
    s.tasks.push_back(task("helper", "Helper", helper_agent, 2));
    s.links.push_back({"L1", tid("lead"), tid("helper")});
    return s;
  }

  void start(AppState s) {
    if (app) TearDown();
    events.clear();
    platform::Services services;
    services.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard g(mu);
      events.emplace_back(std::string(name), std::move(payload));
    };
    app = std::make_unique<App>(state_file, std::move(s), std::move(services));
  }

  void set_agent(const std::string& name, Agent a) {
    auto s = app->state.lock();
    for (Task& t : s->tasks)
      if (t.id == tid(name)) t.agent = a;
  }

  BusInstant now() const { return BusClock::now() + skew; }
  void pump() { bus_pump(*app, now()); }
  template <class Pred>
  bool pump_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  // The folders and files of the task named `name`.
  fs::path bus_dir(const std::string& name) { return home / ".zenta/bus" / tid(name); }
  fs::path turn_file(const std::string& name) { return home / ".zenta/bus/turns" / (tid(name) + ".json"); }

  // What terminal opening does for the bus: folders and the endpoint.
  void register_endpoint(const std::string& name) {
    fs::create_directories(bus_dir(name) / "out");
    fs::create_directories(bus_dir(name) / "in");
    auto b = hooks::task_bus_dir(loc, tid(name));
    auto t = hooks::turn_file_path(loc, tid(name));
    ASSERT_TRUE(b && t);
    register_bus_endpoint(*app, tid(name), *b, *t, loc);
  }

  // The terminal of task `name` is "term-<name>".
  std::shared_ptr<PageChannel> spawn(const std::string& name, LaunchCommand cmd, bool track) {
    register_endpoint(name);
    auto ch = std::make_shared<PageChannel>();
    channels[name] = ch;
    EXPECT_TRUE(spawn_terminal(*app, "term-" + name, cmd, 100, 30, ch, tid(name), track));
    return ch;
  }

  // The fake agent of `name` in `mode` (see tests/fakes/bus-agent).
  void open_agent(const std::string& name, const std::string& mode, bool track) {
    LaunchCommand cmd{"python3",
                      {(testkit::fakes_dir() / "bus-agent").string()},
                      {{"ZENTA_TASK_ID", tid(name)}, {"HOME", home.string()}, {"FAKE_BUS_MODE", mode},
                       {"FAKE_BUS_LOG", (tmp / (name + ".log")).string()}},
                      {}};
    auto ch = spawn(name, cmd, track);
    ASSERT_TRUE(ch->wait_for("ready"));
  }

  // A plain shell terminal for `name` that runs `script` with the zenta command on its PATH.
  void open_shell(const std::string& name, const std::string& script) {
    std::string path = (home / ".zenta/bin").string() + ":/usr/bin:/bin";
    spawn(name,
          {"sh",
           {"-c", script + "; printf 'exit=%s\\n' \"$?\"; exec sleep 600"},
           {{"ZENTA_TASK_ID", tid(name)}, {"HOME", home.string()}, {"PATH", path}},
           {}},
          false);
  }

  std::string output(const std::string& id) {
    std::string t = channels[id]->text(), out;
    for (char c : t)
      if (c != '\r') out += c;
    return out;
  }

  std::vector<LogEvent> agent_log(const std::string& id) {
    std::vector<LogEvent> out;
    std::error_code ec;
    if (!fs::exists(tmp / (id + ".log"), ec)) return out;
    std::string text = testkit::read_file(tmp / (id + ".log"));
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      auto v = json::parse(std::string_view(text).substr(at, nl - at));
      if (v) out.push_back({v->find("event")->text, v->find("text")->text});
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  size_t entered(const std::string& id) {
    size_t n = 0;
    for (const LogEvent& e : agent_log(id)) n += e.event == "enter";
    return n;
  }

  // A request file as the zenta command writes it; gives its id.
  std::string request(const std::string& from, const std::string& op, const std::string& to,
                      const std::string& message = "", const std::string& max = "540") {
    std::string id = "100-" + std::to_string(++next_request);
    testkit::write_file(bus_dir(from) / "out" / (id + ".req"),
                        "op=" + op + "\nto=" + to + "\nmax=" + max + "\n\n" + message);
    return id;
  }
  std::string reply(const std::string& from, const std::string& id) {
    fs::path p = bus_dir(from) / "in" / (id + ".txt");
    std::error_code ec;
    return fs::exists(p, ec) ? testkit::read_file(p) : std::string();
  }
  // Pumps until the reply exists and gives it.
  std::string served(const std::string& from, const std::string& id) {
    pump_until([&] { return !reply(from, id).empty(); });
    return reply(from, id);
  }

  std::vector<std::string> emitted(const std::string& name) {
    std::lock_guard g(mu);
    std::vector<std::string> out;
    for (const auto& [n, p] : events)
      if (n == name) out.push_back(p);
    return out;
  }
};

}  // namespace zenta::app::testing
