// The voice commands through the real dispatcher: arguments, channels, raw
// bodies and replies. The rules behind them are tested in voice/tests.
#include <gtest/gtest.h>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/tests/dispatch_call.h"
#include "tests/kit/channel.h"
#include "tests/kit/http_server.h"
#include "tests/kit/kit.h"

namespace zenta::app {
namespace {

namespace fs = std::filesystem;

// Members are built in the order written, and that order matters: the temporary folder comes
// first, then XDG_DATA_HOME is pointed into it, and then the App is made. `models` is a folder
// below that same data path.
struct VoiceHarness {
  testkit::TempDir tmp;
  testkit::ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "data").string()};
  std::unique_ptr<App> app = std::make_unique<App>(tmp / "state.json", AppState{}, platform::Services{});
  Env env;
  fs::path models = tmp / "data" / "dev.zenta.Zenta" / "whisper";

  VoiceHarness() {
    env.app = app.get();
    setup_voice(app->voice, false);
    // Set by hand after setup_voice, so voice_state reports true whatever processor runs the test.
    app->voice.cpu_ok = true;
  }
  std::string call(std::string name, std::optional<std::string> args = "{}", std::string body = {},
                   std::map<std::string, std::string> headers = {}, platform::ChannelPtr ch = nullptr) {
    platform::Call c;
    c.name = std::move(name);
    c.args_json = std::move(args);
    c.body = std::move(body);
    c.headers = std::move(headers);
    if (ch) c.channels["onEvent"] = ch;
    return dispatch_call(env, std::move(c));
  }
};

TEST(VoiceCommands, StateAndRemove) {
  VoiceHarness h;
  EXPECT_EQ(h.app->voice.program, testkit::binary_dir() / "apps/desktop/test-app");
  EXPECT_EQ(h.call("voice_state"), R"(ok:{"model":null,"size_mb":0,"cpu_ok":true})");
  // No model is there to remove, and the reply is still a success.
  EXPECT_EQ(h.call("voice_remove"), "ok:null");
}

TEST(VoiceCommands, DownloadSendsProgressOnItsChannel) {
  VoiceHarness h;
  testkit::HttpServer server;
  // The body has exactly the size the preset gives, so a wrong length cannot be what fails the
  // download.
  std::string model(2'000'000, 'm');
  // A digest that cannot match: the whole body arrives, then the check fails.
  h.app->voice.presets = {{"light", "m.bin", model.size(), std::string(64, '0')}};
  h.app->voice.sources = {{server.base(), true}};
  server.route("/m.bin", testkit::HttpRoute::file(model));
  auto ch = std::make_shared<testkit::PageChannel>();
  EXPECT_EQ(h.call("voice_download", R"({"model":"light"})", {}, {}, ch),
            "err:VOICE_CORRUPT");
  std::vector<std::string> sent = ch->messages();
  // The number of progress messages in between is left open; the first must report 0 bytes and the
  // last the full size, even though the download then fails.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), R"({"got":0,"total":2000000})");
  EXPECT_EQ(sent.back(), R"({"got":2000000,"total":2000000})");
  // The presets were replaced with a single one named light, so any other name is unknown.
  EXPECT_EQ(h.call("voice_download", R"({"model":"huge"})", {}, {}, ch),
            "err:VOICE_UNKNOWN_MODEL");
}

TEST(VoiceCommands, TranscribeTakesTheRawBodyAndItsLanguageHeader) {
  VoiceHarness h;
  h.app->voice.presets = {{"light", "m.bin", 3, std::string(64, '0')}};
  std::string silence(64'000, '\0');
  struct Case {
    const char* name;
    std::optional<std::string> json;
    bool model;
    std::string reply;
  };
  const Case cases[] = {
      {"JSON instead of samples", "{}", true, "err:VOICE_FAILED"},
      {"no model", std::nullopt, false, "err:VOICE_NO_MODEL"},
      {"silence", std::nullopt, true, R"(ok:"")"},
  };
  for (const Case& c : cases) {
    // The file is 3 bytes long, as the preset says, but it is no real model. The silence case
    // still answers with an empty text, so that answer does not depend on a model that can be
    // loaded.
    if (c.model) testkit::write_file(h.models / "m.bin", "abc");
    EXPECT_EQ(h.call("voice_transcribe", c.json, silence, {{"x-lang", "pt"}}), c.reply) << c.name;
    // Removed after each case, or the "no model" case would find the file the case before it
    // wrote.
    fs::remove_all(h.models);
  }
}

}  // namespace
}  // namespace zenta::app
