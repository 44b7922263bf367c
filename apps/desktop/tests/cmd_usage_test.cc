#include "apps/desktop/lib/cmd_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <memory>

#include <fmt/format.h>

#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::write_file;

class ClaudeUsage : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  testkit::ScopedEnv home{"HOME", (tmp / "home").string()};
  std::unique_ptr<App> app;
  uint64_t now = unix_now_secs();

  void start(std::vector<Location> locations, bool usage_on = true) {
    AppState s;
    for (Location& loc : locations) {
      Project p;
      p.id = loc.path;
      p.location = std::move(loc);
      s.projects.push_back(std::move(p));
    }
    s.settings.claude_usage = usage_on;
    app = std::make_unique<App>(tmp / "state.json", std::move(s), platform::Services{});
  }
  void write_usage(double used) {
    write_file(tmp / "home/.zenta/usage/claude.json",
               fmt::format(R"({{"rate_limits":{{"five_hour":{{"used_percentage":{},"resets_at":{}}}}}}})", used,
                           now + 600));
  }
  // The reply the page gets, through the dispatcher.
  std::string call() {
    Managed managed;
    managed.app = app.get();
    platform::Call c;
    c.name = "claude_usage";
    c.args_json = "{}";
    auto done = std::make_shared<std::promise<std::string>>();
    auto f = done->get_future();
    EXPECT_TRUE(invoke(managed, std::move(c), [done](Result<std::string> r) {
      done->set_value(r.ok() ? r.value() : "err:" + r.error());
    }));
    return f.get();
  }
};

TEST_F(ClaudeUsage, ReadsTheLocalDataFolder) {
  start({Location::local("/srv/a")});
  EXPECT_EQ(call(), "null");  // nothing recorded yet
  write_usage(104.5);
  struct stat st;
  ASSERT_EQ(::stat((tmp / "home/.zenta/usage/claude.json").c_str(), &st), 0);
  auto secs = st.st_mtim.tv_sec;
  EXPECT_EQ(call(), fmt::format(R"({{"session":{{"used":100.0,"resets_at":{}}},"week":null,"updated":{}}})",
                                now + 600, secs));
}

TEST_F(ClaudeUsage, NullWhenNothingIsLookedAt) {
  write_usage(20);
  struct Case {
    std::string name;
    std::vector<Location> locations;
    bool usage_on;
  } cases[] = {
      {"plan usage off", {Location::local("/srv/a")}, false},
      {"no projects", {}, true},
      {"Windows locations are never looked at", {Location::windows("C:\\a")}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.locations, c.usage_on);
    EXPECT_EQ(claude_usage(*app, now), std::nullopt);
  }
  // A clock before 1970.
  start({Location::local("/srv/a")});
  EXPECT_EQ(claude_usage(*app, 0), std::nullopt);
  EXPECT_TRUE(claude_usage(*app, now));
}

}  // namespace
}  // namespace zenta::app
