/*
 * Pins the values built into the app: its identity, window, update source, update key and
 * permission table, and the rules for reading a version. Each context test builds the context
 * afresh and stops at once if that fails, since the later checks read through the result. The key
 * is decoded layer by layer down to its algorithm mark, so a damaged or cut key is caught here and
 * not at the first update.
 */
#include "apps/desktop/app/config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace zenta::app {
namespace {

TEST(Context, WindowAndUpdateSettings) {
  auto c = build_app_context();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->product_name, "Zenta");
  // The two texts are the pre-release and build parts, both empty for a plain release.
  EXPECT_EQ(c->version, (Version{0, 8, 6, "", ""}));
  EXPECT_EQ(c->identifier, "dev.zenta.Zenta");
  EXPECT_EQ(c->window.label, "main");
  EXPECT_EQ(c->window.title, "Zenta");
  EXPECT_EQ(std::pair(c->window.width, c->window.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(c->window.min_width, c->window.min_height), std::pair(960, 600));
  EXPECT_EQ(std::tuple(c->window.background.r, c->window.background.g, c->window.background.b,
                       c->window.background.a),
            std::tuple(14, 16, 19, 255));
  EXPECT_FALSE(c->window.decorated);
  EXPECT_TRUE(c->window.resizable);
  EXPECT_EQ(c->start_page, "index.html");
  // Must stop the test on failure, because the next lines read element 0.
  ASSERT_EQ(c->updates.endpoints.size(), 1u);
  EXPECT_TRUE(c->updates.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c->updates.endpoints[0].ends_with("/updates/latest.json"));

  // The key: 152 base64 characters of a minisign public-key file.
  const std::string& key = c->updates.pubkey;
  // 152 characters are 38 groups of 4, and each group gives 3 bytes, so 114 bytes in all.
  ASSERT_EQ(key.size(), 152u);
  // EVP_DecodeBlock counts padding as zero bytes and would return 114 with it too, so the absence
  // of padding is checked separately.
  EXPECT_NE(key.back(), '=');
  unsigned char file[120];
  int n = EVP_DecodeBlock(file, reinterpret_cast<const unsigned char*>(key.data()), int(key.size()));
  ASSERT_EQ(n, 114);
  std::string text(reinterpret_cast<char*>(file), 114);
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key: "));
  // The comment line takes bytes 0 to 55 and its newline is byte 56. The key line is then 56
  // characters from byte 57, and the last newline makes 57 + 56 + 1 = 114.
  EXPECT_EQ(text.find('\n'), 56u);
  EXPECT_EQ(text.back(), '\n');
  unsigned char record[48];
  // 56 characters decode to 42 bytes, which fit the buffer of 48.
  ASSERT_EQ(EVP_DecodeBlock(record, reinterpret_cast<const unsigned char*>(text.data() + 57), 56), 42);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 2), "Ed");
}

TEST(Context, PermissionTable) {
  auto c = build_app_context();
  ASSERT_TRUE(c.ok());
  // A reference into the context, which therefore has to stay alive for the whole test.
  const auto& t = c->permissions;
  struct Case {
    const char *window, *service, *op;
    bool allowed;
  };
  // An operation is refused unless it is granted by name: the window may be minimized but not
  // resized, and another or an empty window name gets nothing.
  const Case cases[] = {
      {"main", "window", "minimize", true},
      {"main", "window", "toggle_maximize", true},
      {"main", "window", "internal_toggle_maximize", true},
      {"main", "window", "close", true},
      {"main", "window", "start_dragging", true},
      {"main", "window", "is_maximized", true},
      {"main", "dialog", "message", true},
      {"main", "dialog", "open", true},
      {"main", "event", "listen", true},
      {"main", "event", "unlisten", true},
      {"main", "app", "version", true},
      {"main", "window", "set_title", false},
      {"main", "window", "set_size", false},
      {"main", "updater", "check", false},
      {"main", "updater", "download_and_install", false},
      {"main", "shell", "open", false},
      {"other", "window", "minimize", false},
      {"", "window", "minimize", false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(platform::permitted(t, k.window, k.service, k.op), k.allowed)
        << k.window << " " << k.service << "." << k.op;
  }
  // Walks the real table, so a grant to a second window is caught even when no row above names it.
  for (const platform::Permission& p : t) {
    EXPECT_EQ(p.windows, std::vector<std::string>{"main"}) << p.service << "." << p.operation;
  }
}

TEST(Context, VersionParsing) {
  EXPECT_EQ(parse_version("0.8.6").value(), (Version{0, 8, 6, "", ""}));
  EXPECT_EQ(parse_version("10.20.30").value(), (Version{10, 20, 30, "", ""}));
  EXPECT_EQ(parse_version("1.0.0-rc.1+build.7-x").value(), (Version{1, 0, 0, "rc.1", "build.7-x"}));
  EXPECT_EQ(parse_version("1.0.0+001").value(), (Version{1, 0, 0, "", "001"}));
  EXPECT_EQ(parse_version("1.0.0-x-y.0a").value(), (Version{1, 0, 0, "x-y.0a", ""}));
  // The last entry has 20 digits and is larger than a 64-bit integer can hold, so it must fail and
  // not wrap around.
  for (const char* bad : {"", "0.8", "0.8.6.1", "0.8.x", "v0.8.6", "0..6", "0.8.6 ", "-1.2.3", "0.8.+6",
                          "01.2.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a_b",
                          "1.2.3-é", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace zenta::app
