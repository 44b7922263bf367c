/*
 * Isolates the git tests from the machine and gives them shell helpers for building repositories.
 * A googletest environment sets HOME and git's configuration before the tests start, and the
 * commands the helpers run inherit those settings.
 */
#include "zenta-core/tests/git/sandbox.h"

#include <cstdio>
#include <memory>

#include "zenta-core/util/quote.h"

namespace zenta::gittest {

namespace {

// HOME, the global git configuration and the identity of every commit the
// tests make; set before any test runs and kept for the whole program.
class Sandbox : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testkit::TempDir>();
    testkit::write_file(*home_ / ".gitconfig",
                        "[user]\n\tname = Zenta Test\n\temail = test@zenta.invalid\n"
                        "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    setenv("HOME", home_->path().c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", (*home_ / ".gitconfig").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // These variables take precedence over the configuration or the current folder, so one
    // inherited from the caller could send the tests to another repository.
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                          "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"})
      unsetenv(v);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testkit::TempDir> home_;
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new Sandbox);

}  // namespace

void sh_in(const fs::path& dir, const std::string& script) {
  fs::create_directories(dir);
  // The braces make the redirection cover the whole script, and the newline ends its last command.
  int rc = testkit::run_sh("cd " + sh_quote(dir.string()) + " && { " + script + "\n} >/dev/null 2>&1");
  ASSERT_EQ(rc, 0) << "in " << dir << ": " << script;
}

// The exit status is not checked: a failing script that prints nothing gives an empty string,
// which callers use as a "no".
std::string sh_out(const fs::path& dir, const std::string& script) {
  std::string cmd = "cd " + sh_quote(dir.string()) + " && { " + script + "\n} 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void make_repo(const fs::path& dir, const std::string& branch) {
  sh_in(dir, "git init -q -b " + branch + " && echo base > README.md && git add -A && git commit -qm init");
}

}  // namespace zenta::gittest
