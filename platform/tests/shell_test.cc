/*
 * Checks the table lookup that decides whether a window may run an operation, and how the per-user
 * data folder is chosen from the environment. Neither needs a running shell: the lookup gets its
 * table as an argument, and each folder case sets its variables in a block of its own.
 */
#include <gtest/gtest.h>

#include "platform/shell.h"
#include "tests/kit/kit.h"

namespace zenta::platform {
namespace {

using testkit::ScopedEnv;

TEST(Permissions, GrantsOnlyListedOperationsToListedWindows) {
  PermissionTable table = {{"window", "minimize", {"main"}}, {"dialog", "open", {"main", "other"}}};
  struct Case {
    const char *window, *service, *op;
    bool allowed;
  } cases[] = {
      {"main", "window", "minimize", true},  {"main", "dialog", "open", true},
      {"other", "dialog", "open", true},     {"other", "window", "minimize", false},
      {"main", "window", "set_title", false}, {"main", "updater", "check", false},
      {"main", "Window", "minimize", false}, {"", "window", "minimize", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permitted(table, c.window, c.service, c.op), c.allowed) << c.window << " " << c.service << "." << c.op;
  // An empty table grants nothing.
  EXPECT_FALSE(permitted({}, "main", "window", "minimize"));
}

TEST(DataFolder, FollowsXdgThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(*per_user_data_folder("dev.zenta.Zenta"), "/x/data/dev.zenta.Zenta");
  }
  {
    // A relative XDG_DATA_HOME is ignored, as the base-directory rules say.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(*per_user_data_folder("dev.zenta.Zenta"), "/home/u/.local/share/dev.zenta.Zenta");
  }
  {
    // Without HOME the account's own home folder, never a shared one.
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto r = per_user_data_folder("dev.zenta.Zenta");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->front(), '/');
    EXPECT_NE(r->find("/.local/share/dev.zenta.Zenta"), std::string::npos);
    // Searching backwards from position 0 can only match at the start, so this rejects a /tmp
    // prefix.
    EXPECT_EQ(r->rfind("/tmp", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace zenta::platform
