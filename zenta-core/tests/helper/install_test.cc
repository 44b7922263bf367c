/*
 * Checks how install_git_helper puts the helper binary into a distribution and returns the command
 * that serves it. It asks for the home folder and the processor, compares the file on the share
 * with the payload for that processor, and on a difference writes a temporary file that a shell
 * command makes executable and moves into place. The fixture lets the share path and the path
 * inside the distribution meet in one temporary folder, so the tests can inspect the file and the
 * logged wsl.exe calls.
 */
#include "zenta-core/helper/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/helper/client.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;
using testkit::TempDir;

// The distribution is this machine through the stand-in wsl.exe. Its data
// folder as the application reaches it is the share path, which on this
// machine is a relative name: the test runs in a temporary folder, and the
// stand-in maps the distribution's /home/ana/.zenta onto that same name.
class Install : public ::testing::Test {
 protected:
  // Member order matters from here on: the environment values below are built from dir, distro and
  // share, which must exist first.
  TempDir dir;
  fs::path cwd = fs::current_path();
  // The installer remembers a distribution's home folder, so a name of its own makes each test
  // start without one.
  std::string distro = std::string("Inst") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string share = "\\\\wsl.localhost\\" + distro + "\\home\\ana\\.zenta";
  ScopedEnv path{"PATH", (dir / "bin").string() + ":" + testkit::fakes_dir().string() + ":" + std::getenv("PATH")};
  ScopedEnv home{"FAKE_WSL_HOME", "/home/ana"};
  ScopedEnv log{"FAKE_WSL_LOG", (dir / "wsl.log").string()};
  ScopedEnv map{"FAKE_WSL_MAP", "/home/ana/.zenta=" + (dir / share).string()};
  std::string payload = testkit::read_file(testkit::fakes_dir() / "zenta-git-helper");

  void SetUp() override {
    // Makes the relative share name resolve inside dir; it must happen before any install.
    fs::current_path(dir.path());
    register_helper_payloads({payload, "aarch64 helper"});
  }
  void TearDown() override {
    // Leaves the temporary folder before dir is destroyed, and puts back the payloads of this
    // build for later tests.
    fs::current_path(cwd);
    register_helper_payloads(helper_payloads());
  }
  fs::path installed() { return dir / share / "bin" / "zenta-git-helper"; }
  std::string calls() {
    std::error_code ec;
    return fs::exists(dir / "wsl.log", ec) ? testkit::read_file(dir / "wsl.log") : "";
  }
  // Writes a shell script that replaces a command of that name. Calling it again overwrites the
  // script, as Refusals does with uname.
  void fake(const std::string& name, const std::string& body) {
    testkit::write_file(dir / "bin" / name, "#!/bin/sh\n" + body + "\n", 0755);
  }
};

TEST_F(Install, FreshInstallThenServe) {
  auto cmd = install_git_helper(distro);
  ASSERT_TRUE(cmd.ok()) << cmd.error();
  EXPECT_EQ(cmd->program, "wsl.exe");
  EXPECT_EQ(cmd->args, (std::vector<std::string>{"-d", distro, "--exec", "/home/ana/.zenta/bin/zenta-git-helper",
                                                 "--serve"}));
  EXPECT_TRUE(cmd->cwd.empty());
  EXPECT_TRUE(cmd->env.empty());
  EXPECT_EQ(testkit::read_file(installed()), payload);
  struct stat st;
  ASSERT_EQ(::stat(installed().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // One entry in bin means that the temporary file was moved and not copied, so nothing is left
  // beside the helper.
  EXPECT_EQ(std::distance(fs::directory_iterator(installed().parent_path()), fs::directory_iterator()), 1);
  std::string log = calls();
  EXPECT_NE(log.find("\"uname -m\""), std::string::npos);
  // The process id keeps two running applications from writing the same temporary file. The move
  // stays within one folder, so the final name never shows a half-written helper.
  EXPECT_NE(log.find("\"chmod 755 \\\"$1\\\" && mv -f \\\"$1\\\" \\\"$2\\\"\", \"zenta\", "
                     "\"/home/ana/.zenta/bin/zenta-git-helper.new-" +
                         std::to_string(::getpid()) + "\", \"/home/ana/.zenta/bin/zenta-git-helper\"]"),
            std::string::npos)
      << log;

  // The installed helper serves queries through wsl.exe.
  HelperLimits limits;
  GitHelper h([d = distro] { return install_git_helper(d); }, limits);
  auto token = new_cancel_token();
  HelperRequest req{HelperVerb::branches, {"/repo"}};
  auto out = helper_wait(h, req, helper_send(h, req, token), token);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(out)) << helper_error_message(out, "/repo");
  EXPECT_EQ(std::get<std::vector<std::string>>(out)[0], "branches|/repo");
}

TEST_F(Install, SameFileIsUsedAsItIs) {
  ASSERT_TRUE(install_git_helper(distro).ok());
  // Clears the calls of the first install, so the log shows those of the second alone.
  fs::remove(dir / "wsl.log");
  ASSERT_TRUE(install_git_helper(distro).ok());
  EXPECT_EQ(calls(), "");  // no uname, no write: the home was remembered
}

TEST_F(Install, OtherVersionIsReplaced) {
  testkit::write_file(installed(), "an older helper", 0755);
  // The reported processor picks the payload, here the second one whatever machine runs the test.
  fake("uname", "echo aarch64");
  ASSERT_TRUE(install_git_helper(distro).ok());
  EXPECT_EQ(testkit::read_file(installed()), "aarch64 helper");
  EXPECT_NE(calls().find("chmod 755"), std::string::npos);
}

TEST_F(Install, Refusals) {
  fake("uname", "echo armv7l");
  auto arm = install_git_helper(distro);
  ASSERT_FALSE(arm.ok());
  EXPECT_EQ(arm.error(), "o zenta-git-helper não existe para este processador (armv7l)");
  EXPECT_FALSE(fs::exists(installed()));

  fake("uname", "echo x86_64");
  // Fails the last step, after the new file was written; the text on standard error becomes the
  // message.
  fake("mv", "echo 'mv: cannot move' >&2; exit 1");
  auto moved = install_git_helper(distro);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "wsl sh failed: mv: cannot move");
  // The temporary file stays; the next attempt overwrites it.
  EXPECT_TRUE(fs::exists(installed().parent_path() / ("zenta-git-helper.new-" + std::to_string(::getpid()))));

  ScopedEnv no_home("FAKE_WSL_HOME", "");
  // The earlier calls already remembered the home of distro, so only a new name makes the
  // installer look it up and find none.
  auto homeless = install_git_helper(distro + "NoHome");
  ASSERT_FALSE(homeless.ok());
  EXPECT_EQ(homeless.error(), "no home folder in " + distro + "NoHome");

  // The fake uname still says x86_64, and an empty payload counts as missing even though the other
  // processor has one.
  register_helper_payloads({"", "aarch64 only"});
  auto none = install_git_helper(distro);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "esta cópia da Zenta foi compilada sem o zenta-git-helper");
}

TEST(HelperPayloads, ThisBuildCarriesNone) {
  auto p = helper_payloads();
  EXPECT_TRUE(p.x86_64.empty());
  EXPECT_TRUE(p.aarch64.empty());
  register_helper_payloads(p);
  // With nothing to run in PATH, the same refusal text shows that the payload check comes before
  // any wsl.exe call.
  testkit::ScopedEnv path("PATH", "/nonexistent");  // nothing is run
  auto r = install_git_helper("Ubuntu");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "esta cópia da Zenta foi compilada sem o zenta-git-helper");
}

}  // namespace
}  // namespace zenta
