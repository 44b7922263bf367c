// One pass of the status watcher over 100 open agent terminals. The watcher
// runs every 700 ms, so a pass may cost at most 7 ms to stay under 1% of one
// core; "core_pct" is the pass's processor time over that period, in percent.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "apps/desktop/lib/status_watch.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

constexpr int kTerminals = 100;

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

enum class Kind { hooked, claude, quiet };

// An App with `kTerminals` agent terminals, as open_task_terminal leaves
// them: terminal id, status file, and for every agent but Claude Code an
// activity record. Each has reported once, so an idle pass finds no news.
struct Board {
  testkit::TempDir tmp;
  std::unique_ptr<App> app;

  explicit Board(Kind kind) {
    AppState s;
    Project p;
    p.id = "p";
    s.projects.push_back(p);
    for (int i = 0; i < kTerminals; i++) {
      Task t;
      t.id = "task-" + std::to_string(i);
      t.project_id = "p";
      t.title = "Task " + std::to_string(i);
      t.column = "waiting";
      s.tasks.push_back(t);
    }
    platform::Services sv;
    sv.emit = [](std::string_view, std::string) {};
    sv.notify = [](std::string, std::string) {};
    sv.main_window_focused = [] { return true; };
    app = std::make_unique<App>(tmp / "state.json", std::move(s), sv);
    for (int i = 0; i < kTerminals; i++) {
      std::string id = "task-" + std::to_string(i);
      (*app->terminal_ids.lock())[id] = "term-" + id;
      if (kind == Kind::quiet) {
        (*app->activity.lock())[id] = fresh_activity();
        continue;
      }
      auto file = tmp / "status" / id;
      testkit::write_file(file, "waiting");
      (*app->status_files.lock())[id] = file;
      if (kind == Kind::hooked) (*app->activity.lock())[id] = fresh_activity();
    }
    status_watch_tick(*app);  // the first reports land
  }
};

void report(benchmark::State& st, Kind kind) {
  Board b(kind);
  double cpu = 0;
  for (auto _ : st) {
    double before = thread_cpu_seconds();
    status_watch_tick(*b.app);
    cpu += thread_cpu_seconds() - before;
  }
  // Percent of one core when a pass runs every period.
  double period = std::chrono::duration<double>(kStatusWatchPeriod).count();
  st.counters["core_pct"] = cpu / double(st.iterations()) / period * 100;
}

// Codex, Gemini CLI, OpenCode, Copilot CLI, Antigravity: a status file read
// only when it changes, so an idle pass is one metadata call per terminal.
void BM_IdlePassHookedAgents(benchmark::State& st) { report(st, Kind::hooked); }
// Claude Code: no activity record, its status file read on every pass.
void BM_IdlePassClaude(benchmark::State& st) { report(st, Kind::claude); }
// Agents whose hooks have not reported yet: output timing alone.
void BM_IdlePassBeforeAnyHook(benchmark::State& st) { report(st, Kind::quiet); }

BENCHMARK(BM_IdlePassHookedAgents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePassClaude)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePassBeforeAnyHook)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zenta::app
