#include "zenta-pty/sessions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/kit/kit.h"

namespace zenta::pty {
namespace {

namespace kit = zenta::testkit;
using namespace std::chrono_literals;

LaunchCommand sh(std::string script) { return {"sh", {"-c", std::move(script)}, {}, {}}; }

// What one session delivered to its two callbacks.
struct Record {
  std::mutex mu;
  std::condition_variable cv;
  std::string out;
  size_t chunks = 0;
  size_t largest_chunk = 0;
  std::string last_chunk;
  std::vector<ExitInfo> exits;
  size_t out_at_exit = 0;
  // While set, the reader is held inside the callback of its first chunk.
  bool hold_first = false;

  OutputFn output() {
    return [this](std::string chunk) {
      std::unique_lock lock(mu);
      ++chunks;
      largest_chunk = std::max(largest_chunk, chunk.size());
      out += chunk;
      last_chunk = std::move(chunk);
      cv.notify_all();
      cv.wait(lock, [&] { return !hold_first; });
    };
  }
  void release() {
    std::lock_guard lock(mu);
    hold_first = false;
    cv.notify_all();
  }
  ExitFn exit() {
    return [this](ExitInfo info) {
      std::lock_guard lock(mu);
      exits.push_back(info);
      out_at_exit = out.size();
      cv.notify_all();
    };
  }
  template <class Pred>
  bool wait(Pred pred, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return pred(*this); });
  }
  bool wait_out(std::string_view text) {
    return wait([&](Record& r) { return r.out.find(text) != std::string::npos; });
  }
  bool wait_exit() {
    return wait([](Record& r) { return !r.exits.empty(); });
  }
  size_t size() {
    std::lock_guard lock(mu);
    return out.size();
  }
  // The size once no more output has come for `quiet`.
  size_t settled(std::chrono::milliseconds quiet = 300ms) {
    size_t last = size();
    while (true) {
      std::this_thread::sleep_for(quiet);
      size_t now = size();
      if (now == last) return now;
      last = now;
    }
  }
};

Status open(TerminalSessions& t, const std::string& id, Record& r, LaunchCommand cmd,
            uint16_t cols = 80, uint16_t rows = 24) {
  return t.open_session(id, cols, rows, cmd, r.output(), r.exit());
}

std::string flood() { return (kit::fakes_dir() / "pty-flood").string(); }

// Checks the blocks of pty-flood: each its number in hex, then filler.
::testing::AssertionResult blocks_in_order(const std::string& out, size_t blocks, size_t size) {
  if (out.size() != blocks * size)
    return ::testing::AssertionFailure() << "got " << out.size() << " bytes, want " << blocks * size;
  for (size_t i = 0; i < blocks; ++i) {
    std::string want = fmt::format("{:08x}", i);
    if (out.compare(i * size, 8, want) != 0)
      return ::testing::AssertionFailure() << "block " << i << " reads " << out.substr(i * size, 8);
  }
  return ::testing::AssertionSuccess();
}

TEST(Sessions, OutputArrivesWholeAndInOrderUnderSlowAcknowledgement) {
  // 200 MiB from a program that writes as fast as it can, while the page
  // acknowledges in small late steps: nothing lost or reordered, and never
  // much more than the flow limit unacknowledged.
  constexpr size_t kBlocks = 51200, kSize = 4096;
  Record r;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> acked{0}, worst{0};
  TerminalSessions t;
  ASSERT_TRUE(open(t, "flood", r, {flood(), {std::to_string(kBlocks), std::to_string(kSize)}, {}, {}}).ok());
  std::thread acker([&] {
    while (!done) {
      std::this_thread::sleep_for(1ms);
      uint64_t seen = r.size();
      worst = std::max<uint64_t>(worst, seen - acked);
      uint64_t step = std::min<uint64_t>(seen - acked, 256 << 10);
      t.acknowledge_output("flood", step);
      acked += step;
    }
  });
  // Under a thread sanitizer on a busy machine the 200 MiB take many
  // seconds: the limit only ends a stuck run.
  bool exited = r.wait([&](Record& x) { return !x.exits.empty() && x.out.size() >= kBlocks * kSize; }, 150s);
  done = true;
  acker.join();
  ASSERT_TRUE(exited);
  EXPECT_TRUE(blocks_in_order(r.out, kBlocks, kSize));
  EXPECT_LE(worst.load(), kFlowLimit + kChunkLimit);
  EXPECT_LE(r.largest_chunk, kChunkLimit);
  EXPECT_EQ(r.exits.size(), 1u);
  EXPECT_EQ(r.exits[0].code, 0u);
}

TEST(Sessions, ReadingStopsAtTheLimitAndGoesOnWhenAcknowledged) {
  Record r;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "f", r, {flood(), {"2048"}, {}, {}}).ok());  // 8 MiB
  ASSERT_TRUE(r.wait([](Record& x) { return x.out.size() > kFlowLimit; }));
  size_t first = r.settled();
  // Stopped after the chunk that took it above 1 MiB; the program is held
  // back by the terminal's buffer and still runs.
  EXPECT_GT(first, kFlowLimit);
  EXPECT_LE(first, kFlowLimit + kChunkLimit);
  EXPECT_TRUE(t.is_terminal_open("f"));
  EXPECT_TRUE(r.exits.empty());

  // Acknowledging less than what brings it to the limit changes nothing.
  t.acknowledge_output("f", first - kFlowLimit - 1);
  EXPECT_EQ(r.settled(), first);
  // More than was ever sent counts as all of it, not as a huge debt.
  t.acknowledge_output("f", uint64_t{1} << 62);
  ASSERT_TRUE(r.wait([&](Record& x) { return x.out.size() > first + kFlowLimit; }));
  size_t second = r.settled();
  EXPECT_LE(second, first + kFlowLimit + kChunkLimit);
  // An unknown id changes nothing.
  t.acknowledge_output("other", uint64_t{1} << 62);
  EXPECT_EQ(r.settled(), second);

  // A kill wakes the paused reader, which then reads without pausing; the
  // program dies of its SIGHUP.
  t.kill_terminal("f");
  ASSERT_TRUE(r.wait_exit());
  EXPECT_EQ(r.exits[0].code, 128u + SIGHUP);
  EXPECT_FALSE(r.exits[0].replaced);
}

TEST(Sessions, OutputAlreadyWaitingArrivesInOneChunk) {
  // 10 KiB written while the reader is held back lie in the terminal's
  // buffers (12 KiB or more, by the kernel's accounting) when it reads again:
  // they arrive together, whole and in order, not in the 4 KiB or less that
  // one read of a pseudo-terminal gives.
  constexpr size_t kBlocks = 10, kSize = 1024;
  kit::TempDir dir;
  auto written = (dir / "written").string();
  Record r;
  r.hold_first = true;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "burst", r,
                   sh(fmt::format("'{}' {} {}; touch '{}'; exec sleep 30", flood(), kBlocks, kSize, written)))
                  .ok());
  ASSERT_TRUE(r.wait([](Record& x) { return x.chunks == 1; }));
  for (int i = 0; i < 2000 && !std::filesystem::exists(written); ++i) std::this_thread::sleep_for(10ms);
  bool fitted = std::filesystem::exists(written);
  r.release();
  ASSERT_TRUE(fitted) << "the burst did not fit in the terminal's buffers";
  ASSERT_TRUE(r.wait([&](Record& x) { return x.out.size() >= kBlocks * kSize; }));
  EXPECT_TRUE(blocks_in_order(r.out, kBlocks, kSize));
  EXPECT_LE(r.chunks, 2u);
  EXPECT_LE(r.largest_chunk, kChunkLimit);
  t.kill_terminal("burst");
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, AnEchoIsHandedOnAloneAndAtOnce) {
  // Nothing else is waiting behind a typed key's echo: the reader hands it
  // on as its own chunk instead of waiting to fill one.
  Record r;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "echo", r, sh("echo ready; exec cat")).ok());
  ASSERT_TRUE(r.wait_out("ready\r\n"));
  size_t before = r.size();
  ASSERT_TRUE(t.write_terminal("echo", "k").ok());
  ASSERT_TRUE(r.wait([&](Record& x) { return x.out.size() > before; }));
  {
    std::lock_guard lock(r.mu);
    EXPECT_EQ(r.out.substr(before), "k");
    EXPECT_EQ(r.last_chunk, "k");
  }
  t.kill_terminal("echo");
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, ExitIsAnnouncedOnceWithItsCode) {
  struct Case {
    const char* script;
    std::optional<uint32_t> code;
  } cases[] = {{"exit 3", 3}, {"exit 0", 0}, {"kill -TERM $$", 128 + SIGTERM}, {"echo bye", 0}};
  std::vector<std::unique_ptr<Record>> records;
  TerminalSessions t;
  for (size_t i = 0; i < std::size(cases); ++i) {
    records.push_back(std::make_unique<Record>());
    ASSERT_TRUE(open(t, fmt::format("t{}", i), *records.back(), sh(cases[i].script)).ok());
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    Record& r = *records[i];
    ASSERT_TRUE(r.wait_exit()) << cases[i].script;
    EXPECT_EQ(r.exits[0].code, cases[i].code) << cases[i].script;
  }
  // The waiter removes the session before it calls back; later calls see
  // an unknown terminal.
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto id = fmt::format("t{}", i);
    EXPECT_FALSE(t.is_terminal_open(id));
    auto w = t.write_terminal(id, "x");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), fmt::format("terminal {} is not open", id));
    auto z = t.resize_session(id, 10, 10);
    ASSERT_FALSE(z.ok());
    EXPECT_EQ(z.error(), fmt::format("terminal {} is not open", id));
  }
  std::this_thread::sleep_for(100ms);
  for (auto& r : records) EXPECT_EQ(r->exits.size(), 1u);
  EXPECT_TRUE(records[3]->wait_out("bye"));
}

TEST(Sessions, AProgramIgnoringHangupIsStillKilled) {
  Record r;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "k", r, sh("trap '' HUP; echo ready; exec sleep 100")).ok());
  ASSERT_TRUE(r.wait_out("ready"));
  t.kill_terminal("k");
  ASSERT_TRUE(r.wait_exit());
  EXPECT_EQ(r.exits[0].code, 128u + SIGKILL);
}

TEST(Sessions, KillAllEndsEverySession) {
  Record a, b, c;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "a", a, sh("echo ready; exec sleep 100")).ok());
  ASSERT_TRUE(open(t, "b", b, sh("trap '' HUP; echo ready; exec sleep 100")).ok());
  ASSERT_TRUE(open(t, "c", c, {"cat", {}, {}, {}}).ok());
  ASSERT_TRUE(a.wait_out("ready") && b.wait_out("ready"));
  t.kill_all_terminals();
  // Killed but not yet ended (it ignores SIGHUP for a while): still there,
  // and writes still reach its terminal.
  EXPECT_TRUE(t.is_terminal_open("b"));
  EXPECT_TRUE(t.write_terminal("b", "x").ok());
  for (Record* r : {&a, &b, &c}) ASSERT_TRUE(r->wait_exit());
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(t.is_terminal_open(id));
}

TEST(Sessions, KillBeforeOpenRefusesExactlyOneOpen) {
  Record r1, r2;
  TerminalSessions t;
  t.kill_terminal("early");
  auto s = open(t, "early", r1, sh("true"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "terminal early was closed before it started");
  ASSERT_TRUE(open(t, "early", r2, sh("echo fine")).ok());
  EXPECT_TRUE(r2.wait_exit());
  EXPECT_TRUE(r1.exits.empty());
}

TEST(Sessions, RememberedKillsAreBounded) {
  Record r0, rl;
  TerminalSessions t;
  for (int i = 0; i < 513; ++i) t.kill_terminal(fmt::format("k{}", i));
  t.kill_terminal("last");  // empties the set first
  EXPECT_TRUE(open(t, "k0", r0, sh("true")).ok());
  EXPECT_FALSE(open(t, "last", rl, sh("true")).ok());
  EXPECT_TRUE(r0.wait_exit());
}

TEST(Sessions, SecondOpenUnderOneIdEndsTheFirst) {
  Record first, second;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "same", first, sh("echo one; exec sleep 100")).ok());
  ASSERT_TRUE(first.wait_out("one"));
  ASSERT_TRUE(open(t, "same", second, sh("echo two; read x; echo got $x")).ok());
  // The first has ended before the second opened, and knows it was replaced.
  ASSERT_EQ(first.exits.size(), 1u);
  EXPECT_TRUE(first.exits[0].replaced);
  EXPECT_TRUE(t.is_terminal_open("same"));
  ASSERT_TRUE(second.wait_out("two"));
  ASSERT_TRUE(t.write_terminal("same", "yes\r").ok());
  ASSERT_TRUE(second.wait_exit());
  EXPECT_FALSE(second.exits[0].replaced);
  // The exit is announced without waiting for the reader: the last line may
  // still be on its way.
  EXPECT_TRUE(second.wait_out("got yes"));
  EXPECT_EQ(first.out.find("two"), std::string::npos);
}

TEST(Sessions, ReopenWaitsForAnEndedSessionStillCallingBack) {
  // The first program ends on its own; its exit callback is still running
  // when the id is opened again. The new open must not overtake it, or the
  // old callback would clear what the caller keyed by the id for the new one.
  std::atomic<bool> entered{false}, finished{false};
  Record second;
  TerminalSessions t;
  ASSERT_TRUE(t.open_session("id", 80, 24, sh("exit 0"), [](std::string) {},
                             [&](ExitInfo) {
                               entered = true;
                               std::this_thread::sleep_for(300ms);
                               finished = true;
                             })
                  .ok());
  while (!entered) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(t.is_terminal_open("id"));
  ASSERT_TRUE(open(t, "id", second, sh("echo two")).ok());
  EXPECT_TRUE(finished);
  EXPECT_TRUE(second.wait_exit());
}

TEST(Sessions, ResizeIsSeenByTheProgram) {
  Record r;
  TerminalSessions t;
  ASSERT_TRUE(open(t, "r", r, sh("stty size; read x; stty size; read x; stty size"), 80, 24).ok());
  ASSERT_TRUE(r.wait_out("24 80"));
  ASSERT_TRUE(t.resize_session("r", 132, 40).ok());
  ASSERT_TRUE(t.write_terminal("r", "\r").ok());
  ASSERT_TRUE(r.wait_out("40 132"));
  ASSERT_TRUE(t.resize_session("r", 0, 1).ok());
  ASSERT_TRUE(t.write_terminal("r", "\r").ok());
  ASSERT_TRUE(r.wait_out("2 2"));
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, WritesNeverBlockAndArriveWhole) {
  // The program reads nothing for a while; 300 KB of input must not hold the
  // caller, and must arrive whole and in order once it reads.
  kit::TempDir dir;
  std::string input;
  for (int i = 0; input.size() < 300000; ++i) input += fmt::format("{:07d} ", i);
  Record r;
  TerminalSessions t;
  auto file = (dir / "got").string();
  ASSERT_TRUE(open(t, "w", r,
                   sh(fmt::format("stty raw -echo; echo ready; sleep 0.5; head -c {} > '{}'; echo done",
                                  input.size(), file)))
                  .ok());
  ASSERT_TRUE(r.wait_out("ready"));
  for (size_t at = 0; at < input.size(); at += 1000)
    ASSERT_TRUE(t.write_terminal("w", std::string_view(input).substr(at, 1000)).ok());
  ASSERT_TRUE(r.wait_out("done"));
  EXPECT_EQ(kit::read_file(file), input);
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, InputBeyondTheQueueIsRefusedWhole) {
  // The program reads nothing yet: 9 MiB cannot all wait for it, so none of
  // it is written (half a paste would leave its input broken); what comes
  // next is the first thing it reads.
  kit::TempDir dir;
  Record r;
  TerminalSessions t;
  auto file = (dir / "got").string();
  ASSERT_TRUE(open(t, "q", r, sh(fmt::format("stty raw -echo; echo ready; sleep 0.5; head -c 5 > '{}'; echo done", file)))
                  .ok());
  ASSERT_TRUE(r.wait_out("ready"));
  EXPECT_FALSE(t.write_terminal("q", std::string(9 << 20, 'y')).ok());
  ASSERT_TRUE(t.write_terminal("q", "hello").ok());
  ASSERT_TRUE(r.wait_out("done"));
  EXPECT_EQ(kit::read_file(file), "hello");
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, SizesBeyondAScreenAreRefused) {
  Record r;
  TerminalSessions t;
  EXPECT_EQ(open(t, "big", r, sh("sleep 5"), 65535, 65535).error(),
            "tamanho de terminal grande demais: 65535 x 65535 (no máximo 1000 x 1000)");
  EXPECT_FALSE(t.is_terminal_open("big"));
  ASSERT_TRUE(open(t, "s", r, sh("sleep 5"), 1000, 1000).ok());
  EXPECT_TRUE(t.resize_session("s", 1000, 1000).ok());
  EXPECT_EQ(t.resize_session("s", 80, 1001).error(),
            "tamanho de terminal grande demais: 80 x 1001 (no máximo 1000 x 1000)");
  t.kill_terminal("s");
  ASSERT_TRUE(r.wait_exit());
}

TEST(Sessions, DrainAfterTheEndIsBounded) {
  // A background process keeps the terminal and prints without end after
  // the program itself has gone: at most 256 KiB more reach the page.
  Record r;
  std::atomic<bool> done{false};
  TerminalSessions t;
  ASSERT_TRUE(open(t, "d", r, sh("(trap '' HUP; exec yes) & sleep 0.3; exit 0")).ok());
  std::thread acker([&] {
    while (!done) {
      std::this_thread::sleep_for(1ms);
      t.acknowledge_output("d", uint64_t{1} << 40);
    }
  });
  ASSERT_TRUE(r.wait_exit());
  size_t total = r.settled();
  done = true;
  acker.join();
  EXPECT_LE(total - r.out_at_exit, 262144u + kChunkLimit);
}

TEST(Sessions, StartFailureLeavesNothingOpen) {
  Record r;
  TerminalSessions t;
  auto s = open(t, "bad", r, {"/no/such/program", {}, {}, {}});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "could not start /no/such/program");
  EXPECT_FALSE(t.is_terminal_open("bad"));
  EXPECT_TRUE(r.exits.empty());
}

}  // namespace
}  // namespace zenta::pty
