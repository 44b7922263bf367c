// listening_ports against running `ss -ltnH` and reading its output by hand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "apps/desktop/lib/cmd_ports.h"

// Sets listening_ports beside a hand-written start of ss whose output is read but not parsed, to
// show how the call compares with the cost of a process and a pipe. Both use real time, since the
// work of ss happens outside this process.
extern char** environ;

namespace zenta {
namespace {

void BM_ListeningPorts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(app::listening_ports({}));
}
BENCHMARK(BM_ListeningPorts)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SsByHand(benchmark::State& state) {
  char prog[] = "ss", arg[] = "-ltnH";
  char* argv[] = {prog, arg, nullptr};
  for (auto _ : state) {
    int out[2];
    if (pipe2(out, O_CLOEXEC)) state.SkipWithError("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // stdout is the one stream wanted, so stderr is dropped and a single pipe is enough.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, prog, &fa, nullptr, argv, environ) != 0) state.SkipWithError("spawn");
    posix_spawn_file_actions_destroy(&fa);
    // While this copy is open, the read loop would never see the end of the output.
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    int st;
    // Reaping on each pass keeps finished children from piling up as zombies.
    waitpid(pid, &st, 0);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SsByHand)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace zenta
