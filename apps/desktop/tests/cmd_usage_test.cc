#include "apps/desktop/lib/cmd_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <memory>

#include <fmt/format.h>

#include "tests/kit/kit.h"
#include "zenta-core/hooks/scripts.h"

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
    Env env;
    env.app = app.get();
    platform::Call c;
    c.name = "claude_usage";
    c.args_json = "{}";
    auto done = std::make_shared<std::promise<std::string>>();
    auto f = done->get_future();
    EXPECT_TRUE(invoke(env, std::move(c), [done](Result<std::string> r) {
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

// The status-line script as Claude Code runs it: the session record on its
// standard input, the data folder as its argument.
struct StatusLine {
  testkit::TempDir tmp;
  fs::path dir = tmp / "home/.zenta";
  fs::path script = dir / "bin/zenta-statusline";
  StatusLine() { write_file(script, hooks::kStatuslineScript, 0755); }
  int run(const std::string& input, const std::string& out = "/dev/null") {
    write_file(tmp / "input", input);
    return testkit::run_sh(fmt::format("sh '{}' '{}' < '{}' > '{}'", script.string(), dir.string(),
                                       (tmp / "input").string(), out));
  }
  std::vector<std::string> usage_folder() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir / "usage")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string record(uint64_t resets_at) {
  return fmt::format(R"({{"model":{{"id":"x"}},"rate_limits":{{"seven_day":{{"used_percentage":37,"resets_at":{}}}}}}})",
                     resets_at);
}

TEST(StatusLineScript, KeepsOnlyRecordsWithRateLimitsForClaudeUsage) {
  StatusLine s;
  testkit::ScopedEnv home("HOME", (s.tmp / "home").string());
  uint64_t now = unix_now_secs();
  std::string first = record(now + 600) + "\n";
  EXPECT_EQ(s.run(first), 0);
  EXPECT_EQ(testkit::read_file(s.dir / "usage/claude.json"), first);
  // A record without rate limits leaves the kept one alone.
  EXPECT_EQ(s.run(R"({"model":{"id":"x"}})"), 0);
  EXPECT_EQ(testkit::read_file(s.dir / "usage/claude.json"), first);
  // Neither the input copy nor a temporary file stays behind.
  EXPECT_EQ(s.usage_folder(), std::vector<std::string>{"claude.json"});

  // What the script kept is what claude_usage reports.
  AppState state;
  Project p;
  p.location = Location::local("/srv/a");
  state.projects.push_back(p);
  App app(s.tmp / "state.json", std::move(state), platform::Services{});
  auto r = claude_usage(app, now);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->session, std::nullopt);
  EXPECT_EQ(r->week, (UsageWindow{37.0, now + 600}));
}

TEST(StatusLineScript, ShowsTheUsersOwnStatusLine) {
  StatusLine s;
  fs::path out = s.tmp / "out";
  // Without a user command it prints nothing.
  EXPECT_EQ(s.run("{}", out.string()), 0);
  EXPECT_EQ(testkit::read_file(out), "");
  // The user's command gets the same input.
  write_file(s.dir / "statusline-user", "printf 'mine:'; cat\n");
  EXPECT_EQ(s.run("{\"a\":1}", out.string()), 0);
  EXPECT_EQ(testkit::read_file(out), "mine:{\"a\":1}");
  // A failing user command does not fail the status line.
  write_file(s.dir / "statusline-user", "exit 3\n");
  EXPECT_EQ(s.run("{}"), 0);
}

TEST(StatusLineScript, NeverFails) {
  StatusLine s;
  // The usage folder cannot be made: a file stands in its place.
  write_file(s.dir / "usage", "");
  EXPECT_EQ(s.run(record(5)), 0);
  EXPECT_TRUE(fs::is_regular_file(s.dir / "usage"));
}

}  // namespace
}  // namespace zenta::app
