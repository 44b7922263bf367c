// A home folder and a global git configuration of the test's own, for the
// tests that make tasks in real repositories: neither the tasks root under
// HOME nor the machine's git settings leak in.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "zenta-core/util/quote.h"

namespace zenta::gittest {

// While it lives, HOME is `home` (created here) and git reads only the
// configuration written to `tmp`/gitconfig.
struct ScopedGitHome {
  ScopedGitHome(const std::filesystem::path& tmp, const std::filesystem::path& home)
      : home_var("HOME", home.string()),
        config_var("GIT_CONFIG_GLOBAL", (tmp / "gitconfig").string()),
        nosystem_var("GIT_CONFIG_NOSYSTEM", "1") {
    std::filesystem::create_directories(home);
    testkit::write_file(tmp / "gitconfig",
                        "[user]\n\tname = Tester\n\temail = t@example.com\n[init]\n\tdefaultBranch = main\n");
  }

  testkit::ScopedEnv home_var, config_var, nosystem_var;
};

// A repository at `dir` whose one commit holds README.md ("hello").
inline void make_hello_repo(const std::filesystem::path& dir) {
  std::string script = "git init -q " + sh_quote(dir.string()) + " && cd " + sh_quote(dir.string()) +
                       " && echo hello > README.md && git add . && git commit -q -m first";
  ASSERT_EQ(testkit::run_sh(script), 0) << script;
}

// Gives the repository at `dir` an origin: a bare repository beside it
// ("<dir>-origin.git"), where its pushes land. `fetch_url` is what `git remote
// get-url origin` prints, the bare path unless told (an Azure DevOps or other
// address to recognise); pushes go to the bare one through its push address.
inline std::filesystem::path add_bare_origin(const std::filesystem::path& dir, std::string fetch_url = "") {
  std::filesystem::path bare = dir.parent_path() / (dir.filename().string() + "-origin.git");
  if (fetch_url.empty()) fetch_url = bare.string();
  std::string script = "git init -q --bare " + sh_quote(bare.string()) + " && git -C " + sh_quote(dir.string()) +
                       " remote add origin " + sh_quote(fetch_url) + " && git -C " + sh_quote(dir.string()) +
                       " config remote.origin.pushurl " + sh_quote(bare.string());
  EXPECT_EQ(testkit::run_sh(script), 0) << script;
  return bare;
}

}  // namespace zenta::gittest
