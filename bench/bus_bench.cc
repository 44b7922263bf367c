// The agent bus: how long a request waits between the `zenta` command's
// rename and the paste reaching the target's terminal, with the pump on its
// 700 ms cadence and with a pass run at once (what the pump itself adds);
// and what one pass costs with 50 linked agents, idle and with a request in
// flight to each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_agents.h"
#include "apps/desktop/lib/status_watch.h"
#include "apps/desktop/lib/terminal_spawn.h"
#include "tests/kit/channel.h"
#include "tests/kit/kit.h"
#include "zenta-core/hooks/scripts.h"

namespace {

using namespace zenta;
using namespace zenta::app;
using namespace std::chrono;
namespace fs = std::filesystem;

// Task ids become parts of paths and are UUID text: the n-th task's.
std::string tid(uint64_t n) { return fmt::format("00000000-0000-4000-8000-{:012x}", n); }

// Titled "Task <name>" (its handle "task-<name>").
Task task(uint64_t n, std::string_view name, Agent agent) {
  Task t;
  t.id = tid(n);
  t.project_id = "p";
  t.title = fmt::format("Task {}", name);
  t.agent = agent;
  return t;
}

struct World {
  testkit::TempDir tmp;
  testkit::ScopedEnv home{"HOME", (tmp / "home").string()};
  Location loc = Location::local((tmp / "proj").string());
  std::unique_ptr<App> app;

  explicit World(AppState s) {
    Project p;
    p.id = "p";
    p.location = loc;
    s.projects.push_back(p);
    app = std::make_unique<App>(tmp / "state.json", std::move(s), platform::Services{});
  }
  ~World() {
    app->terminals.kill_all_terminals();
    wait_for_enter_keys(*app);
    app->terminals.wait_idle();
  }
  fs::path bus(const std::string& id) { return tmp / "home/.zenta/bus" / id; }
  void endpoint(const std::string& id) {
    fs::create_directories(bus(id) / "out");
    fs::create_directories(bus(id) / "in");
    fs::create_directories(tmp / "home/.zenta/bus/turns");
    register_bus_endpoint(*app, id, *hooks::task_bus_dir(loc, id), *hooks::turn_file_path(loc, id), loc);
  }
  void request(const std::string& from, int n) {
    fs::path out = bus(from) / "out";
    std::string id = fmt::format("1-{}", n);
    testkit::write_file(out / (id + ".tmp"), fmt::format("op=send\nto=task-b\nmax=540\n\nreq-{}-end", n));
    fs::rename(out / (id + ".tmp"), out / (id + ".req"));
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// From the request file's rename to its text echoed by the target's
// terminal. `cadence`: the pump runs on its own 700 ms beat, as in the
// application; otherwise a pass runs right after the rename.
void request_latency(benchmark::State& st, bool cadence) {
  AppState s;
  s.tasks = {task(0xa, "a", Agent::codex), task(0xb, "b", Agent::gemini)};
  s.links = {{"L", tid(0xa), tid(0xb)}};
  World w(std::move(s));
  w.endpoint(tid(0xa));
  w.endpoint(tid(0xb));
  auto sink = std::make_shared<testkit::PageChannel>();
  auto none = std::make_shared<testkit::PageChannel>();
  // The line discipline echoes what is typed: the echo marks the paste's arrival.
  (void)spawn_terminal(*w.app, "ta", {"sleep", {"600"}, {}, {}}, 80, 24, none, tid(0xa), true);
  (void)spawn_terminal(*w.app, "tb", {"sh", {"-c", "cat >/dev/null"}, {}, {}}, 200, 24, sink, tid(0xb), true);

  std::atomic<bool> stop{false};
  std::thread beat;
  if (cadence)
    beat = std::thread([&] {
      auto next = steady_clock::now();
      while (!stop) {
        next += kStatusWatchPeriod;
        std::this_thread::sleep_until(next);
        bus_pump(*w.app);
      }
    });
  constexpr int kRequests = 100;
  std::vector<double> ms;
  std::minstd_rand rng(13);
  for (auto _ : st) {
    for (int n = 0; n < kRequests; n++) {
      w.app->bus.lock()->counters.clear();  // no user here to reset the loop guard
      // Requests come at any moment of the pump's beat.
      if (cadence) std::this_thread::sleep_for(microseconds(rng() % 700000));
      auto t0 = steady_clock::now();
      w.request(tid(0xa), n);
      if (!cadence) bus_pump(*w.app);
      if (!sink->wait_for(fmt::format("req-{}-end", n), seconds(5))) {
        std::error_code ec;
        std::string why;
        for (fs::directory_iterator it(w.bus(tid(0xa)) / "in", ec), end; !ec && it != end; it.increment(ec))
          why += testkit::read_file(it->path());
        st.SkipWithError(("request " + std::to_string(n) + " not typed: " + why).c_str());
        break;
      }
      ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    }
  }
  stop = true;
  if (beat.joinable()) beat.join();
  if (ms.empty()) return;
  st.counters["p50_ms"] = percentile(ms, 0.50);
  st.counters["p99_ms"] = percentile(ms, 0.99);
  st.counters["requests"] = static_cast<double>(ms.size());
}

void BM_RequestToTypedWithTick(benchmark::State& st) { request_latency(st, true); }
void BM_RequestToTypedPumpAlone(benchmark::State& st) { request_latency(st, false); }
BENCHMARK(BM_RequestToTypedWithTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RequestToTypedPumpAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 linked tasks, each leading the next, each with an open terminal and a
// screen; with `in_flight`, every target has a request in flight whose
// answer is not there yet (screens are read, turn files looked for).
void pump_tick(benchmark::State& st, bool in_flight) {
  constexpr int kTasks = 50;
  AppState s;
  for (int i = 0; i < kTasks; i++)
    s.tasks.push_back(task(i, fmt::format("t{}", i), i % 2 ? Agent::gemini : Agent::claude));
  for (int i = 0; i < kTasks; i++) s.links.push_back({fmt::format("L{}", i), tid(i), tid((i + 1) % kTasks)});
  World w(std::move(s));
  auto now = BusClock::now();
  for (int i = 0; i < kTasks; i++) {
    std::string id = tid(i);
    w.endpoint(id);
    (*w.app->terminal_ids.lock())[id] = "term-" + id;
    pty::Screen screen(40, 120);
    for (int l = 0; l < 40; l++) screen.feed(fmt::format("line {} of the agent's work, with some words\r\n", l));
    w.app->screens.lock()->emplace(id, std::move(screen));
    (*w.app->activity.lock())[id].last_output = now;
    (*w.app->statuses.lock())[id] = "working";
  }
  for (auto _ : st) {
    if (in_flight) {
      st.PauseTiming();
      auto bus = w.app->bus.lock();
      for (int i = 0; i < kTasks; i++)
        bus->in_flight[tid(i)] = {tid((i + kTasks - 1) % kTasks), now, false, now + hours(1)};
      st.ResumeTiming();
    }
    bus_pump(*w.app, now);
  }
}

void BM_PumpTick50Idle(benchmark::State& st) { pump_tick(st, false); }
void BM_PumpTick50InFlight(benchmark::State& st) { pump_tick(st, true); }
BENCHMARK(BM_PumpTick50Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PumpTick50InFlight)->Unit(benchmark::kMicrosecond);

}  // namespace
