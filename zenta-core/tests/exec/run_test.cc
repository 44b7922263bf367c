/*
 * Checks how programs are started, how their output is collected and decoded, and how a failure
 * becomes one line of text. The first tests feed made-up results to check_output, decode_output
 * and error_detail; the later ones run real shells and compare the outcome. Time limits and
 * dropped children are checked by having a shell write the pid of its own background process to a
 * file and watching that process end. WSL runs go through a fake on PATH whose log shows the exact
 * command line.
 */
#include "zenta-core/exec/run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/kit/kit.h"
#include "zenta-core/exec/process.h"

namespace zenta {
namespace {

using namespace std::chrono_literals;
using testkit::TempDir;

// After "-c" and the script, the next argument becomes $0 in the shell. Tests pass a file path
// there, so the script can use "$0" without the path being pasted into its text.
Command sh(std::string script, std::string zero = "sh") {
  Command c;
  c.program = "sh";
  c.args = {"-c", std::move(script), std::move(zero)};
  return c;
}

// The process has ended (gone, or a zombie waiting for init to reap it).
bool ends_soon(pid_t pid) {
  // 200 tries of 10 ms, so it gives up after about two seconds.
  for (int i = 0; i < 200; i++) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string st;
    std::getline(stat, st);
    // A process that is gone has no stat file, so the line stays empty. Otherwise the state letter
    // follows the command name in parentheses, and Z marks a zombie.
    if (st.empty() || st.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Builds the raw wait status of a normal exit, where the code sits in the second byte: code 2
// becomes 512. A bare signal number, as used further down, means killed by that signal.
ProcessOutput finished(int code, std::string out, std::string err) {
  return ProcessOutput{std::move(out), std::move(err), ExitStatus{code << 8}};
}

TEST(CheckOutput, Table) {
  // 1200 bytes but 600 characters, so it must come through uncut.
  std::string two_byte_600;
  for (int i = 0; i < 600; i++) two_byte_600 += "é";
  struct Case {
    const char* name;
    ProcessOutput out;
    bool ok;
    std::string want;
  };
  // The cut comes before the trim. 598 x, three blanks and "yyy" are cut to 600 characters, which
  // leaves two blanks at the end; those go, and the mark is added after the 598 x. Text with zero
  // bytes is given with its length, as a plain literal would stop at the first one.
  const Case cases[] = {
      {"success ignores stderr", finished(0, "out\n", "warning"), true, "out"},
      {"leading blanks kept", finished(0, "  M file.txt\n", ""), true, "  M file.txt"},
      {"invalid UTF-8 replaced", finished(0, "a\xff" "b", ""), true, "a\uFFFDb"},
      {"stderr trimmed", finished(1, "out", "  boom \n"), false, "git x failed: boom"},
      {"nothing said", finished(1, "", ""), false, "git x failed: "},
      {"blank stderr falls back to stdout", finished(2, " from out \n", " \n\n"), false,
       "git x failed: from out"},
      {"stdout read as UTF-16LE", finished(1, std::string("n\0o\0", 4), ""), false, "git x failed: no"},
      {"600 kept", finished(1, "", std::string(600, 'x')), false, "git x failed: " + std::string(600, 'x')},
      {"601 cut", finished(1, "", std::string(601, 'x')), false,
       "git x failed: " + std::string(600, 'x') + "…"},
      {"cut then trailing blanks removed", finished(1, "", std::string(598, 'x') + "   yyy"), false,
       "git x failed: " + std::string(598, 'x') + "…"},
      {"characters, not bytes", finished(1, "", two_byte_600), false, "git x failed: " + two_byte_600},
  };
  for (const auto& c : cases) {
    auto r = check_output(c.out, "git x");
    ASSERT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.name;
  }
  // A signal is a failure even with nothing on the streams.
  auto killed = check_output(ProcessOutput{"x", "", ExitStatus{SIGKILL}}, "sh");
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error(), "sh failed: x");
}

TEST(DecodeOutput, Table) {
  struct Case {
    std::string in, want;
  };
  // Sixteen UTF-16LE units with a zero high byte, which fill the part that is examined. Whatever
  // is appended to it is then decoded as UTF-16LE too, even if it would not pass the test by
  // itself.
  std::string sixteen_wide;
  for (int i = 0; i < 16; i++) sixteen_wide += std::string("a\0", 2);
  // Units are low byte first: "xy" is 0x78 0x79 and so U+7978. The pair D83D DE00 gives 0x10000 +
  // (0x3D << 10) + 0x200 = U+1F600.
  const Case cases[] = {
      {std::string("a\0b\0", 4), "ab"},
      {"a", "a"},
      {std::string(1, '\xff'), "\uFFFD"},
      {"ab", "ab"},  // second byte not 0: UTF-8
      {std::string("a\0b", 3), "a"},  // odd trailing byte dropped
      // Only the first 16 units are examined.
      {sixteen_wide + "xy", std::string(16, 'a') + "\u7978"},
      // Surrogates past the examined units: pairs decode, a lone one is U+FFFD.
      {sixteen_wide + std::string("\x3d\xd8\x00\xde", 4), std::string(16, 'a') + "\U0001F600"},
      {sixteen_wide + std::string("\x3d\xd8\x61\x00", 4), std::string(16, 'a') + "\uFFFDa"},
      {sixteen_wide + std::string("\x00\xde", 2), std::string(16, 'a') + "\uFFFD"},
      // A surrogate among the first units has a non-zero high byte: UTF-8.
      {std::string("\x3d\xd8", 2), "=\uFFFD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_output(c.in), c.want);
}

TEST(ErrorDetail, AfterFirstFailed) {
  // The cut is at the first " failed: ", so a later one stays in the detail. Text without that
  // marker comes back whole.
  EXPECT_EQ(error_detail("gh pr list failed: a failed: b"), "a failed: b");
  EXPECT_EQ(error_detail("No such file or directory (os error 2)"), "No such file or directory (os error 2)");
  EXPECT_EQ(error_detail("az failed: "), "");
}

TEST(RunInLocation, RealProcesses) {
  TempDir dir;
  auto loc = Location::local(dir.path().string());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string want;
  };
  // The label in a failure is the program and its arguments joined by blanks, without quoting. In
  // the signal case stderr is empty, so the message falls back to "gone" from stdout. "cat" would
  // hang if the child inherited an open terminal as its input.
  const Case cases[] = {
      {"working folder", {"-c", "pwd"}, true, dir.path().string()},
      {"exit code", {"-c", "echo why >&2; exit 3"}, false, "sh -c echo why >&2; exit 3 failed: why"},
      {"signal", {"-c", "echo gone; kill -9 $$"}, false, "sh -c echo gone; kill -9 $$ failed: gone"},
      {"stdin is empty", {"-c", "cat; echo done"}, true, "done"},
      {"argument stays one", {"-c", "printf '[%s]' \"$1\"", "x", "a b;$(c)"}, true, "[a b;$(c)]"},
      {"non-UTF-8 output", {"-c", "printf 'a\\377b'"}, true, "a\uFFFDb"},
  };
  for (const auto& c : cases) {
    auto r = run_in_location(loc, "sh", c.args);
    // Reads the value or the error depending on the result, as the message is built when the check
    // fails in either direction.
    ASSERT_EQ(r.ok(), c.ok) << c.name << ": " << (r ? *r : r.error());
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.name;
  }
}

TEST(RunInLocation, StartFailuresAreTheSystemText) {
  TempDir dir;
  auto missing = run_in_location(Location::local(dir.path().string()), "zenta-no-such-program", {"x"});
  ASSERT_FALSE(missing.ok());
  // No "failed:" label here: the program never ran, so the system's text is all there is.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // "sh" exists, but the working folder does not, and that gives the same error number as a
  // missing program.
  auto no_folder = run_in_location(Location::local((dir / "gone").string()), "sh", {"-c", "true"});
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");

  // Mode 0644 has no execute bit, so the start is refused in spite of the "#!" line.
  testkit::write_file(dir / "plain", "#!/bin/sh\n", 0644);
  auto not_exec = run_in_location(Location::local(dir.path().string()), (dir / "plain").string(), {});
  ASSERT_FALSE(not_exec.ok());
  EXPECT_EQ(not_exec.error(), "Permission denied (os error 13)");
}

TEST(RunInLocation, EnvironmentPairsAndLabel) {
  TempDir dir;
  // The pairs are added to the parent's environment and do not replace it, so this variable must
  // still reach the child. A value may contain "=" itself, as B does.
  testkit::ScopedEnv inherited("ZENTA_TEST_INHERITED", "kept");
  auto loc = Location::windows(dir.path().string());  // runs directly, like local
  auto r = run_in_location_env(loc, "sh", {"-c", "echo \"$A/$B/$ZENTA_TEST_INHERITED\""},
                               {{"A", "1"}, {"B", "x=y"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "1/x=y/kept");
  auto bad = run_in_location_env(loc, "sh", {"-c", "exit 1"}, {{"A", "1"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "sh -c exit 1 failed: ");  // pairs are not part of the label
}

TEST(RunInLocation, LargeOutputOnBothStreamsAtOnce) {
  // 4 MiB on each stream, interleaved: a reader of one pipe alone would stall.
  auto out = run_collect(sh("i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero; "
                            "head -c 65536 /dev/zero >&2; i=$((i+1)); done"));
  ASSERT_TRUE(out.ok()) << out.error();
  // 64 × 65536 = 4194304 bytes. The collected output is raw, so the zero bytes are all counted and
  // nothing is decoded or trimmed.
  EXPECT_EQ(out->out.size(), 64u * 65536);
  EXPECT_EQ(out->err.size(), 64u * 65536);
  EXPECT_TRUE(out->status.success());
}

TEST(RunCollect, TimeLimitKillsTheWholeTree) {
  TempDir dir;
  auto pidfile = (dir / "grandchild").string();
  auto start = std::chrono::steady_clock::now();
  // The shell starts a background sleep, writes that process's pid to the file named by $0, and
  // waits, so both are alive when the limit strikes.
  auto out = run_collect_for(
      sh("sleep 30 & echo $! > \"$0\"; wait", pidfile), 1s);
  ASSERT_TRUE(out.ok()) << out.error();
  // Running out of time is a success holding an empty optional, which keeps it apart from a
  // failure to start.
  EXPECT_FALSE(out->has_value());
  // Far below the 30 seconds of the sleep, so a runner that waited for it to end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Killed with its group, not only the shell that started it.
  EXPECT_TRUE(ends_soon(std::stoi(testkit::read_file(pidfile))));
}

TEST(RunCollect, ChildThatClosesItsPipesEarlyStillCounts) {
  // Both pipes reach their end while the shell is still running. The end of output must not be
  // taken for the end of the process, or exit code 4 would be lost.
  auto out = run_collect_for(sh("exec >&- 2>&-; sleep 0.2; exit 4"), 5s);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->status.code(), 4);
}

TEST(Spawn, EnvironmentChangesApplyInOrder) {
  testkit::ScopedEnv a("ZENTA_T_A", "from parent");
  testkit::ScopedEnv b("ZENTA_T_B", "from parent");
  // The form ${X-unset} prints "unset" for a variable that does not exist, but nothing for one
  // that is empty, so removing and blanking can be told apart.
  Command cmd = sh("echo \"${ZENTA_T_A-unset}|${ZENTA_T_B-unset}|${ZENTA_T_C-unset}\"");
  // The last change to a name wins: ZENTA_T_C is set and then removed, so the child does not see
  // it.
  cmd.unset_env("ZENTA_T_A").set_env("ZENTA_T_B", "1").set_env("ZENTA_T_C", "2").unset_env("ZENTA_T_C");
  auto out = run_collect(cmd);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "unset|1|unset\n");
}

TEST(Spawn, DroppedChildIsKilledWithItsTree) {
  TempDir dir;
  auto pidfile = (dir / "pid").string();
  {
    auto child = spawn(sh("sleep 30 & echo $! > \"$0\"; wait", pidfile));
    ASSERT_TRUE(child.ok());
    // Waits up to about five seconds for a pid in the file. Leaving the block earlier could kill
    // the shell before it started the sleep, and the pid read below would be missing.
    for (int i = 0; i < 500 && testkit::run_sh("test -s '" + pidfile + "'") != 0; i++)
      std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ends_soon(std::stoi(testkit::read_file(pidfile))));
}

TEST(ExitStatusText, CodeAndSignal) {
  EXPECT_EQ(ExitStatus{1 << 8}.text(), "exit status: 1");
  // These are raw wait statuses: a bare 9 is a death by signal 9, whereas exit code 1 has to be
  // shifted by 8.
  EXPECT_EQ(ExitStatus{SIGKILL}.text(), "signal: 9 (SIGKILL)");
  EXPECT_FALSE(ExitStatus{SIGTERM}.success());
}

TEST(RunAzTimed, EnvironmentAndTimeLimit) {
  TempDir dir;
  auto loc = Location::local(dir.path().string());
  // The filter also lets WSLENV through, so its absence from the expected text shows that a local
  // run does not set it.
  auto three = run_az_timed(loc, "sh", {"-c", "env | grep -E '^(AZURE|WSLENV)' | sort"}, 3);
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(*three,
            "AZURE_CORE_NO_COLOR=true\nAZURE_CORE_ONLY_SHOW_ERRORS=true\n"
            "AZURE_EXTENSION_USE_DYNAMIC_INSTALL=no");
  auto failed = run_az_timed(loc, "sh", {"-c", "echo nope >&2; exit 1"}, 3);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "sh failed: nope");  // the program alone as label

  // The limit is passed explicitly so that the test does not sit through the default one.
  auto slow = run_az_timed(loc, "sh", {"-c", "sleep 30"}, 3, 200ms);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "sh did not answer in time");
}

TEST(RunInLocationTimed, LabelledLikeAnyRun) {
  TempDir dir;
  auto loc = Location::local(dir.path().string());
  auto ok = run_in_location_timed(loc, "sh", {"-c", "echo $A"}, {{"A", "1"}}, 10s);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "1");
  // Unlike run_az_timed, the label here includes the arguments, for a failed run and for a timeout
  // alike.
  EXPECT_EQ(run_in_location_timed(loc, "sh", {"-c", "echo no >&2; exit 2"}, {}, 10s).error(),
            "sh -c echo no >&2; exit 2 failed: no");
  EXPECT_EQ(run_in_location_timed(loc, "sh", {"-c", "sleep 30"}, {}, 200ms).error(),
            "sh -c sleep 30 did not answer in time");
}

// The wsl.exe paths, through the stand-in on PATH.
class WslRun : public ::testing::Test {
 protected:
  // Must stay the first member: log uses its path when it is built.
  TempDir dir;
  testkit::ScopedEnv path{"PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH")};
  testkit::ScopedEnv log{"FAKE_WSL_LOG", (dir / "wsl.log").string()};
  testkit::ScopedEnv distros{"FAKE_WSL_DISTROS", "Ubuntu"};

  // Reads the log without checking that it exists, so use it after at least one call has gone
  // through the fake.
  std::string calls() { return testkit::read_file(dir / "wsl.log"); }
};

TEST_F(WslRun, CommandLines) {
  // The fake runs the command on this machine, so a real temporary folder serves as the folder
  // inside the distribution.
  auto loc = Location::wsl("Ubuntu", dir.path().string());
  auto r = run_in_location(loc, "sh", {"-c", "pwd"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, dir.path().string());
  auto e = run_in_location_env(loc, "sh", {"-c", "echo $A"}, {{"A", "1 2"}});
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(*e, "1 2");
  // The script's $0 is filled with "zenta", so the caller's arguments start at $1 and $# does not
  // count it.
  auto s = run_wsl_sh("Ubuntu", "echo \"$0|$#|$1|$2\"", {"a b", "c"});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, "zenta|2|a b|c");
  auto none = run_wsl_sh("Ubuntu", "echo $#");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, "0");
  std::string d = dir.path().string();
  // Arguments stay separate, so "a b" is one entry. Variables travel as arguments to "env" in
  // front of the program, and run_wsl_sh passes no "--cd", as it has no folder to run in.
  EXPECT_EQ(calls(),
            "[\"-d\", \"Ubuntu\", \"--cd\", \"" + d + "\", \"--exec\", \"sh\", \"-c\", \"pwd\"]\n"
            "[\"-d\", \"Ubuntu\", \"--cd\", \"" + d +
                "\", \"--exec\", \"env\", \"A=1 2\", \"sh\", \"-c\", \"echo $A\"]\n"
                "[\"-d\", \"Ubuntu\", \"--exec\", \"sh\", \"-c\", \"echo \\\"$0|$#|$1|$2\\\"\", \"zenta\", "
                "\"a b\", \"c\"]\n"
                "[\"-d\", \"Ubuntu\", \"--exec\", \"sh\", \"-c\", \"echo $#\", \"zenta\"]\n");
}

TEST_F(WslRun, FailuresInsideTheDistribution) {
  // wsl.exe's own message is UTF-16LE on standard output.
  auto missing = run_in_location(Location::wsl("Nope", "/"), "git", {"status"});
  ASSERT_FALSE(missing.ok());
  // The line break inside the message is kept as it was sent, "\r\n" included.
  EXPECT_EQ(missing.error(),
            "git status failed: There is no distribution with the supplied name.\r\n"
            "Error code: Wsl/Service/WSL_E_DISTRO_NOT_FOUND");
  auto sh = run_wsl_sh("Ubuntu", "echo bad >&2; exit 1");
  ASSERT_FALSE(sh.ok());
  // The label is a fixed "wsl sh", so the script's text does not end up in the message.
  EXPECT_EQ(sh.error(), "wsl sh failed: bad");
  // A folder missing inside the distribution is a failed run, not a start failure.
  auto gone = run_in_location(Location::wsl("Ubuntu", (dir / "gone").string()), "true", {});
  ASSERT_FALSE(gone.ok());
  // Two blanks after "true": the label is the program, a blank and the joined arguments, and here
  // there are none to join.
  EXPECT_EQ(gone.error(), "true  failed: chdir(" + (dir / "gone").string() + ") failed 2");
}

TEST_F(WslRun, AzureCliInsideADistribution) {
  testkit::ScopedEnv az_dir("FAKE_AZ_DIR", dir.path().string());
  // The fake az finds its reply by the words of the command: "repos pr list" is answered from
  // repos-pr-list.out.
  testkit::write_file(dir / "repos-pr-list.out", "[]\n");
  auto r = run_az_timed(Location::wsl("Ubuntu", dir.path().string()), "az", {"repos", "pr", "list"}, 4);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "[]");
  // Shows what the program received inside the distribution: folder, arguments and settings.
  // WSLENV lists the names of the three variables to carry across.
  EXPECT_EQ(testkit::read_file(dir / "calls"),
            "call az\ncwd " + dir.path().string() + "\narg repos\narg pr\narg list\n"
            "env AZURE_CORE_NO_COLOR=true\nenv AZURE_CORE_ONLY_SHOW_ERRORS=true\n"
            "env AZURE_EXTENSION_USE_DYNAMIC_INSTALL=no\n"
            "env WSLENV=AZURE_EXTENSION_USE_DYNAMIC_INSTALL:AZURE_CORE_ONLY_SHOW_ERRORS:AZURE_CORE_NO_COLOR\nend\n");
  // The settings are also written into the command line through "env", so they do not depend on
  // WSLENV alone.
  EXPECT_NE(calls().find("\"--exec\", \"env\", \"AZURE_EXTENSION_USE_DYNAMIC_INSTALL=no\""), std::string::npos);

  // This file makes the fake hang on "repos" commands, so the time limit has to end the run.
  testkit::write_file(dir / "repos.hang", "");
  auto start = std::chrono::steady_clock::now();
  auto late = run_az_timed(Location::wsl("Ubuntu", dir.path().string()), "az", {"repos"}, 4, 300ms);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "az did not answer in time");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(RunWslSh, WithoutWslExe) {
  // With no folder to search, wsl.exe cannot be started at all, so the error is the system's text
  // without the "wsl sh failed" label.
  testkit::ScopedEnv path("PATH", "/nonexistent");
  auto r = run_wsl_sh("Ubuntu", "true");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zenta
