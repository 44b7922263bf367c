// The state snapshot of a large state, and starting a task against doing
// the same `git worktree add` by hand on a repository of 20,000 files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/lib/commands.h"
#include "tests/kit/kit.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/tasks/drafts.h"
#include "zenta-core/tasks/folders.h"

namespace {

namespace fs = std::filesystem;
using namespace zenta;

AppState large_state() {
  AppState s;
  for (int p = 0; p < 50; p++) {
    Project pr;
    pr.id = "project-" + std::to_string(p) + "-0000-4000-8000-000000000000";
    pr.name = "Project " + std::to_string(p);
    pr.location = Location::local("/home/user/src/project-" + std::to_string(p));
    pr.base_branch = "main";
    s.projects.push_back(pr);
  }
  for (int t = 0; t < 2000; t++) {
    Task task;
    task.id = "task-" + std::to_string(t) + "-0000-4000-8000-000000000000";
    task.project_id = s.projects[t % 50].id;
    task.title = "Fix the login page number " + std::to_string(t);
    task.prompt = std::string(400, 'p');
    task.branch = "zenta/fix-login-page-" + std::to_string(t);
    task.worktree = "/home/user/zenta/project/fix-login-page-" + std::to_string(t) + "/project";
    // Ports run from 3100 to 3999 and then repeat: tasks 0 and 900 both get 3100.
    task.port = static_cast<uint16_t>(3100 + t % 900);
    task.created_at = 1700000000 + t;
    task.column = "progress";
    // Every fifth task, 400 in all, carries a default Draft while staying in the progress column.
    if (t % 5 == 0) task.draft = Draft{};
    s.tasks.push_back(task);
  }
  for (int l = 0; l < 200; l++) s.links.push_back({"link-" + std::to_string(l), s.tasks[l].id, s.tasks[l + 1].id});
  return s;
}

void BM_GetState(benchmark::State& st) {
  testkit::TempDir tmp;
  app::App a(tmp / "state.json", large_state(), {});
  // Gives 667 tasks a status, from task 0 to task 1998. Both locks last only for this statement,
  // so neither is held when the snapshot is taken.
  for (int i = 0; i < 2000; i += 3) (*a.statuses.lock())[a.state.lock()->tasks[i].id] = "working";
  size_t bytes = 0;
  for (auto _ : st) {
    std::string snap = app::state_snapshot(a);
    bytes = snap.size();
    benchmark::DoNotOptimize(snap);
  }
  // The size of one reply, taken from the last pass, not a sum over the passes.
  st.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetState)->Unit(benchmark::kMillisecond);

// One repository of 20,000 files, a home folder and a git configuration,
// made once for the start benchmarks.
struct BigRepo {
  // Must stay the first member: repo and home are initialised from it, in declaration order.
  testkit::TempDir tmp;
  fs::path repo = tmp / "big";
  fs::path home = tmp / "home";
  // Held by pointer because they are set in the constructor body, once the paths they name are
  // ready.
  std::unique_ptr<testkit::ScopedEnv> e1, e2, e3;

  BigRepo() {
    fs::create_directories(home);
    testkit::write_file(tmp / "gitconfig", "[user]\n\tname = B\n\temail = b@example.com\n[init]\n\tdefaultBranch = main\n");
    // These come before the first git call: the commit needs the identity in this gitconfig, and
    // the machine's own global and system settings must not affect the timings.
    e1 = std::make_unique<testkit::ScopedEnv>("HOME", home.string());
    e2 = std::make_unique<testkit::ScopedEnv>("GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string());
    e3 = std::make_unique<testkit::ScopedEnv>("GIT_CONFIG_NOSYSTEM", "1");
    std::string r = repo.string();
    // Writes 200 folders of 100 files, each file one line repeated 20 times. The .env file is
    // ignored by git, so it exists in this checkout but not in a worktree made from the commit.
    testkit::run_sh("git init -q '" + r + "' && cd '" + r +
                    "' && python3 -c \"\nimport os\nfor d in range(200):\n os.makedirs('src/d%d' % d, exist_ok=True)\n"
                    " for f in range(100):\n  open('src/d%d/f%d.txt' % (d, f), 'w').write('line %d %d\\n' % (d, f) * 20)\n\" "
                    "&& printf 'A=1\\n' > .env && echo .env > .gitignore && git add -A && git commit -q -m big");
  }
};

// Built on the first call and never destroyed, so the environment it sets stays in force for both
// start benchmarks.
BigRepo& big_repo() {
  static BigRepo* r = new BigRepo;
  return *r;
}

void BM_WorktreeAddByHand(benchmark::State& st) {
  BigRepo& b = big_repo();
  // Static, because the library may call this function more than once, and a path or branch name
  // used twice would make git fail.
  static int n = 0;
  for (auto _ : st) {
    std::string path = (b.tmp / "hand" / std::to_string(n)).string();
    // The increment comes after the path has used n, so both names share a number: hand/3 goes
    // with hand-3.
    std::string branch = "hand-" + std::to_string(n++);
    auto r = run_in_location(Location::local(b.repo.string()), "git", {"worktree", "add", "-q", "-b", branch, path, "main"});
    st.PauseTiming();
    if (!r) {
      st.SkipWithError(r.error().c_str());
      break;
    }
    // The worktree goes first, since git refuses to delete a branch that is checked out in one.
    // Each pass then starts from the same repository.
    testkit::run_sh("git -C '" + b.repo.string() + "' worktree remove --force '" + path + "' && git -C '" +
                    b.repo.string() + "' branch -q -D " + branch);
    st.ResumeTiming();
  }
}
// The count is fixed because each pass also has untimed cleanup, which the library would not weigh
// when choosing a count itself.
BENCHMARK(BM_WorktreeAddByHand)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_TaskStart(benchmark::State& st) {
  BigRepo& b = big_repo();
  AppState s;
  Project p;
  p.id = "big-0000";
  p.name = "Big";
  p.location = Location::local(b.repo.string());
  p.base_branch = "main";
  s.projects.push_back(p);
  app::App a(b.tmp / "data" / "state.json", s, {});
  for (auto _ : st) {
    st.PauseTiming();
    NewTask in;
    in.project_id = p.id;
    in.prompt = "Benchmark start";
    in.draft = true;
    auto draft = app::create_task(a, in);
    // Relies on the new draft being the last task in the list.
    std::string id = a.state.lock()->tasks.back().id;
    st.ResumeTiming();
    auto started = app::task_start(a, id, std::nullopt, false, false, std::nullopt);
    st.PauseTiming();
    if (!started) {
      st.SkipWithError(started.error().c_str());
      break;
    }
    // A copy, because the branch name is still needed after delete_task has run.
    Task t = a.state.lock()->tasks.back();
    (void)app::delete_task(a, id);
    (void)run_in_location(p.location, "git", {"branch", "-D", t.branch});
    st.ResumeTiming();
  }
}
BENCHMARK(BM_TaskStart)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
