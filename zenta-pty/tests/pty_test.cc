/*
 * Runs small programs on pseudo-terminals and checks what they print, how they end and how a
 * failed start is reported. Most tests go through run, which spawns the program, reads the
 * terminal until it closes and then collects the exit code, so the scripts report on their own
 * surroundings through their output. Expected output has \r\n because the terminal turns a printed
 * newline into that pair. The signal test drives the process descriptor by hand instead.
 */
#include "zenta-pty/pty.h"

#include <errno.h>
#include <poll.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/kit/kit.h"

namespace zenta::pty {
namespace {

namespace kit = zenta::testkit;

LaunchCommand sh(std::string script) { return {"sh", {"-c", std::move(script)}, {}, {}}; }

// Everything the program writes until its terminal closes, and how it ended.
struct Run {
  std::string out;
  uint32_t code = 0;
};

Run run(const LaunchCommand& cmd, uint16_t cols = 80, uint16_t rows = 24) {
  auto s = spawn_on_pty(cmd, cols, rows);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  if (!s) return {};
  Run r;
  char buf[4096];
  // Drained before the wait: a program with more to print than the terminal's buffer holds would
  // block in its write and not exit.
  while (true) {
    ssize_t n = read(s->master.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the program and its heirs are gone
    r.out.append(buf, static_cast<size_t>(n));
  }
  auto code = wait_process(s->pidfd.get());
  EXPECT_TRUE(code.ok());
  if (code) r.code = *code;
  return r;
}

TEST(Pty, SizeIsClampedToTwo) {
  struct Case {
    uint16_t cols, rows;
    // What stty prints, rows before columns: 300 x 1 gives "2 300", since only the rows are below
    // two.
    const char* want;
  } cases[] = {{80, 24, "24 80"}, {0, 0, "2 2"}, {1, 1, "2 2"}, {2, 3, "3 2"}, {300, 1, "2 300"}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(sh("stty size"), c.cols, c.rows).out, std::string(c.want) + "\r\n")
        << c.cols << "x" << c.rows;
  }
}

TEST(Pty, ChildHasItsOwnSessionTerminalAndOnlyStdio) {
  // Leader of a new session, with the pty as controlling terminal (/dev/tty
  // opens), and none of our descriptors.
  auto r = run(sh("read a b c d e sid rest < /proc/$$/stat; [ \"$sid\" = \"$$\" ] && echo leader;"
                  " : < /dev/tty && echo ctty; ls -1 /proc/$$/fd"));
  // The sixth field of /proc/$$/stat is the session id, equal to the pid only in a session leader.
  // A descriptor leaked from the test would add a line after 2.
  EXPECT_EQ(r.out, "leader\r\nctty\r\n0\r\n1\r\n2\r\n");
}

TEST(Pty, ExitCodesAndSignals) {
  EXPECT_EQ(run(sh("exit 3")).code, 3u);
  EXPECT_EQ(run(sh("exit 0")).code, 0u);
  // SIGTERM is 15, so this expects 143.
  EXPECT_EQ(run(sh("kill -TERM $$")).code, 128u + SIGTERM);
}

TEST(Pty, FolderArgumentsAndEnvironmentReachTheChild) {
  kit::TempDir dir;
  LaunchCommand cmd{"sh", {"-c", "pwd; printf '%s|' \"$@\"; echo; echo $A $TERM $COLORTERM", "zero", "one two", ""},
                    {{"A", "first"}, {"TERM", "dumb"}, {"A", "second"}, {"COLORTERM", "no"}},
                    dir.path().string()};
  auto r = run(cmd);
  // With sh -c, "zero" becomes $0, leaving "one two" and the empty argument for "$@", hence "one
  // two||". The later A wins, while the command's TERM and COLORTERM give way to fixed values.
  EXPECT_EQ(r.out, fmt::format("{}\r\none two||\r\nsecond xterm-256color truecolor\r\n",
                               std::filesystem::canonical(dir.path()).string()));
}

TEST(Pty, EnvironmentReplacesByName) {
  kit::ScopedEnv term("TERM", "vt100");
  kit::ScopedEnv keep("ZENTA_PTY_KEEP", "yes");
  LaunchCommand cmd{"x", {}, {{"B", "1"}, {"B", "2"}, {"COLORTERM", "x"}}, {}};
  // Only builds the list, so program "x" need not exist.
  auto env = child_environment(cmd);
  auto count = [&](std::string_view entry) { return std::count(env.begin(), env.end(), entry); };
  EXPECT_EQ(count("TERM=xterm-256color"), 1);
  EXPECT_EQ(count("TERM=vt100"), 0);
  EXPECT_EQ(count("COLORTERM=truecolor"), 1);
  EXPECT_EQ(count("B=2"), 1);
  EXPECT_EQ(count("B=1"), 0);
  EXPECT_EQ(count("ZENTA_PTY_KEEP=yes"), 1);
}

TEST(Pty, StartFailuresAreReported) {
  kit::TempDir dir;
  // Length 19 takes in the literal's closing zero byte. Mode 0755 makes the file executable, so
  // its content is what stops the start.
  kit::write_file(dir / "garbage", std::string("\x7f\x01\x02 not a program\n", 19), 0755);
  struct Case {
    LaunchCommand cmd;
    // Null means the message is built from cmd.program, a path known only at run time.
    const char* want;
  } cases[] = {
      {{"/no/such/program", {}, {}, {}}, "could not start /no/such/program"},
      {{"no-such-program-zenta", {}, {}, {}}, "could not start no-such-program-zenta"},
      {{"sh", {"-c", "true"}, {}, (dir / "gone").string()}, "could not start sh"},
      {{(dir / "garbage").string(), {}, {}, {}}, nullptr},
      // The lookup uses the PATH the child gets.
      {{"sh", {}, {{"PATH", dir.path().string()}}, {}}, "could not start sh"},
  };
  for (const auto& c : cases) {
    auto s = spawn_on_pty(c.cmd, 80, 24);
    ASSERT_FALSE(s.ok()) << c.cmd.program;
    EXPECT_EQ(s.error(), c.want ? std::string(c.want) : "could not start " + c.cmd.program);
  }
}

TEST(Pty, SignalThroughTheProcessDescriptor) {
  auto s = spawn_on_pty(sh("trap '' HUP; echo ready; exec sleep 100"), 80, 24);
  ASSERT_TRUE(s.ok());
  std::string out;
  char buf[64];
  // Before "ready" appears the trap may not be set yet, and SIGHUP would end the shell. The
  // ignored signal stays ignored across exec.
  while (out.find("ready") == std::string::npos) {
    ssize_t n = read(s->master.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    out.append(buf, static_cast<size_t>(n));
  }
  ASSERT_TRUE(signal_process(s->pidfd.get(), SIGHUP).ok());
  // A process descriptor becomes readable when its process ends, so a timeout with 0 means it
  // still runs.
  pollfd p{s->pidfd.get(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "SIGHUP is ignored";
  ASSERT_TRUE(signal_process(s->pidfd.get(), SIGKILL).ok());
  EXPECT_EQ(*wait_process(s->pidfd.get()), 128u + SIGKILL);
  // Reaped: the pid may belong to someone else now, the descriptor cannot.
  EXPECT_TRUE(signal_process(s->pidfd.get(), SIGKILL).ok());
}

}  // namespace
}  // namespace zenta::pty
