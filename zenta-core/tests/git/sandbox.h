// Real repositories for the git tests: every test program that includes this
// runs with its own HOME and global git configuration, so the machine's
// settings never leak in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/quote.h"

namespace zenta::gittest {

namespace fs = std::filesystem;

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
    for (const char* v : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                          "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"})
      unsetenv(v);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testkit::TempDir> home_;
};

// Once per program, however many of its files include this.
[[maybe_unused]] inline ::testing::Environment* const sandbox = ::testing::AddGlobalTestEnvironment(new Sandbox);

// Runs `script` with sh in `dir`; a failing script fails the test.
inline void sh_in(const fs::path& dir, const std::string& script) {
  fs::create_directories(dir);
  int rc = testkit::run_sh("cd " + sh_quote(dir.string()) + " && { " + script + "\n} >/dev/null 2>&1");
  ASSERT_EQ(rc, 0) << "in " << dir << ": " << script;
}

// The same, giving back what the script printed (trailing newline removed).
inline std::string sh_out(const fs::path& dir, const std::string& script) {
  std::string cmd = "cd " + sh_quote(dir.string()) + " && { " + script + "\n} 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A repository at `dir` on `branch` with one commit holding README.md.
inline void make_repo(const fs::path& dir, const std::string& branch = "main") {
  sh_in(dir, "git init -q -b " + branch + " && echo base > README.md && git add -A && git commit -qm init");
}

inline Location local(const fs::path& p) { return Location::local(p.string()); }

}  // namespace zenta::gittest
