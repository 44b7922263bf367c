// The process runner against posix_spawn + waitpid by hand, and one round
// trip of a small query to the stand-in git helper.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/exec/process.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/helper/client.h"

// Measures what it costs to get an answer from git in three ways: run_collect on git --version,
// the same command through posix_spawnp with the pipes handled by hand, and a request to a helper
// process that stays up between requests. The first two start a process on each pass, so their
// difference is the runner's own overhead. The third starts its helper before timing and closes
// the helper's input at the end.
extern char** environ;

namespace zenta {
namespace {

void BM_RunnerGitVersion(benchmark::State& state) {
  Command cmd;
  cmd.program = "git";
  cmd.args = {"--version"};
  for (auto _ : state) {
    auto out = run_collect(cmd);
    if (!out || !out->status.success()) state.SkipWithError("git --version failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RunnerGitVersion)->Unit(benchmark::kMicrosecond);

// The same work written out by hand: both streams piped, input empty, read to
// the end, reaped.
void BM_PosixSpawnGitVersion(benchmark::State& state) {
  char prog[] = "git", arg[] = "--version";
  char* argv[] = {prog, arg, nullptr};
  for (auto _ : state) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) state.SkipWithError("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec off on the new descriptor, so streams 1 and 2 survive the exec
    // while the pipe ends they came from close there.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid;
    if (posix_spawnp(&pid, prog, &fa, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write ends: while one stays open, read never returns 0 and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    std::string text;
    char buf[4096];
    // One stream can be read to its end before the other because git --version prints far less
    // than a pipe holds.
    for (int fd : {out[0], err[0]}) {
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
      close(fd);
    }
    int st;
    waitpid(pid, &st, 0);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PosixSpawnGitVersion)->Unit(benchmark::kMicrosecond);

void BM_HelperRoundTrip(benchmark::State& state) {
  GitHelper h([] {
    Command c;
    c.program = (testkit::fakes_dir() / "zenta-git-helper").string();
    c.args = {"--serve"};
    c.unset_env("FAKE_HELPER_LOG");
    c.unset_env("FAKE_HELPER_MODE");
    return Result<Command>(c);
  });
  auto token = new_cancel_token();
  HelperRequest req{HelperVerb::current_branch, {"/repo"}};
  // The first request starts the helper; time only the round trips.
  auto first = helper_wait(h, req, helper_send(h, req, token), token);
  if (!std::holds_alternative<std::vector<std::string>>(first)) state.SkipWithError("helper did not start");
  for (auto _ : state) {
    auto out = helper_wait(h, req, helper_send(h, req, token), token);
    benchmark::DoNotOptimize(out);
  }
  // The session is looked up under h.lock and its descriptor reset under stdin_lock, taken in that
  // order.
  std::lock_guard g(h.lock);
  if (h.session) {
    std::lock_guard sg(h.session->stdin_lock);
    h.session->stdin_fd.reset();
  }
}
BENCHMARK(BM_HelperRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zenta
