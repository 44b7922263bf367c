// The dispatcher without a window: an inline command from call to reply, and
// get_state of a large state, which the page waits for at every load.
#include <benchmark/benchmark.h>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/lib/dispatch.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

// Times the command dispatcher on a live App with no window attached. One benchmark sends a small
// command through invoke and takes the reply from its callback; the other turns the big state
// built here into text with state_snapshot and reports its size. Each makes its own App over a
// state file in a temporary directory, before the timed loop starts.
AppState large_state() {
  AppState s;
  for (int p = 0; p < 50; p++) {
    Project pr;
    pr.id = "project-" + std::to_string(p);
    pr.name = "Project " + std::to_string(p);
    pr.location = Location::local("/home/u/src/project-" + std::to_string(p));
    pr.base_branch = "main";
    s.projects.push_back(pr);
  }
  for (int t = 0; t < 2000; t++) {
    Task k;
    k.id = "task-" + std::to_string(t);
    // The remainder spreads the tasks evenly, 40 to a project: task-53 goes to project-3.
    k.project_id = "project-" + std::to_string(t % 50);
    k.title = "Fix the login flow number " + std::to_string(t);
    k.prompt = std::string(300, 'p');
    k.branch = "zenta/fix-login-" + std::to_string(t);
    k.worktree = "/home/u/zenta/p/fix-login-" + std::to_string(t);
    k.column = "progress";
    s.tasks.push_back(k);
  }
  for (int l = 0; l < 200; l++) s.links.push_back({"link-" + std::to_string(l), "task-" + std::to_string(l), "task-" + std::to_string(l + 1)});
  return s;
}

void BM_InlineCommand(benchmark::State& st) {
  testkit::TempDir tmp;
  App app(tmp / "state.json", AppState{}, platform::Services{});
  Env m;
  m.app = &app;
  for (auto _ : st) {
    // The call is moved into invoke, so each pass builds a fresh one.
    platform::Call c;
    c.name = "set_language";
    c.args_json = R"({"lang":"en"})";
    std::string out;
    // The callback writes to a local by reference, so the reply has to come before this pass ends.
    invoke(m, std::move(c), [&](Result<std::string> r) { out = std::move(r).value(); });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InlineCommand);

void BM_GetStateLarge(benchmark::State& st) {
  testkit::TempDir tmp;
  App app(tmp / "state.json", large_state(), platform::Services{});
  size_t bytes = 0;
  for (auto _ : st) {
    std::string out = state_snapshot(app);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.counters["reply_bytes"] = double(bytes);
}
BENCHMARK(BM_GetStateLarge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zenta::app
