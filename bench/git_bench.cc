// The changes and diff of a task on a generated repository of 20,000 files
// with 2,000 changed, against the same git commands spawned by hand: what
// the program adds on top of git should stay within 1.2x.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "tests/kit/kit.h"
#include "zenta-core/git/changes.h"
#include "zenta-core/json/json.h"

extern char** environ;

namespace {

using zenta::Location;
namespace fs = std::filesystem;

// The repository lives for the whole program: building it costs seconds.
struct Repo {
  zenta::testkit::TempDir dir;
  fs::path main, wt;

  Repo() {
    main = dir / "repo";
    wt = dir / "wt";
    fs::create_directories(main);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    zenta::testkit::write_file(dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@zenta.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
    for (int d = 0; d < 200; d++)
      for (int f = 0; f < 100; f++)
        zenta::testkit::write_file(main / fmt::format("dir{:03}/file{:03}.txt", d, f),
                                   fmt::format("line one of {0}/{1}\nline two\nline three\nline four {0}\n", d, f));
    sh(main, "git init -q -b main && git add -A && git commit -qm base && git worktree add -q -b zenta/b ../wt main");
    // 1,000 committed edits, 500 edits in the working tree, 500 new files.
    for (int i = 0; i < 1500; i++) {
      fs::path p = wt / fmt::format("dir{:03}/file{:03}.txt", i / 10, i % 10);
      std::ofstream(p, std::ios::app) << "an added line\n";
      if (i == 999) sh(wt, "git commit -qam edits");
    }
    for (int i = 0; i < 500; i++) zenta::testkit::write_file(wt / fmt::format("new/n{:03}.txt", i), "fresh\n");
  }

  static void sh(const fs::path& d, const std::string& script) {
    if (zenta::testkit::run_sh("cd '" + d.string() + "' && " + script) != 0) std::abort();
  }
};

Repo& repo() {
  static Repo r;
  return r;
}

// posix_spawnp of git with its output read whole and the exit awaited: the
// least any caller must do to run a git command.
std::string git_by_hand(const fs::path& cwd, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> argv;
  std::string prog = "git";
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st;
  waitpid(pid, &st, 0);
  return text;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void BM_TaskChanges(benchmark::State& state) {
  Location loc = Location::local(repo().wt.string());
  for (auto _ : state) {
    auto r = zenta::native_repo_changes(loc, "main");
    if (!r || r->size() != 2000) std::abort();
    std::string out;
    zenta::json::Writer w(out);
    w.begin_array();
    for (const auto& c : *r) zenta::write_file_change(w, c);
    w.end_array();
    benchmark::DoNotOptimize(out);
  }
}

// The same commands the folder check and the changes run, spawned directly.
void BM_TaskChangesByHand(benchmark::State& state) {
  fs::path wt = repo().wt;
  for (auto _ : state) {
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "--is-inside-work-tree"}));
    std::string base = trimmed(git_by_hand(wt, {"merge-base", "main", "HEAD"}));
    benchmark::DoNotOptimize(git_by_hand(wt, {"-c", "core.quotepath=off", "diff", "--numstat", base}));
    benchmark::DoNotOptimize(git_by_hand(wt, {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-uall"}));
  }
}

void BM_TaskDiff(benchmark::State& state) {
  Location loc = Location::local(repo().wt.string());
  std::vector<zenta::TaskRepo> repos{{"", repo().wt.string(), "main"}};
  for (auto _ : state) {
    std::vector<zenta::Result<std::string>> results;
    results.push_back(zenta::native_repo_diff(loc, repos[0]));
    auto r = zenta::join_repo_diffs(repos, std::move(results));
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->data());
  }
}

void BM_TaskDiffByHand(benchmark::State& state) {
  fs::path wt = repo().wt;
  for (auto _ : state) {
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "--is-inside-work-tree"}));
    std::string base = trimmed(git_by_hand(wt, {"merge-base", "main", "HEAD"}));
    benchmark::DoNotOptimize(git_by_hand(
        wt, {"-c", "core.quotepath=off", "diff", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", base}));
  }
}

BENCHMARK(BM_TaskChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskChangesByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskDiffByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
