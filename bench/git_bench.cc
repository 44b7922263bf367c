// Git work against the same commands spawned by hand: what the program adds
// on top of git should stay within 1.2x. The changes and diff of a task on a
// generated repository of 20,000 files with 2,000 changed; the behind counts
// of 50 tasks, bringing the base in and merging a task on a history of
// 20,000 commits.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "tests/kit/kit.h"
#include "zenta-core/git/behind.h"
#include "zenta-core/git/changes.h"
#include "zenta-core/git/merge.h"
#include "zenta-core/json/json.h"
#include "zenta-core/tasks/base_status.h"

namespace {

using zenta::Location;
namespace fs = std::filesystem;

// The repository lives for the whole program: building it costs seconds.
struct Repo {
  // Holds both the repository and its worktree, which sit side by side so that ../wt resolves from
  // the repository.
  zenta::testkit::TempDir dir;
  fs::path main, wt;

  Repo() {
    main = dir / "repo";
    wt = dir / "wt";
    fs::create_directories(main);
    // Set before the first git command: child processes inherit these, so the machine's system and
    // user settings do not change the results, and commits have an identity.
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    zenta::testkit::write_file(dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@zenta.invalid\n");
    setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
    for (int d = 0; d < 200; d++)
      for (int f = 0; f < 100; f++)
        zenta::testkit::write_file(main / fmt::format("dir{:03}/file{:03}.txt", d, f),
                                   fmt::format("line one of {0}/{1}\nline two\nline three\nline four {0}\n", d, f));
    // The worktree starts at main's one commit, and main does not move afterwards, so the merge
    // base stays that commit.
    sh(main, "git init -q -b main && git add -A && git commit -qm base && git worktree add -q -b zenta/b ../wt main");
    // 1,000 committed edits, 500 edits in the working tree, 500 new files.
    for (int i = 0; i < 1500; i++) {
      // Ten files in each of 150 directories: i = 999 is dir099/file009 and i = 1499 is
      // dir149/file009. No file is touched twice, so 1,500 edits are 1,500 changed files.
      fs::path p = wt / fmt::format("dir{:03}/file{:03}.txt", i / 10, i % 10);
      std::ofstream(p, std::ios::app) << "an added line\n";
      // Committing in the middle of the loop splits the edits: those up to 999 go into the branch,
      // the 500 after it stay uncommitted.
      if (i == 999) sh(wt, "git commit -qam edits");
    }
    for (int i = 0; i < 500; i++) zenta::testkit::write_file(wt / fmt::format("new/n{:03}.txt", i), "fresh\n");
  }

  // Stops the program on a failed step, since timings on a half-built repository would mean
  // nothing. The path goes in single quotes, so it must not contain one.
  static void sh(const fs::path& d, const std::string& script) {
    if (zenta::testkit::run_sh("cd '" + d.string() + "' && " + script) != 0) std::abort();
  }
};

// Built on the first call, so a run filtered to other benchmarks does not pay for it. Callers make
// that call before their timed loop.
Repo& repo() {
  static Repo r;
  return r;
}

std::string git_by_hand(const fs::path& cwd, std::vector<std::string> args) {
  return zenta::testkit::spawn_by_hand(cwd, "git", std::move(args));
}

// Git ends its output with a newline, which would become part of the argument when a commit id is
// passed on to the next command.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

void BM_TaskChanges(benchmark::State& state) {
  Location loc = Location::local(repo().wt.string());
  for (auto _ : state) {
    auto r = zenta::native_repo_changes(loc, "main");
    // 1,000 committed edits, 500 uncommitted ones and 500 new files make 2,000; any other count
    // means the wrong work was timed.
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
    // -uall lists each file under new/ by itself; without it git would report the directory as one
    // entry.
    benchmark::DoNotOptimize(git_by_hand(wt, {"-c", "core.quotepath=off", "status", "--porcelain=v1", "-uall"}));
  }
}

void BM_TaskDiff(benchmark::State& state) {
  Location loc = Location::local(repo().wt.string());
  // A task with a single repository, so the join below gets one result for one entry.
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
    // Fixed prefixes and no colour keep the text the same whatever the git settings say. Diffing
    // the working tree against the base takes in committed and uncommitted edits together.
    benchmark::DoNotOptimize(git_by_hand(
        wt, {"-c", "core.quotepath=off", "diff", "--no-color", "--src-prefix=a/", "--dst-prefix=b/", base}));
  }
}

// Real time is what counts here: the work happens in child processes, which this process's own CPU
// time would not show.
BENCHMARK(BM_TaskChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskChangesByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskDiff)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TaskDiffByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A main branch of 20,000 commits and 50 task branches, each with one
// commit of its own made somewhere in the last thousand; "zenta/done" is
// already merged into main and checked out at `done`.
struct History {
  zenta::testkit::TempDir dir;
  fs::path main, done;
  std::vector<std::string> branches;

  // Writes the history as one fast-import stream, because 20,000 separate git commit calls would
  // take far too long.
  History() {
    main = dir / "repo";
    done = dir / "done";
    fs::create_directories(main);
    Repo::sh(main, "git init -q -b main");
    std::string stream;
    constexpr int kCommits = 20000;
    // Appends one commit to the stream. The data lines carry exact byte counts, so the length
    // comes from the message itself: mark 7 gives "c7" with length 2, which also serves as the
    // file's content. Adding the mark to the time makes each commit one second later than the mark
    // before it. Without `from`, the commit starts a new history.
    auto commit = [&](const std::string& ref, int mark, std::optional<int> from, const std::string& file) {
      std::string msg = fmt::format("c{}", mark);
      stream += fmt::format("commit {}\nmark :{}\ncommitter Bench <b@zenta.invalid> {} +0000\ndata {}\n{}\n", ref,
                            mark, 1700000000 + mark, msg.size(), msg);
      if (from) stream += fmt::format("from :{}\n", *from);
      stream += fmt::format("M 644 inline {}\ndata {}\n{}\n\n", file, msg.size(), msg);
    };
    // The files f0 to f99 are rewritten in turn, so the tree stays at 100 files however long the
    // history gets.
    for (int i = 1; i <= kCommits; i++) commit("refs/heads/main", i, i == 1 ? std::nullopt : std::optional(i - 1),
                                               fmt::format("f{}.txt", i % 100));
    for (int b = 0; b < 50; b++) {
      branches.push_back(fmt::format("zenta/t{}", b));
      // Marks go on after main's, from 20001 to 20050. Branch b forks at 19000 + 20b, so t0 is
      // 1,000 commits behind main and t49, forked at 19980, is 20 behind.
      commit("refs/heads/" + branches.back(), kCommits + 1 + b, kCommits - 1000 + b * 20, fmt::format("t{}.txt", b));
    }
    zenta::testkit::write_file(dir / "stream", stream);
    // fast-import writes objects and refs but leaves the index and working tree alone, so the
    // reset fills them in. zenta/done has no commit of its own and starts five behind main.
    Repo::sh(main, "git fast-import --quiet < ../stream && git reset -q --hard main && git branch zenta/done main~5 && "
                   "git worktree add -q ../done zenta/done");
  }
};

History& history() {
  static History h;
  return h;
}

// The id has to match the project_id that history_tasks gives its tasks.
zenta::Project history_project() {
  zenta::Project p;
  p.id = "p";
  p.location = Location::local(history().main.string());
  p.base_branch = "main";
  return p;
}

std::vector<zenta::Task> history_tasks() {
  std::vector<zenta::Task> tasks;
  for (const std::string& b : history().branches) {
    zenta::Task t;
    t.id = b;
    t.project_id = "p";
    t.branch = b;
    t.started = true;
    tasks.push_back(t);
  }
  return tasks;
}

void BM_BaseStatus(benchmark::State& state) {
  zenta::Project p = history_project();
  std::vector<zenta::Task> tasks = history_tasks();
  for (auto _ : state) {
    auto check = zenta::check_base_status(p, tasks);
    // Each of the 50 branches must have an entry, so a count that went missing stops the run.
    if (check.status.behind.size() != 50) std::abort();
    benchmark::DoNotOptimize(zenta::base_status_json(check.status));
  }
}

// The one counting loop for every branch, spawned directly.
void BM_BaseStatusByHand(benchmark::State& state) {
  // With sh -c, the word after the script becomes $0, so main arrives as $1 and the branches
  // follow from $2.
  std::vector<std::string> args{"-c", std::string(zenta::kBehindScript), "zenta", "main"};
  for (const std::string& b : history().branches) args.push_back(b);
  for (auto _ : state) benchmark::DoNotOptimize(zenta::testkit::spawn_by_hand(history().main, "sh", args));
}

// The first merge has five commits to bring in. After that the branch holds everything on main, so
// later passes time a merge with nothing to do, which must still report merged.
void BM_SyncBase(benchmark::State& state) {
  Location loc = Location::local(history().done.string());
  for (auto _ : state) {
    auto r = zenta::merge_base_into_task(loc, "main");
    if (!r || *r != zenta::MergeOutcome::merged) std::abort();
  }
}

void BM_SyncBaseByHand(benchmark::State& state) {
  fs::path wt = history().done;
  for (auto _ : state) {
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "--is-inside-work-tree"}));
    // MERGE_HEAD exists while a merge is unfinished, so this asks whether one is already under
    // way.
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "-q", "--verify", "MERGE_HEAD"}));
    benchmark::DoNotOptimize(git_by_hand(wt, {"merge", "--no-edit", "main"}));
  }
}

// zenta/done is an ancestor of main or equal to it, so the merge never moves main and each pass
// does the same work.
void BM_MergeTask(benchmark::State& state) {
  Location main = Location::local(history().main.string()), done = Location::local(history().done.string());
  for (auto _ : state)
    if (!zenta::merge_task_into_main(main, done, "main", "zenta/done")) std::abort();
}

void BM_MergeTaskByHand(benchmark::State& state) {
  fs::path main = history().main, wt = history().done;
  for (auto _ : state) {
    // Both folders are asked for their current branch and for uncommitted changes before the
    // merge, which makes six processes a pass.
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "--is-inside-work-tree"}));
    benchmark::DoNotOptimize(git_by_hand(wt, {"rev-parse", "--abbrev-ref", "HEAD"}));
    benchmark::DoNotOptimize(git_by_hand(wt, {"status", "--porcelain"}));
    benchmark::DoNotOptimize(git_by_hand(main, {"rev-parse", "--abbrev-ref", "HEAD"}));
    benchmark::DoNotOptimize(git_by_hand(main, {"status", "--porcelain"}));
    benchmark::DoNotOptimize(git_by_hand(main, {"merge", "--no-edit", "zenta/done"}));
  }
}

BENCHMARK(BM_BaseStatus)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BaseStatusByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Shares the `done` worktree with its by-hand twin, so whichever runs first takes the one merge
// that has commits to bring in.
BENCHMARK(BM_SyncBase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_SyncBaseByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_MergeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_MergeTaskByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

}  // namespace
