// Pull requests against the same programs spawned by hand: what the program
// adds on top of git and gh should stay within 1.2x. One run of the
// pull-request status thread over 50 pushed tasks in two projects (each
// folder's origin and remote branches asked once, gh's sign-in once, one
// `gh pr list` per task), and task_pr's push plus `gh pr create`. gh is the
// stand-in of tests/fakes, answering the same for every task.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "apps/desktop/app/app.h"
#include "apps/desktop/pulls/pr_status.h"
#include "tests/kit/kit.h"
#include "zenta-core/tasks/pull_request.h"

namespace {

namespace fs = std::filesystem;
using zenta::Location;
using zenta::testkit::spawn_by_hand;

void sh(const fs::path& d, const std::string& script) {
  if (zenta::testkit::run_sh("cd '" + d.string() + "' && { " + script + "; } >/dev/null 2>&1") != 0) std::abort();
}

// Two projects of 25 started tasks each, every branch pushed to the
// project's bare origin; lives for the whole program.
struct World {
  zenta::testkit::TempDir dir;
  std::vector<zenta::Project> projects;
  std::vector<zenta::Task> tasks;
  std::unique_ptr<zenta::app::App> app;
  std::atomic<uint64_t> unix_now{1'000'000};

  World() {
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    zenta::testkit::write_file(dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@zenta.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    setenv("PATH", (zenta::testkit::fakes_dir().string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("FAKE_GH_DIR", (dir / "gh").c_str(), 1);
    // What the thread gives gh, set here too so that gh by hand sees the same.
    setenv("GH_PROMPT_DISABLED", "1", 1);
    setenv("GH_NO_UPDATE_NOTIFIER", "1", 1);
    zenta::testkit::standin_answer(dir / "gh", "pr-list",
                                   R"([{"number":12,"state":"OPEN","isDraft":false,"url":"https://github.com/o/r/pull/12"}])");
    zenta::testkit::standin_answer(dir / "gh", "pr-create", "https://github.com/o/r/pull/12\n");
    zenta::AppState s;
    for (int p = 0; p < 2; p++) {
      fs::path repo = dir / fmt::format("repo{}", p), bare = dir / fmt::format("origin{}.git", p);
      fs::create_directories(repo);
      sh(dir.path(), "git init -q --bare " + bare.string());
      sh(repo, "git init -q -b main && echo base > README.md && git add -A && git commit -qm base && "
               "git remote add origin " + bare.string() + " && git push -q origin main");
      zenta::Project project;
      project.id = fmt::format("p{}", p);
      project.name = project.id;
      project.location = Location::local(repo.string());
      project.base_branch = "main";
      s.projects.push_back(project);
      for (int t = 0; t < 25; t++) {
        zenta::Task task;
        task.id = fmt::format("t{}-{}", p, t);
        task.project_id = project.id;
        task.branch = fmt::format("zenta/t{}", t);
        task.worktree = (dir / fmt::format("wt{}-{}", p, t)).string();
        task.started = true;
        sh(repo, "git worktree add -q -b " + task.branch + " " + task.worktree + " main");
        sh(task.worktree, "echo x > t.txt && git add -A && git commit -qm t && git push -q -u origin " + task.branch);
        s.tasks.push_back(task);
      }
    }
    projects = s.projects;
    tasks = s.tasks;
    app = std::make_unique<zenta::app::App>(dir / "state.json", std::move(s), zenta::platform::Services{});
  }

  zenta::app::PrClock clock() {
    return {[this] { return unix_now.load(); }, [] { return std::chrono::steady_clock::now(); }};
  }

  // One run over both projects, every task due, gh's sign-in asked again.
  void status_run() {
    unix_now += 600;
    app->pr_status.lock()->gh_auth.clear();
    for (const auto& p : projects)
      if (!zenta::app::task_pr_status(*app, p.id, clock())) std::abort();
    app->pr_status_thread.join_all();
  }
};

World& world() {
  static World w;
  return w;
}

// The stored pull requests are the same each time, so nothing is saved: the
// run as the page sees it every ten minutes.
void BM_PrStatusRun(benchmark::State& state) {
  World& w = world();
  w.status_run();  // the first run stores the 50 pull requests
  for (auto _ : state) w.status_run();
}

void BM_PrStatusRunByHand(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    for (const auto& p : w.projects) {
      spawn_by_hand(p.location.path, "git", {"remote", "get-url", "origin"});
      spawn_by_hand(p.location.path, "git", {"for-each-ref", "--format=%(refname:short)", "refs/remotes/origin"});
    }
    spawn_by_hand(w.projects[0].location.path, "gh", {"auth", "status"});
    for (const auto& t : w.tasks)
      spawn_by_hand(t.worktree, "gh",
                    {"pr", "list", "--head", t.branch, "--state", "all", "--limit", "1", "--json",
                     "number,state,isDraft,url"});
  }
}

// task_pr on a branch that is already pushed: the push finds nothing new, as
// by hand.
void BM_TaskPr(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto run = zenta::task_pull_requests(w.projects[0], w.tasks[0]);
    if (!run.reply) std::abort();
    benchmark::DoNotOptimize(run.reply.value().data());
  }
}

void BM_TaskPrByHand(benchmark::State& state) {
  World& w = world();
  const zenta::Task& t = w.tasks[0];
  for (auto _ : state) {
    spawn_by_hand(t.worktree, "git", {"push", "-u", "origin", t.branch});
    spawn_by_hand(t.worktree, "gh", {"pr", "create", "--fill", "--base", "main", "--head", t.branch});
  }
}

BENCHMARK(BM_PrStatusRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PrStatusRunByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_TaskPr)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_TaskPrByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
