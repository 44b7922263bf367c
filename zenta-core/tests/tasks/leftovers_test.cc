// What creations cut short leave under a project's tasks root, made by the
// real creation routine and by hand: what holds no work goes (folder,
// worktree registration and branch), what holds work stays with its reason.
#include "zenta-core/tasks/leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "zenta-core/tests/tasks/repos.h"

namespace zenta::tasktest {
namespace {

class Leftovers : public Repos {};

TEST_F(Leftovers, WhatHoldsNoWorkGoesAndTheRestStaysWithItsReason) {
  fs::path repo = make_repo(tmp / "src" / "shop");
  Project& p = add_git_project(repo);
  fs::path root = home / "zenta" / "shop";
  // A creation that made everything but was never stored, one per name.
  auto made = [&](const std::string& prompt) {
    auto t = create_task_worktrees(state, p, input(prompt), false);
    EXPECT_TRUE(t) << t.error();
    return t ? *t : Task{};
  };
  Task clean = made("Clean"), changed = made("Changed"), committed = made("Committed");
  ASSERT_TRUE(create(p, input("Owned")));
  testkit::write_file(fs::path(changed.worktree) / "new.txt", "work");
  sh("cd '" + committed.worktree + "' && echo more >> README.md && git commit -qam more");
  fs::create_directories(root / "claimed");                  // cut short right after the claim
  fs::create_directories(root / "branched");                 // ... and after the branch
  sh("git -C '" + repo.string() + "' branch zenta/branched main");
  testkit::write_file(root / "stray/notes.txt", "mine");     // not what a creation makes
  testkit::write_file(root / "copied/shop/file.txt", "x");   // a folder that is no worktree
  fs::create_directories(tmp / "elsewhere/shop");
  fs::create_symlink(tmp / "elsewhere", root / "link");

  std::vector<std::string> notes = clean_creation_leftovers(state);
  std::sort(notes.begin(), notes.end());
  auto dir = [&](const std::string& n) { return (root / n).string(); };
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "left " + dir("changed") + ": it has changed or new files",
                       "left " + dir("committed") + ": its branch zenta/committed has commits of its own",
                       "left " + dir("copied") + ": it is not a worktree of the project",
                       "left " + dir("stray") + ": it holds other files",
                       "removed " + dir("branched") + ", left by a task creation that did not finish",
                       "removed " + dir("claimed") + ", left by a task creation that did not finish",
                       "removed " + dir("clean") + ", left by a task creation that did not finish",
                   }));
  for (const char* gone : {"clean", "claimed", "branched"}) {
    EXPECT_FALSE(fs::exists(root / gone)) << gone;
    EXPECT_FALSE(branch_there(repo, std::string("zenta/") + gone)) << gone;
  }
  for (const char* kept : {"changed", "committed", "owned", "stray", "copied"}) EXPECT_TRUE(fs::exists(root / kept));
  EXPECT_TRUE(branch_there(repo, "zenta/changed"));
  EXPECT_TRUE(branch_there(repo, "zenta/committed"));
  EXPECT_TRUE(branch_there(repo, "zenta/owned"));
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_TRUE(fs::exists(tmp / "elsewhere/shop"));
  // The main folder, the owned task and the two that hold work.
  EXPECT_EQ(worktrees(repo), "4");
  // Nothing is left to do a second time, and the name is free again.
  EXPECT_EQ(clean_creation_leftovers(state).size(), 4u);
  auto again = create(p, input("Clean"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->branch, "zenta/clean");
}

}  // namespace
}  // namespace zenta::tasktest
