// update_check and update_install through the dispatcher, against a feed
// and packages served on 127.0.0.1 and signed by keys made here.
#include <gtest/gtest.h>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/channel.h"
#include "tests/kit/http_server.h"
#include "tests/kit/kit.h"
#include "tests/kit/minisign.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

// A channel whose page is gone: every send fails.
struct Gone : platform::Channel {
  // Only the sends fail; the command itself is still expected to run to its own result.
  bool send_json(std::string) override { return false; }
  bool send_bytes(std::string) override { return false; }
};

// Runs the commands against a local server with a fresh signing key for each test. Restarts are
// recorded instead of carried out, and a small file in the temporary folder plays the installed
// AppImage.
class UpdateCommands : public ::testing::Test {
 protected:
  testkit::TempDir tmp;
  testkit::HttpServer server;
  testkit::SigningKey key = testkit::make_signing_key();
  fs::path appimage = tmp / "Zenta.AppImage";
  std::vector<std::string> restarts;
  std::unique_ptr<App> app;
  Env env;
  // A script that writes a file named after its own path, so running it proves which file was
  // started. The long line of # is a shell comment: it makes the download over 200,000 bytes
  // without changing what runs.
  const std::string package = "#!/bin/sh\necho 'started' > \"$0.started\"\n" + std::string(200'000, '#') + "\n";

  void SetUp() override {
    platform::Services services;
    services.restart = [this](std::string program) { restarts.push_back(std::move(program)); };
    app = std::make_unique<App>(tmp / "state.json", AppState{}, services);
    // The app trusts only the public half of this test's key, so packages must be signed with
    // `key` to be accepted.
    app->update_source = {server.base() + "/updates/latest.json", key.public_text(), true};
    env.app = app.get();
    testkit::write_file(appimage, "old AppImage", 0755);
    server.route("/pkg", testkit::HttpRoute::file(package));
  }
  // `notes_json` goes in as raw JSON, so callers pass null or a string with its quotes. `sig`
  // signs the package's bytes, not the feed, and the feed can therefore change while the signature
  // stays valid.
  void serve_feed(const std::string& version, const std::string& notes_json, const std::string& sig) {
    server.route("/updates/latest.json",
                 testkit::HttpRoute::file(R"({"version":")" + version + R"(","notes":)" + notes_json +
                                          R"(,"platforms":{"linux-x86_64-appimage":{"url":")" + server.base() +
                                          R"(/pkg","signature":")" + sig + R"("}}})"));
  }
  std::string call(std::string name, platform::ChannelPtr ch = nullptr) {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = "{}";
    // Only update_install is given a channel here; update_check is called without one.
    if (ch) c.channels["onEvent"] = ch;
    return dispatch_call(env, std::move(c));
  }
};

TEST_F(UpdateCommands, NothingToInstallUntilACheckOffersSomething) {
  testkit::ScopedEnv env_var("APPIMAGE", appimage.string());
  EXPECT_EQ(call("update_install", std::make_shared<testkit::PageChannel>()), "err:nenhuma atualização para instalar");
  serve_feed("0.9.0", "null", testkit::sign_base64(key, package));
  EXPECT_EQ(call("update_check"), R"(ok:{"version":"0.9.0","notes":null})");
  // The running version: no offer, and the one held is gone.
  serve_feed(std::string(kVersion), R"("igual")", testkit::sign_base64(key, package));
  EXPECT_EQ(call("update_check"), "ok:null");
  EXPECT_FALSE(app->pending_update.lock()->has_value());
  EXPECT_EQ(call("update_install", std::make_shared<testkit::PageChannel>()), "err:nenhuma atualização para instalar");
  // Neither refused install may touch the package; only the feed was read.
  EXPECT_EQ(server.hits("/pkg"), 0);
}

// An offer is replaced or cleared only by a check that succeeds. Both a server error and an
// unusable feed must leave the earlier one installable.
TEST_F(UpdateCommands, AFailedCheckKeepsTheOffer) {
  serve_feed("0.7.0", R"("- volta")", testkit::sign_base64(key, package));
  EXPECT_EQ(call("update_check"), R"(ok:{"version":"0.7.0","notes":"- volta"})");  // a lower one too
  server.route("/updates/latest.json", testkit::HttpRoute::error(500));
  EXPECT_EQ(call("update_check"), "err:o servidor de atualizações respondeu 500");
  // A feed without `platforms` is read with `url` at the top level, so the error names the one
  // field still missing.
  server.route("/updates/latest.json", testkit::HttpRoute::file(R"({"version":"1.0.0","url":"https://x"})"));
  EXPECT_EQ(call("update_check"), "err:a atualização oferecida não tem `signature`");
  ASSERT_TRUE(app->pending_update.lock()->has_value());
  EXPECT_EQ((*app->pending_update.lock())->version, "0.7.0");
}

TEST_F(UpdateCommands, WithoutAnAppImageNothingIsFetched) {
  // No value means that the variable is unset for this test, as when the program does not run from
  // an AppImage.
  testkit::ScopedEnv env_var("APPIMAGE", std::nullopt);
  serve_feed("0.9.0", "null", testkit::sign_base64(key, package));
  // Checking still works without an AppImage; only the install is refused, and before any
  // download.
  ASSERT_TRUE(call("update_check").starts_with("ok:{"));
  std::string r = call("update_install", std::make_shared<testkit::PageChannel>());
  EXPECT_TRUE(r.starts_with("err:esta cópia da Zenta não se atualiza sozinha")) << r;
  EXPECT_EQ(server.hits("/pkg"), 0);
  EXPECT_TRUE(restarts.empty());
}

TEST_F(UpdateCommands, InstallReplacesTheAppImageAndRestartsIntoIt) {
  testkit::ScopedEnv env_var("APPIMAGE", appimage.string());
  // First a package that does not match its signature: it fails, nothing
  // restarts, and the same offer can be tried again.
  serve_feed("0.9.0", R"("notas")", testkit::sign_base64(key, package));
  ASSERT_TRUE(call("update_check").starts_with("ok:{"));
  // The feed still carries the signature of the plain package, so the added bytes make the check
  // fail.
  server.route("/pkg", testkit::HttpRoute::file(package + "tampered"));
  // With every progress message failing to send, the error is still the signature's: a closed page
  // does not stop the download.
  EXPECT_EQ(call("update_install", std::make_shared<Gone>()), "err:a assinatura da atualização não confere");
  EXPECT_EQ(testkit::read_file(appimage), "old AppImage");
  EXPECT_TRUE(restarts.empty());
  ASSERT_TRUE(app->pending_update.lock()->has_value());

  // No new check is made: the offer kept from the failed attempt is installed.
  server.route("/pkg", testkit::HttpRoute::file(package));
  auto ch = std::make_shared<testkit::PageChannel>();
  EXPECT_EQ(call("update_install", ch), "ok:null");
  EXPECT_EQ(testkit::read_file(appimage), package);
  EXPECT_EQ(restarts, std::vector<std::string>{appimage.string()});
  std::vector<std::string> sent = ch->messages();
  // At least one progress message and the final one. How many pieces the download arrives in is
  // not fixed, so only the last two are compared.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.back(), R"({"finished":true})");
  EXPECT_EQ(sent[sent.size() - 2], R"({"got":)" + std::to_string(package.size()) + R"(,"total":)" +
                                       std::to_string(package.size()) + "}");
  EXPECT_TRUE(app->pending_update.lock()->has_value());  // never cleared

  // The new file is the program that runs next.
  ASSERT_EQ(testkit::run_sh("'" + appimage.string() + "'"), 0);
  // The script writes next to `$0`, so this file appears only if the replaced AppImage is
  // executable and was itself the program run.
  EXPECT_EQ(testkit::read_file(appimage.string() + ".started"), "started\n");
}

}  // namespace
}  // namespace zenta::app
