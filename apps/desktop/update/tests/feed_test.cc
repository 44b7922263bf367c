// The feed: which entry this build takes, the version rule, and fetching it.
#include <gtest/gtest.h>

#include "apps/desktop/update/update.h"
#include "tests/kit/http_server.h"
#include "tests/kit/kit.h"

namespace zenta::update {
namespace {

// The version every case is compared with, apart from the pre-release check, which builds its own.
const app::Version kRunning{0, 8, 6, "", ""};

// `rest` is pasted right after the pub_date member, so it must be empty or begin with a comma.
std::string feed(const std::string& version, const std::string& rest) {
  return R"({"version":")" + version + R"(","pub_date":"2025-01-01T00:00:00Z")" + rest + "}";
}
// A complete top-level pair. Its distinct url shows when parse_feed fell back to the top level
// instead of taking a platform entry.
const std::string kTop = R"(,"url":"https://x/top","signature":"c2ln")";

// Only the exact running version yields no offer. Older versions, pre-releases and other build
// tags of 0.8.6 all count as different.
TEST(UpdateFeed, TheVersionRuleOffersAnyOtherVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  const Case cases[] = {
      {"0.8.6", false}, {"0.8.7", true},   {"0.8.5", true},     {"1.0.0", true},
      {"0.8.6-beta.1", true}, {"0.8.6+build.5", true}, {"0.8.6-rc+1", true},
  };
  for (const Case& c : cases) {
    auto r = parse_feed(feed(c.version, kTop), kRunning);
    // A feed without an offer is still a success: r holds an empty optional, and an error would
    // mean the feed was rejected.
    ASSERT_TRUE(r) << c.version << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.offered) << c.version;
    if (*r) {
      EXPECT_EQ((*r)->version, c.version);
    }
  }
  // The running version's own pre-release and build count as well.
  auto pre = parse_feed(feed("0.8.6-beta", kTop), app::Version{0, 8, 6, "beta", ""});
  ASSERT_TRUE(pre);
  EXPECT_FALSE(pre->has_value());
}

// Every feed here also has the top-level pair, so each case shows which entry wins rather than
// which one happens to exist.
TEST(UpdateFeed, EntriesAndNotes) {
  // Each entry has its own url and its own signature, so a pair mixed from two entries would be
  // caught.
  const std::string appimage = R"("linux-x86_64-appimage":{"url":"https://x/appimage","signature":"YQ=="})";
  const std::string linux_ = R"("linux-x86_64":{"url":"https://x/linux","signature":"Yg=="})";
  const std::string other = R"("windows-x86_64":{"url":"https://x/win","signature":"Yw=="})";
  struct Case {
    const char* what;
    std::string rest;
    std::string url, signature;
    // Empty both when notes is absent and when it is null; neither is an error.
    std::optional<std::string> notes;
  };
  // The first case lists the plain Linux entry before the AppImage one, so taking entries in feed
  // order would give the wrong url. The Windows entry is there to be passed over.
  const Case cases[] = {
      {"the AppImage entry first", R"(,"notes":"- um","platforms":{)" + linux_ + "," + appimage + "}" + kTop,
       "https://x/appimage", "YQ==", "- um"},
      {"then the plain Linux entry", R"(,"platforms":{)" + other + "," + linux_ + "}" + kTop, "https://x/linux",
       "Yg==", std::nullopt},
      {"then the top-level pair", R"(,"notes":null,"platforms":{)" + other + "}" + kTop, "https://x/top", "c2ln",
       std::nullopt},
      {"without platforms", kTop, "https://x/top", "c2ln", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = parse_feed(feed("0.9.0", c.rest), kRunning);
    ASSERT_TRUE(r && r->has_value()) << c.what << ": " << (r ? "" : r.error());
    EXPECT_EQ((*r)->url, c.url) << c.what;
    EXPECT_EQ((*r)->signature, c.signature) << c.what;
    EXPECT_EQ((*r)->notes, c.notes) << c.what;
  }
}

// Each message is compared in full, since it names the missing member or quotes the bad version.
TEST(UpdateFeed, FeedsThatFail) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // The first case has a complete top-level pair and fails all the same: a chosen platform entry
  // is not completed from the top level.
  const Case cases[] = {
      {"an entry without signature",
       feed("0.9.0", R"(,"platforms":{"linux-x86_64-appimage":{"url":"https://x/a"}})" + kTop),
       "a atualização oferecida não tem `signature`"},
      {"an empty signature", feed("0.9.0", R"(,"url":"https://x/top","signature":"")"),
       "a atualização oferecida não tem `signature`"},
      {"no url", feed("0.9.0", R"(,"signature":"c2ln")"), "a atualização oferecida não tem `url`"},
      {"no version", R"({"url":"https://x","signature":"c2ln"})", "a atualização oferecida não tem `version`"},
      {"a version that is none", feed("v0.9", kTop), "a atualização oferecida tem uma versão inválida: v0.9"},
      {"not JSON", "<html>", "o servidor de atualizações mandou uma resposta inválida"},
      {"not an object", "[]", "o servidor de atualizações mandou uma resposta inválida"},
  };
  for (const Case& c : cases) {
    auto r = parse_feed(c.text, kRunning);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(UpdateFeed, FetchedFromTheServer) {
  testkit::HttpServer server;
  server.route("/updates/latest.json", testkit::HttpRoute::file(feed("0.9.0", R"(,"notes":"n")" + kTop)));
  server.route("/gone.json", testkit::HttpRoute::error(404));
  // The key is left empty because check_update never reads it; the flag is on because the test
  // server speaks plain http.
  UpdateSource src{server.base() + "/updates/latest.json", "", true};

  auto r = check_update(src, kRunning);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->has_value());
  // Compares the whole offer, so a field that got lost or swapped on the way from the body would
  // show.
  EXPECT_EQ(**r, (UpdateOffer{"0.9.0", "n", "https://x/top", "c2ln"}));

  // Only the address changes; the flag stays on, so the request does reach the server and the 404
  // is reported with its number.
  src.feed = server.base() + "/gone.json";
  auto gone = check_update(src, kRunning);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "o servidor de atualizações respondeu 404");

  // Plain http is taken only where tests allow it.
  src = {server.base() + "/updates/latest.json", "", false};
  auto plain = check_update(src, kRunning);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "não deu para falar com o servidor de atualizações");
  // The one hit is from the first fetch: the refused address never led to a request.
  EXPECT_EQ(server.hits("/updates/latest.json"), 1);
}

// Good values replace both fields and turn on loopback http; bad ones leave the source exactly as
// it was.
TEST(UpdateFeed, TestSettingsOnlyTakeWhatTestsMayUse) {
  UpdateSource src{"https://updates.example/updates/latest.json", "KEY", false};
  {
    testkit::ScopedEnv feed_env("ZENTA_UPDATE_FEED", "http://127.0.0.1:4321/updates/latest.json");
    // Only the length is judged at this point, so 152 equal characters pass; the key is parsed
    // when an update is installed.
    testkit::ScopedEnv key_env("ZENTA_UPDATE_PUBKEY", std::string(152, 'A'));
    ASSERT_TRUE(apply_test_settings(src).ok());
    EXPECT_EQ(src.feed, "http://127.0.0.1:4321/updates/latest.json");
    EXPECT_TRUE(src.loopback_http);
    EXPECT_EQ(src.pubkey, std::string(152, 'A'));
  }
  UpdateSource kept{"https://updates.example/updates/latest.json", "KEY", false};
  // One address for each way to fail: http to another host, a loopback address that is only the
  // user part before the "@" while the host is example.org, and the right host with the wrong
  // scheme. The second would slip past a simple prefix comparison.
  for (const char* bad : {"http://example.org/latest.json", "http://127.0.0.1:1@example.org/x", "ftp://127.0.0.1/x"}) {
    testkit::ScopedEnv feed_env("ZENTA_UPDATE_FEED", bad);
    testkit::ScopedEnv key_env("ZENTA_UPDATE_PUBKEY", "short");
    // A fresh copy each round, so a change made by one bad address cannot hide in the next.
    UpdateSource s = kept;
    EXPECT_FALSE(apply_test_settings(s).ok()) << bad;
    EXPECT_EQ(s.feed, kept.feed) << bad;
    EXPECT_EQ(s.pubkey, kept.pubkey) << bad;
    EXPECT_FALSE(s.loopback_http) << bad;
  }
}

}  // namespace
}  // namespace zenta::update
