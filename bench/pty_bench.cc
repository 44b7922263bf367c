// Terminal throughput, keystroke latency and the cost of an idle terminal.
// Throughput is measured twice in the same run: a bare read loop on a
// pseudo-terminal, and a whole session (reader thread, flow control, a page
// thread that takes each chunk and acknowledges it as the page does).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/kit/kit.h"
#include "zenta-pty/pty.h"
#include "zenta-pty/screen.h"
#include "zenta-pty/sessions.h"

namespace {

using namespace zenta;
using namespace std::chrono;

constexpr size_t kFileBytes = 256 << 20;

// Lines of text like a busy build log, written once.
const std::string& big_file() {
  static testkit::TempDir dir;
  static std::string path = [] {
    std::string p = (dir / "big.txt").string();
    std::ofstream out(p, std::ios::binary);
    std::string line;
    for (size_t n = 0, i = 0; n < kFileBytes; ++i) {
      line = fmt::format("{:09d} compiling module {} of the project with some more words here ok\n", i, i % 977);
      out << line;
      n += line.size();
    }
    return p;
  }();
  return path;
}

void BM_BarePtyRead(benchmark::State& st) {
  const std::string& file = big_file();
  size_t total = 0;
  for (auto _ : st) {
    auto s = pty::spawn_on_pty({"cat", {file}, {}, {}}, 200, 50);
    if (!s) {
      st.SkipWithError(s.error().c_str());
      return;
    }
    std::vector<char> buf(32768);
    while (true) {
      ssize_t n = read(s->master.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<size_t>(n);
    }
    (void)pty::wait_process(s->pidfd.get());
  }
  st.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_BarePtyRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The page: takes chunks off its channel in order and acknowledges each one
// once it has "shown" it.
struct Page {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool ended = false;
  size_t shown = 0;
};

void BM_SessionToChannel(benchmark::State& st) {
  const std::string& file = big_file();
  size_t total = 0, messages = 0;
  for (auto _ : st) {
    pty::TerminalSessions t;
    Page page;
    auto s = t.open_session(
        "bench", 200, 50, {"cat", {file}, {}, {}},
        [&](std::string chunk) {
          std::lock_guard lock(page.mu);
          page.queue.push_back(std::move(chunk));
          page.cv.notify_one();
        },
        [&](pty::ExitInfo) {
          std::lock_guard lock(page.mu);
          page.ended = true;
          page.cv.notify_one();
        });
    if (!s) {
      st.SkipWithError(s.error().c_str());
      return;
    }
    while (true) {
      std::unique_lock lock(page.mu);
      page.cv.wait(lock, [&] { return !page.queue.empty() || page.ended; });
      if (page.queue.empty()) break;
      std::string chunk = std::move(page.queue.front());
      page.queue.pop_front();
      lock.unlock();
      benchmark::DoNotOptimize(chunk.data());
      ++messages;
      page.shown += chunk.size();
      t.acknowledge_output("bench", chunk.size());
    }
    // Drained output may follow the end: take what is left.
    std::this_thread::sleep_for(milliseconds(100));
    std::lock_guard lock(page.mu);
    for (auto& c : page.queue) page.shown += c.size();
    messages += page.queue.size();
    total += page.shown;
  }
  st.SetBytesProcessed(static_cast<int64_t>(total));
  // How the output was cut into channel messages.
  st.counters["messages"] = static_cast<double>(messages) / static_cast<double>(st.iterations());
  st.counters["bytes_per_message"] = static_cast<double>(total) / static_cast<double>(std::max<size_t>(messages, 1));
}
BENCHMARK(BM_SessionToChannel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One byte written through the session to a program that echoes it, until
// it comes back on the output side.
void BM_KeystrokeRoundTrip(benchmark::State& st) {
  pty::TerminalSessions t;
  std::mutex mu;
  std::condition_variable cv;
  std::string out;
  auto s = t.open_session(
      "keys", 80, 24, {"sh", {"-c", "stty raw -echo; echo ready; exec cat"}, {}, {}},
      [&](std::string chunk) {
        std::lock_guard lock(mu);
        out += chunk;
        cv.notify_one();
      },
      [](pty::ExitInfo) {});
  if (!s) {
    st.SkipWithError(s.error().c_str());
    return;
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return out.find("ready") != std::string::npos; });
    out.clear();
  }
  std::vector<double> us;
  for (auto _ : st) {
    auto start = steady_clock::now();
    (void)t.write_terminal("keys", "k");
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !out.empty(); });
    out.clear();
    us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
    t.acknowledge_output("keys", 1);
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    st.counters["p50_us"] = us[us.size() / 2];
    st.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_KeystrokeRoundTrip)->Iterations(2000);

// A task's agent terminal feeds every chunk to its screen on the reader
// thread, so the screen must keep up with the terminal.
void BM_ScreenFeed(benchmark::State& st) {
  std::string chunk;
  for (int i = 0; chunk.size() < 32768; ++i)
    chunk += fmt::format("\x1b[32m{:09d}\x1b[0m compiling module {} of the project, some more words ok\r\n", i, i % 977);
  pty::Screen screen(50, 200);
  for (auto _ : st) screen.feed(chunk);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * chunk.size()));
}
BENCHMARK(BM_ScreenFeed);

long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory per open, idle terminal: the session with its two threads,
// plus a 50 x 200 screen as a task's agent terminal has.
void BM_IdleTerminalMemory(benchmark::State& st) {
  constexpr int kCount = 50;
  for (auto _ : st) {
    pty::TerminalSessions t;
    std::vector<pty::Screen> screens;
    long before = rss_kib();
    for (int i = 0; i < kCount; ++i) {
      (void)t.open_session(fmt::format("idle{}", i), 200, 50, {"sleep", {"600"}, {}, {}},
                           [](std::string) {}, [](pty::ExitInfo) {});
      screens.emplace_back(50, 200);
      screens.back().feed("$ ");
    }
    std::this_thread::sleep_for(milliseconds(200));
    long after = rss_kib();
    st.counters["kib_per_terminal"] = static_cast<double>(after - before) / kCount;
  }
}
BENCHMARK(BM_IdleTerminalMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
