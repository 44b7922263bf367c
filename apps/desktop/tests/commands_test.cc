/*
 * Builds apps on a temporary state file and checks the JSON snapshot the page gets, the language
 * switch and the opening of web addresses. The snapshot tests compare the text itself, so key
 * order and default values count as part of the result. Addresses are tested in two steps: first
 * the filter alone, then open_url with a fake opener that records what it was given. The opener
 * runs on its own, so that test polls for its record.
 */
#include "apps/desktop/lib/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/kit/kit.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// The state file lies in the caller's folder, so `tmp` has to be declared before the app: locals
// are destroyed in reverse order, and the app then goes before its folder.
std::unique_ptr<App> make_app(const TempDir& tmp, AppState s = {}) {
  return std::make_unique<App>(tmp / "state.json", std::move(s), platform::Services{});
}

// Compared byte for byte inside the snapshot, so a new setting, a changed default or another key
// order has to be carried over here.
constexpr const char* kDefaultSettings =
    R"({"language":"auto","ui_font":"Inter","term_font":"JetBrains Mono","term_font_size":13,)"
    R"("default_agent":"claude","install_deps":true,"notifications":true,"auto_update":true,)"
    R"("agent_hooks":true,"claude_usage":true})";

TEST(GetState, EmptyStateStillCarriesEveryKey) {
  TempDir tmp;
  auto app = make_app(tmp);
  EXPECT_EQ(state_snapshot(*app),
            std::string(R"({"projects":[],"tasks":[],"statuses":{},"distros":[],"settings":)") +
                kDefaultSettings +
                R"(,"links":[],"handles":{},"links_paused":false,"packaged":false,"platform":"linux"})");
}

TEST(GetState, ListsEverythingStoredWithLiveStatuses) {
  TempDir tmp;
  AppState s;
  Project p;
  p.id = "p1";
  p.name = "demo";
  p.location = Location::local("/src/demo");
  p.base_branch = "main";
  s.projects.push_back(p);
  // A copy of p, so both projects share name and base branch and differ in id and location.
  Project q = p;
  q.id = "p2";
  q.location = Location::wsl("Ubuntu", "/home/u/q");
  s.projects.push_back(q);
  Task a;
  a.id = "t1";
  // The first task belongs to the second project and the other way round, which shows that tasks
  // keep their stored order and are not grouped by project.
  a.project_id = "p2";
  a.title = "Fix login";
  Task b;
  b.id = "t2";
  b.project_id = "p1";
  b.title = "Draft";
  b.draft = Draft{};
  s.tasks = {a, b};
  s.links.push_back({"l1", "t1", "t2"});
  s.links_paused = true;
  auto app = make_app(tmp, clone_app_state(s));
  (*app->statuses.lock())["t1"] = "waiting";

  // A status was set for t1 alone after the app was built; t2 has none and must not appear under
  // statuses.
  std::string got = state_snapshot(*app);
  std::string projects = "[" + write_project(p) + "," + write_project(q) + "]";
  std::string tasks = "[" + write_task(a) + "," + write_task(b) + "]";
  EXPECT_NE(got.find("{\"projects\":" + projects + ",\"tasks\":" + tasks +
                     ",\"statuses\":{\"t1\":\"waiting\"},\"distros\":[],"),
            std::string::npos)
      << got;
  // Messages and tokens were not set on the link, so both are written as 0.
  EXPECT_NE(got.find(R"("links":[{"id":"l1","from":"t1","to":"t2","msgs":0,"tokens":0}])"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(R"("links_paused":true,"packaged":false,"platform":"linux"})"),
            std::string::npos)
      << got;
  // Handles are counted from the parsed JSON and not compared as text, so their wording stays
  // free.
  auto parsed = json::parse(got);
  ASSERT_TRUE(parsed.ok());
  const json::Value* handles = parsed->find("handles");
  ASSERT_NE(handles, nullptr);
  EXPECT_EQ(handles->members.size(), 2u);  // drafts have handles too
}

TEST(SetLanguage, EnglishOnlyForExactlyEn) {
  TempDir tmp;
  auto app = make_app(tmp);
  EXPECT_FALSE(app->english);
  // Starts with en, pt, en, so the flag is seen to change in both directions; the near misses
  // after that must all clear it.
  for (auto [lang, english] : {std::pair{"en", true}, {"pt", false}, {"en", true}, {"EN", false},
                               {"en-US", false}, {"", false}, {" en", false}}) {
    set_language(*app, lang);
    EXPECT_EQ(app->english.load(), english) << lang;
  }
}

TEST(OpenUrl, OnlyPlainHttpAddressesReachTheOpener) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://", true},
      {"https://exemplo.com/caminho com espaço/ação", true},  // nothing is escaped
      {"https:/example.com", false},
      {"HTTP://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https://a\nb", false},
      {"https://a\tb", false},
      {"https://a\rb", false},
      {std::string("https://a\0b", 11), false},
      {"https://a\x7f", false},
      {"https://a\u0085b", false},  // C1 control
      {"https://a\u009fb", false},
      {"https://a\u00a0b", true},   // not a control character
      {"https://a\"b", false},
      {"https://a'b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(url_acceptable(c.url), c.ok) << c.url;
}

TEST(OpenUrl, StartsTheOpenerWithTheAddressAsOneArgument) {
  TempDir tmp;
  fs::path log = tmp / "open.log";
  // The folder of fakes comes first in PATH, so the fake opener is found before a real one.
  testkit::ScopedEnv path("PATH", testkit::fakes_dir().string() + ":/usr/bin:/bin");
  testkit::ScopedEnv out("FAKE_OPEN_LOG", log.string());
  EXPECT_EQ(open_url("ftp://x").error(), "endereço inválido");
  // A shell would split this at the space and the semicolon and run the part in $( ). The log must
  // show it whole, as one line.
  EXPECT_EQ(open_url("https://e.com/a b;$(touch x)").ok(), true);
  // The opener is not waited for: wait for its record.
  for (int i = 0; i < 200 && !fs::exists(log); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The file can exist before it is fully written, so the second loop waits for the closing "--"
  // line. Each loop gives up after 200 rounds of 10 ms, about 2 seconds, and the comparison below
  // then fails.
  for (int i = 0; i < 200 && testkit::read_file(log).find("--\n") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Equality also shows that the refused ftp address left no record.
  EXPECT_EQ(testkit::read_file(log), "https://e.com/a b;$(touch x)\n--\n");
}

TEST(OpenUrl, AMissingOpenerIsAnError) {
  TempDir tmp;
  // PATH holds nothing but an empty folder, so no opener can be found.
  testkit::ScopedEnv path("PATH", tmp.path().string());
  Status s = open_url("https://example.com");
  ASSERT_FALSE(s.ok());
  // The address itself is fine, so the error must come from starting the program and carry the
  // system's error text.
  EXPECT_NE(s.error(), "endereço inválido");
  EXPECT_NE(s.error().find("os error"), std::string::npos) << s.error();
}

}  // namespace
}  // namespace zenta::app
