#include "zenta-core/exec/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/kit/kit.h"

namespace zenta {
namespace {

using namespace std::chrono_literals;
using testkit::ScopedEnv;
using testkit::TempDir;
namespace fs = std::filesystem;

// The fakes come first so that they win over real programs of the same name, while sh, sleep and
// the like are still found behind them. PATH must be set.
std::string fake_path() { return testkit::fakes_dir().string() + ":" + std::getenv("PATH"); }

// Waits for a file that a detached program writes.
std::string wait_for_file(const fs::path& p) {
  // Sleeps at most 500 times 10 ms, about five seconds, then gives an empty string, which fails
  // the caller's comparison.
  for (int i = 0; i < 500; i++) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
      std::string s = testkit::read_file(p);
      // The closing "--" line marks a finished file; a half-written one is read again in the next
      // round. The size test keeps size() - 3 from wrapping round on a short file.
      if (s.size() >= 3 && s.compare(s.size() - 3, 3, "--\n") == 0) return s;
    }
    std::this_thread::sleep_for(10ms);
  }
  return "";
}

// The zsh file has mode 0644 and is still taken, so existence counts and the executable bit does
// not. The fish file exists and is executable but gives bash, so it is turned down by its name.
TEST(UserShell, Table) {
  TempDir dir;
  testkit::write_file(dir / "zsh", "", 0644);  // any existing file will do
  testkit::write_file(dir / "fish", "", 0755);
  struct Case {
    std::optional<std::string> shell;
    std::string want;
  };
  const Case cases[] = {
      {(dir / "zsh").string(), (dir / "zsh").string()},
      {(dir / "fish").string(), "bash"},
      {(dir / "nope" / "bash").string(), "bash"},
      {std::nullopt, "bash"},
      {"/bin/\xff" "sh", "bash"},
      {"zsh", "bash"},  // a bare name counts only when it names a file in the working folder
  };
  for (const auto& c : cases) {
    ScopedEnv shell("SHELL", c.shell);
    EXPECT_EQ(user_shell(), c.want) << c.shell.value_or("<unset>");
  }
}

TEST(FindOnPath, WindowsSuffixesInOrder) {
  TempDir dir;
  // claude lies in both folders with different suffixes: folder a wins with .cmd although b holds
  // the .exe, so the order of folders goes before the order of suffixes.
  testkit::write_file(dir / "a" / "claude.cmd", "");
  testkit::write_file(dir / "b" / "claude.exe", "");
  testkit::write_file(dir / "b" / "codex.bat", "");
  testkit::write_file(dir / "b" / "codex.exe", "");
  testkit::write_file(dir / "b" / "gemini", "", 0755);  // the bare name is never tried
  fs::create_directories(dir / "b" / "agy.exe");      // a folder is no match
  std::string a = (dir / "a").string(), b = (dir / "b").string();
  // The double colon makes an empty entry between the two folders; the search must pass over it
  // and still reach b.
  ScopedEnv path("PATH", a + "::" + b);
  EXPECT_EQ(find_on_path("claude"), a + "/claude.cmd");  // earlier entry wins
  EXPECT_EQ(find_on_path("codex"), b + "/codex.exe");    // .exe before .bat
  EXPECT_EQ(find_on_path("gemini"), std::nullopt);
  EXPECT_EQ(find_on_path("agy"), std::nullopt);
  EXPECT_TRUE(agent_installed(Agent::claude));
  // This agent's program is agy, and the only agy.exe here is a folder.
  EXPECT_FALSE(agent_installed(Agent::antigravity));
  EXPECT_FALSE(agent_installed(Agent::shell));
}

TEST(FindOnPath, EmptyEntriesAreSkipped) {
  // An empty entry would mean the working folder, where anything may lie.
  TempDir dir;
  testkit::write_file(dir / "claude.exe", "");
  auto cwd = fs::current_path();
  // claude.exe now lies in the working folder, so a search that read an empty entry as "here"
  // would find it and fail the test.
  fs::current_path(dir.path());
  {
    // A lone colon makes two empty entries; the empty PATH below makes one.
    ScopedEnv path("PATH", ":");
    EXPECT_EQ(find_on_path("claude"), std::nullopt);
  }
  {
    ScopedEnv path("PATH", "");
    EXPECT_EQ(find_on_path("claude"), std::nullopt);
  }
  // Must come before dir is removed, or later tests would start in a folder that is gone. The
  // checks above are EXPECT, not ASSERT, so that a failure still gets here.
  fs::current_path(cwd);
}

// Blanks and \r around a name are dropped, but then the whole line must match: "claude-code" is
// not claude. The name for antigravity is "agy", and shell is refused even when it is listed.
TEST(ParseAgentNames, Lines) {
  EXPECT_TRUE(parse_agent_names("codex\n  claude \r\n", Agent::claude));
  EXPECT_TRUE(parse_agent_names("agy", Agent::antigravity));
  EXPECT_FALSE(parse_agent_names("claude-code\n", Agent::claude));
  EXPECT_FALSE(parse_agent_names("shell\n", Agent::shell));
  EXPECT_FALSE(parse_agent_names("", Agent::codex));
}

// Blanks only decide whether the variable counts as set; a value with other text comes back with
// its blanks untouched.
TEST(CopilotHome, BlankIsNothing) {
  {
    ScopedEnv v("COPILOT_HOME", " /x ");
    EXPECT_EQ(copilot_home(), " /x ");
  }
  {
    ScopedEnv v("COPILOT_HOME", "  ");
    EXPECT_EQ(copilot_home(), std::nullopt);
  }
  ScopedEnv v("COPILOT_HOME", std::nullopt);
  EXPECT_EQ(copilot_home(), std::nullopt);
}

TEST(LaunchEnv, RemovesTheAppImageFolders) {
  // The slash at the end must not matter: the variables below name the folder without it.
  ScopedEnv appdir("APPDIR", "/tmp/.mount_zenta/");
  ScopedEnv path("PATH", "/tmp/.mount_zenta/usr/bin:/usr/bin");
  ScopedEnv only("ZENTA_T_ONLY", "/tmp/.mount_zenta");
  // The first entry shares the text of the mount folder but is another folder, so a plain prefix
  // test would wrongly drop it.
  ScopedEnv lookalike("ZENTA_T_LIKE", "/tmp/.mount_zentaX/lib:/tmp/.mount_zenta/lib");
  // Three entries: empty, mount folder, empty. Dropping the middle one leaves two empty ones,
  // joined as ":".
  ScopedEnv empties("ZENTA_T_EMPTY", ":/tmp/.mount_zenta/lib:");
  ScopedEnv untouched("ZENTA_T_OTHER", "/opt/x");
  Command cmd;
  launch_env(cmd);
  // In cmd.env a value sets the variable for the child and nullopt removes it.
  std::map<std::string, std::optional<std::string>> changes(cmd.env.begin(), cmd.env.end());
  EXPECT_EQ(changes["PATH"], "/usr/bin");
  // Nothing is left of this variable, so it is removed rather than set to "". count() is asked
  // first because operator[] would add the key itself.
  EXPECT_TRUE(changes.count("ZENTA_T_ONLY") && !changes["ZENTA_T_ONLY"]);
  EXPECT_EQ(changes["ZENTA_T_LIKE"], "/tmp/.mount_zentaX/lib");
  EXPECT_EQ(changes["ZENTA_T_EMPTY"], ":");  // empty entries are kept
  EXPECT_FALSE(changes.count("ZENTA_T_OTHER"));

  // And the child really sees it, while this process keeps its own.
  cmd.program = "sh";
  // The form ${NAME-unset} prints "unset" only for a variable that does not exist; an empty one
  // would print nothing.
  cmd.args = {"-c", "echo \"$PATH|${ZENTA_T_ONLY-unset}\""};
  auto out = run_collect(cmd);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out, "/usr/bin|unset\n");
  EXPECT_STREQ(std::getenv("PATH"), "/tmp/.mount_zenta/usr/bin:/usr/bin");
}

TEST(LaunchEnv, NothingWithoutAppDir) {
  // "///" has nothing left once its slashes are dropped; used as a prefix it would match every
  // absolute path.
  for (auto v : {std::optional<std::string>(), std::optional<std::string>("///")}) {
    ScopedEnv appdir("APPDIR", v);
    Command cmd;
    launch_env(cmd);
    EXPECT_TRUE(cmd.env.empty());
  }
}

TEST(OpenWithSystem, OnlyAddressesAndExistingPaths) {
  TempDir dir;
  ScopedEnv path("PATH", fake_path());
  ScopedEnv log("FAKE_OPEN_LOG", (dir / "open.log").string());
  // Names the variable whose value the fake opener reports on its env= line.
  ScopedEnv env("FAKE_OPEN_ENV", "APPDIR");
  ASSERT_TRUE(open_with_system("https://example.com/a?b=1").ok());
  EXPECT_EQ(wait_for_file(dir / "open.log"), "https://example.com/a?b=1\nenv=<unset>\n--\n");
  // Without this the next wait would find the finished log of the first call and return at once.
  fs::remove(dir / "open.log");
  ASSERT_TRUE(open_with_system(dir.path().string()).ok());
  EXPECT_EQ(wait_for_file(dir / "open.log"), dir.path().string() + "\nenv=<unset>\n--\n");

  // With this file in the working folder "-x" is an existing path, so it has to be refused for its
  // dash and not for being missing.
  testkit::write_file(dir / "-x", "");
  auto cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const char* bad : {"--help", "-x", "file:///etc/passwd", "javascript:alert(1)", "",
                          "https://a\nb", "/nonexistent/zenta"}) {
    auto r = open_with_system(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  fs::current_path(cwd);
}

TEST(OpenWithSystem, MissingOpener) {
  TempDir dir;
  // The folder is empty, so no opener can be found and the start itself fails.
  ScopedEnv path("PATH", dir.path().string());
  auto r = open_with_system("https://example.com");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(is_not_found(r.error()));
}

TEST(SpawnDetached, ReturnsBeforeTheProgramEnds) {
  auto start = std::chrono::steady_clock::now();
  Command cmd;
  cmd.program = "sleep";
  cmd.args = {"2"};
  ASSERT_TRUE(spawn_detached(cmd).ok());
  // The program sleeps for two seconds, so returning within one shows that nobody waited for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(RunVscode, Outcomes) {
  ScopedEnv path("PATH", fake_path());
  Command code;
  code.program = "code";
  code.args = {"/tmp"};
  EXPECT_TRUE(run_vscode(code).ok());
  {
    ScopedEnv exit("FAKE_CODE_EXIT", "1");
    auto r = run_vscode(code);
    ASSERT_FALSE(r.ok());
    // With nothing on stderr the message falls back to the exit status.
    EXPECT_EQ(r.error(), "VS Code: exit status: 1");
    // FAKE_CODE_EXIT is still 1 here. The text is trimmed before it is cut: 450 letters between
    // blanks become exactly the first 400.
    ScopedEnv err("FAKE_CODE_STDERR", "  " + std::string(450, 'e') + "\n");
    r = run_vscode(code);
    EXPECT_EQ(r.error(), "VS Code: " + std::string(400, 'e'));  // cut without a mark
  }
  code.program = "zenta-no-code";
  auto missing = run_vscode(code);
  ASSERT_FALSE(missing.ok());
  // A program that cannot be started keeps its not-found error, so a caller can tell it from an
  // editor that ran and failed.
  EXPECT_TRUE(is_not_found(missing.error()));
}

// Files are added from the weakest place to the strongest and none is taken away, so each new
// answer shows that its place outranks those before: ProgramFiles, then LOCALAPPDATA, then PATH.
TEST(VscodeWindowsPath, PathThenInstallFolders) {
  TempDir dir;
  ScopedEnv path("PATH", (dir / "bin").string());
  ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
  ScopedEnv pf("ProgramFiles", (dir / "pf").string());
  ScopedEnv pf86("ProgramFiles(x86)", std::nullopt);
  EXPECT_EQ(vscode_windows_path(), std::nullopt);
  auto in_pf = dir / "pf" / "Microsoft VS Code" / "bin" / "code.cmd";
  testkit::write_file(in_pf, "");
  EXPECT_EQ(vscode_windows_path(), in_pf.string());
  auto in_local = dir / "local" / "Programs" / "Microsoft VS Code" / "bin" / "code.cmd";
  testkit::write_file(in_local, "");
  EXPECT_EQ(vscode_windows_path(), in_local.string());
  testkit::write_file(dir / "bin" / "code.exe", "");
  EXPECT_EQ(vscode_windows_path(), (dir / "bin" / "code.exe").string());
}

// wsl_login_shell through the stand-in. getent inside the "distribution" is
// a fake on PATH that answers with $FAKE_LOGIN_SHELL; the shells are small
// scripts. Each test uses its own distribution name, since the memory lasts
// for the life of the process.
class LoginShell : public ::testing::Test {
 protected:
  // Must stay the first member: path and log are built from it and are destroyed before it.
  TempDir dir;
  ScopedEnv path{"PATH", (dir / "bin").string() + ":" + fake_path()};
  ScopedEnv log{"FAKE_WSL_LOG", (dir / "wsl.log").string()};
  void SetUp() override {
    // Prints one passwd line, whose seventh field is the shell. The variable is read when the
    // script runs, so one script serves every answer.
    testkit::write_file(dir / "bin" / "getent", "#!/bin/sh\necho \"u:x:1:1::/h:$FAKE_LOGIN_SHELL\"\n", 0755);
  }
  // Writes the script and returns its path. The same name gives the same path and overwrites the
  // old body, so tests also call it to name the expected answer.
  std::string shell(const std::string& name, const std::string& body) {
    auto p = dir / "shells" / name;
    testkit::write_file(p, "#!/bin/sh\n" + body + "\n", 0755);
    return p.string();
  }
  size_t calls() {
    std::error_code ec;
    if (!fs::exists(dir / "wsl.log", ec)) return 0;
    auto s = testkit::read_file(dir / "wsl.log");
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
  }
};

TEST_F(LoginShell, BashIsTakenWithoutProbe) {
  ScopedEnv answer("FAKE_LOGIN_SHELL", "/usr/local/bin/bash");
  EXPECT_EQ(wsl_login_shell("LsBash"), "/usr/local/bin/bash");
  EXPECT_EQ(wsl_login_shell("LsBash"), "/usr/local/bin/bash");
  // One call in all: the lookup. No probe follows for bash, and the second question is answered
  // from memory.
  EXPECT_EQ(calls(), 1u);
}

TEST_F(LoginShell, OtherShellsMustAnswerTheProbe) {
  struct Case {
    const char* distro;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"LsZsh", "printf zenta-ok", true},
      {"LsFailing", "printf zenta-ok; exit 3", true},  // the status is not looked at
      // A chatty login script: read while it runs, so it cannot stall the probe.
      {"LsChatty", "head -c 3000000 /dev/zero; printf zenta-ok", true},
      {"LsWrong", "printf nope", false},
  };
  for (const auto& c : cases) {
    // All rows share one script path with a new body each time; the separate distribution names
    // keep an earlier answer from being reused.
    ScopedEnv answer("FAKE_LOGIN_SHELL", shell("zsh", c.body));
    std::string got = wsl_login_shell(c.distro);
    EXPECT_EQ(got, c.accepted ? shell("zsh", c.body) : "bash") << c.distro;
  }
  auto first = calls();
  EXPECT_EQ(wsl_login_shell("LsZsh"), shell("zsh", "printf zenta-ok"));  // remembered
  EXPECT_EQ(calls(), first);
}

TEST_F(LoginShell, SilentShellIsBashForAWhile) {
  // The stand-in logs a call only once it runs: the probe limit leaves a
  // busy machine the time to start it before the probe is given up.
  constexpr auto probe = 1500ms, retry = 1000ms;
  // Prints nothing and outlasts the probe limit by far.
  ScopedEnv answer("FAKE_LOGIN_SHELL", shell("ksh", "sleep 30"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wsl_login_shell("LsSilent", probe, retry), "bash");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // not the 30 s of the shell
  // One call for the lookup and one for the probe.
  EXPECT_EQ(calls(), 2u);
  EXPECT_EQ(wsl_login_shell("LsSilent", probe, retry), "bash");
  EXPECT_EQ(calls(), 2u);
  // Just past the retry time, after which the bash answer no longer holds.
  std::this_thread::sleep_for(retry + 50ms);
  EXPECT_EQ(wsl_login_shell("LsSilent", probe, retry), "bash");
  EXPECT_EQ(calls(), 4u);  // asked and probed again
}

// An empty answer, a relative path and fish are complete answers that cannot be used, so bash is
// remembered for them and the second question adds no call.
TEST_F(LoginShell, UnusableAnswersAreBashForGood) {
  struct Case {
    const char *distro, *answer;
  };
  const Case cases[] = {{"LsEmpty", ""}, {"LsRelative", "bin/zsh"}, {"LsFish", "/usr/bin/fish"}};
  for (const auto& c : cases) {
    ScopedEnv answer("FAKE_LOGIN_SHELL", c.answer);
    EXPECT_EQ(wsl_login_shell(c.distro), "bash") << c.distro;
    auto before = calls();
    EXPECT_EQ(wsl_login_shell(c.distro), "bash");
    EXPECT_EQ(calls(), before) << c.distro;
  }
}

// Here the lookup itself fails, so there is no answer to remember: two questions make two log
// lines.
TEST(LoginShellNoWsl, FailedLookupIsBashAndAskedAgain) {
  TempDir dir;
  ScopedEnv path("PATH", testkit::fakes_dir().string() + ":" + std::getenv("PATH"));
  ScopedEnv distros("FAKE_WSL_DISTROS", "");
  ScopedEnv log("FAKE_WSL_LOG", (dir / "wsl.log").string());
  EXPECT_EQ(wsl_login_shell("LsGone"), "bash");
  EXPECT_EQ(wsl_login_shell("LsGone"), "bash");
  auto s = testkit::read_file(dir / "wsl.log");
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2);
}

}  // namespace
}  // namespace zenta
