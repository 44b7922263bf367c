/*
 * Runs the real executable as a child process on model files written by the tests. ModelFixture
 * installs a model as the one preset and sends samples through voice_transcribe, while some tests
 * call voice_transcribe_blocking directly to see the detailed error. A model that aborts the
 * library must end the child and leave the test process running. A last test uses real speech and
 * is skipped unless the environment names a model.
 */
#include "apps/desktop/voice/transcriber.h"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "apps/desktop/voice/tests/model_file.h"
#include "apps/desktop/voice/tests/voice_fixture.h"
#include "zenta-core/util/lower.h"

namespace zenta::voice {
namespace {

namespace fs = std::filesystem;

// The application must be built before these tests run, since they start it from the build folder.
fs::path program() { return testkit::binary_dir() / "apps/desktop/zenta"; }

// Two seconds of a tone with some noise: loud enough to reach the library.
std::vector<float> tone() {
  std::vector<float> v(32'000);
  uint32_t x = 7;
  for (size_t i = 0; i < v.size(); i++) {
    // A fixed seed and wrap-around at 32 bits give the same noise on every run.
    x = x * 1103515245u + 12345u;
    // x >> 16 lies in 0 to 65535, so the noise stays within 0.025 of zero and the sum within about
    // 0.325.
    v[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.05f * (static_cast<float>(x >> 16) / 65536.0f - 0.5f);
  }
  return v;
}

std::string bytes_of(const std::vector<float>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

// A Voice whose one preset is the given model file, run through our own
// executable in its transcriber mode.
struct ModelFixture : VoiceFixture {
  explicit ModelFixture(const std::string& model) {
    voice.program = program();
    // Size and digest are computed from the bytes written below, so even a broken model matches
    // its preset and gets as far as the library.
    voice.presets = {{"light", "base.bin", model.size(), sha256_of(model)}};
    testkit::write_file(models() / "base.bin", model);
  }
  Result<std::string> transcribe(const std::vector<float>& samples, std::optional<std::string> lang = "en") {
    std::string body = bytes_of(samples);
    // Runs the work on the calling thread, so the result is there when the call returns.
    return voice_transcribe(voice, {true, body, std::move(lang)}, [](auto work) { return work(); });
  }
};

TEST(VoiceTranscriber, AnEmptyModelRunsTheWholeSequenceAndFindsNothing) {
  ModelFixture f(empty_whisper_model());
  auto text = f.transcribe(tone(), "pt");
  ASSERT_TRUE(text) << text.error();
  // Finding no speech is a success with empty text, distinct from the failures in the next test.
  EXPECT_EQ(*text, "");
}

TEST(VoiceTranscriber, ModelsThatBreakTheLibraryFailWithoutEndingUs) {
  std::string garbage(555'000, 'x');
  ModelShape f32;
  f32.ftype = 0;
  ModelShape no_space;
  no_space.with_space = false;
  struct Case {
    const char* name;
    std::string model;
    const char* how;  // part of the child's failure text
  };
  // The loader turns down the garbage and the child exits normally with status 1. The other two
  // end in abort(), which raises signal 6: a failed assertion calls it directly, an uncaught
  // exception through std::terminate.
  const Case cases[] = {
      {"not a model at all", garbage, "exit status: 1"},
      {"32-bit weights trip an assertion", empty_whisper_model(f32), "signal: 6"},
      {"a vocabulary without \" \" throws", empty_whisper_model(no_space), "signal: 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFixture f(c.model);
    auto r = f.transcribe(tone());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "VOICE_FAILED");
    // voice_transcribe reduces the failure to a code, so the blocking call is repeated directly to
    // see how the child ended.
    auto detail = voice_transcribe_blocking(program(), {f.models() / "base.bin", tone(), ""});
    ASSERT_FALSE(detail);
    EXPECT_NE(detail.error().find(c.how), std::string::npos) << detail.error();
  }
  // Still here, and the next good model works.
  ModelFixture good(empty_whisper_model());
  EXPECT_TRUE(good.transcribe(tone()));
}

TEST(VoiceTranscriber, UnusableModelPathsFailBeforeAnyChildStarts) {
  // The byte ff never occurs in UTF-8. The program doesn't exist either, so getting the path
  // message shows that the path is checked before a start is tried.
  auto r = voice_transcribe_blocking("/nonexistent/zenta", {fs::path("/models/\xff.bin"), tone(), ""});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the model path is not valid UTF-8");
}

// Real speech, when a real model is at hand: ZENTA_TEST_WHISPER_MODEL names
// one (this machine has none). espeak-ng speaks, sox makes it 16 kHz mono.
TEST(VoiceTranscriber, RealSpeechComesBackAsItsWords) {
  const char* model = std::getenv("ZENTA_TEST_WHISPER_MODEL");
  if (!model || !*model) GTEST_SKIP() << "ZENTA_TEST_WHISPER_MODEL names no model";
  testkit::TempDir tmp;
  fs::path wav = tmp / "speech.wav", raw = tmp / "speech.f32";
  ASSERT_EQ(testkit::run_sh(fmt::format("espeak-ng -v en -w '{}' 'Please open the pull request and run the tests' && "
                                        "sox '{}' -r 16000 -c 1 -e floating-point -b 32 -t raw '{}'",
                                        wav.string(), wav.string(), raw.string())),
            0);
  std::string body = testkit::read_file(raw);
  // Whole samples only: the division drops leftover bytes, and the copy below uses the rounded
  // count.
  std::vector<float> samples(body.size() / 4);
  std::memcpy(samples.data(), body.data(), samples.size() * 4);
  auto text = voice_transcribe_blocking(program(), {model, samples, "en"});
  ASSERT_TRUE(text) << text.error();
  // Looks for a few words regardless of case, as punctuation and capitals may differ between
  // models.
  std::string lower = lower_text(*text);
  for (const char* word : {"pull request", "tests"}) EXPECT_NE(lower.find(word), std::string::npos) << *text;
}

}  // namespace
}  // namespace zenta::voice
