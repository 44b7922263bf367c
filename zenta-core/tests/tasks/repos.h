// Tasks made in real repositories: a home folder (for the tasks root), a git
// configuration of the test's own and an AppState the created tasks go into.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tests/git/git_home.h"

namespace zenta::tasktest {

namespace fs = std::filesystem;
using testkit::TempDir;

// A home folder, a git configuration and repositories, all inside one
// temporary folder, so neither the tasks root nor git's settings leak out.
class Repos : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path home = tmp / "home";
  std::unique_ptr<gittest::ScopedGitHome> git_home;
  AppState state;

  void SetUp() override { git_home = std::make_unique<gittest::ScopedGitHome>(tmp.path(), home); }

  void sh(const std::string& script) { ASSERT_EQ(testkit::run_sh(script), 0) << script; }
  std::string out(const std::string& script) {
    std::string file = (tmp / "out.txt").string();
    EXPECT_EQ(testkit::run_sh("(" + script + ") > '" + file + "' 2>&1"), 0) << script;
    std::string text = testkit::read_file(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  fs::path make_repo(const fs::path& dir) {
    gittest::make_hello_repo(dir);
    return dir;
  }

  Project& add_git_project(const fs::path& dir, std::string name = "Shop") {
    Project p;
    p.id = "p" + std::to_string(state.projects.size() + 1) + "-0000-4000-8000-000000000000";
    p.name = std::move(name);
    p.location = Location::local(dir.string());
    p.base_branch = "main";
    p.git = true;
    state.projects.push_back(p);
    return state.projects.back();
  }

  NewTask input(std::string prompt, std::optional<std::string> branch = {}) {
    NewTask in;
    in.project_id = state.projects.front().id;
    in.prompt = std::move(prompt);
    in.branch = std::move(branch);
    in.agent = Agent::codex;
    return in;
  }

  // Creates and stores the task, as create_task would.
  Result<Task> create(const Project& p, const NewTask& in, bool english = false) {
    auto t = create_task_worktrees(state, p, in, english);
    if (t) state.tasks.push_back(*t);
    return t;
  }

  bool branch_there(const fs::path& repo, const std::string& b) {
    return testkit::run_sh("git -C '" + repo.string() + "' rev-parse -q --verify 'refs/heads/" + b + "' >/dev/null") == 0;
  }
  std::string worktrees(const fs::path& repo) {
    return out("git -C '" + repo.string() + "' worktree list --porcelain | grep -c '^worktree '");
  }
};

}  // namespace zenta::tasktest
