/*
 * Tests the path from a request body to cleaned text without the speech library. The small steps
 * (reading samples, loudness, hint, clean-up, prompt, thread count) are checked by tables first.
 * FakeRun then drives transcribe_samples with a scripted FakeModel and records the order of calls
 * and the decode settings. The last tests cover plan_transcription, which either answers at once
 * or hands back a job, and voice_transcribe, which turns failures of that job into one code.
 */
#include "apps/desktop/voice/transcribe.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "apps/desktop/voice/tests/voice_fixture.h"

namespace zenta::voice {
namespace {

// Copies the floats in the machine's own byte order, the form in which read_samples takes them
// back.
std::string bytes_of(const std::vector<float>& samples) {
  std::string out(samples.size() * sizeof(float), '\0');
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

TEST(VoiceTranscribe, SamplesAreCutToTheirLimits) {
  struct Case {
    const char* name;
    size_t bytes;
    size_t samples;
  };
  // Four bytes make a sample and a remainder is dropped: 31'999 / 4 gives 7'999. The cap is
  // 4'800'000 samples, five minutes at 16 kHz; a longer body is cut there, not refused.
  const Case cases[] = {
      {"whole samples", 32'000, 8'000},
      {"two trailing bytes ignored", 32'002, 8'000},
      {"one sample short", 31'999, 7'999},
      {"the longest recording", 19'200'000, 4'800'000},
      {"one sample past it", 19'200'004, 4'800'000},
      {"nothing", 3, 0},
  };
  for (const Case& c : cases) {
    std::string body(c.bytes, '\0');
    EXPECT_EQ(read_samples(body).size(), c.samples) << c.name;
  }
  // Values beyond -1 to 1 come back unchanged, and the extra byte after the 12 real ones is
  // ignored.
  std::vector<float> v = {0.5f, -1.25f, 3.0f};
  EXPECT_EQ(read_samples(bytes_of(v) + "x"), v);
}

TEST(VoiceTranscribe, LoudnessIsTheLoudestWindow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> quiet_then_loud(3'200, 0.001f);
  // Alternating signs average to zero, so a loudness of 0.5 shows that magnitude is measured, not
  // the plain mean.
  for (size_t i = 1'600; i < 3'200; i++) quiet_then_loud[i] = i % 2 ? 0.5f : -0.5f;
  std::vector<float> nan_window(3'200, 0.01f);
  // Spoils the first 1'600-sample window; the expected 0.01 comes from the second.
  nan_window[10] = nan;
  // One full window of 1'600 samples plus one. The last sample is measured over a window of length
  // 1, giving 0.3; spread over 1'600 it would nearly vanish.
  std::vector<float> short_tail(1'601, 0.0f);
  short_tail.back() = 0.3f;  // alone in the last window
  struct Case {
    const char* name;
    std::vector<float> samples;
    float loudness;
  };
  const Case cases[] = {
      {"no samples", {}, 0},
      {"silence", std::vector<float>(16'000, 0.0f), 0},
      {"one loud window among quiet ones", quiet_then_loud, 0.5f},
      {"a window that gives NaN is ignored", nan_window, 0.01f},
      {"the short last window counts alone", short_tail, 0.3f},
  };
  // A NaN result fails as well, since no comparison with NaN holds.
  for (const Case& c : cases) EXPECT_NEAR(loudness(c.samples), c.loudness, 1e-6) << c.name;
}

TEST(VoiceTranscribe, LanguageHintIsPrintableAsciiOrNothing) {
  struct Case {
    std::optional<std::string> header;
    std::string hint;
  };
  // One bad character voids the whole hint instead of being cut out of it. A tab passes, unlike a
  // newline or 0x7f, and a missing header gives the same empty hint as an empty one.
  const Case cases[] = {
      {"pt", "pt"}, {"en", "en"}, {std::nullopt, ""}, {"", ""}, {"p\tt", "p\tt"},
      {"português", ""}, {"p\nt", ""}, {"x\x7f", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(language_hint(c.header), c.hint) << c.header.value_or("(none)");
}

TEST(VoiceTranscribe, CleanUpDropsNonSpeechAndCollapsesSpace) {
  struct Case {
    std::string raw, clean;
  };
  // Square brackets go with whatever they hold, up to the first closing one, so "[a [b] c] d"
  // leaves "c] d". Round ones go only when the whole content is a known sound word, ignoring case,
  // outer spaces and final dots: "( Aplausos... )" goes, "(music video)" stays. Unclosed brackets
  // are kept. Control characters vanish but the printable rest of an escape sequence remains,
  // hence "[31m". The bytes c2 9b are U+009B, also a control character; the literal is split after
  // them so that the f of "fim" isn't read as another hex digit.
  const Case cases[] = {
      {" [MÚSICA] Olá (risos) mundo (nota 1)", "Olá mundo (nota 1)"},
      {"Ok (Music.) (music video)", "Ok (music video)"},
      {"Texto (sem fim", "Texto (sem fim"},
      {"Texto [sem fim", "Texto [sem fim"},
      {"[a [b] c] d", "c] d"},
      {"a ( Aplausos... ) b", "a b"},
      {"(TOSSE)(ruído)(inaudível)(silêncio) fim", "fim"},
      {"(music)(not music)", "(not music)"},
      {"  um\t\tdois\n três\u00a0quatro\u3000 ", "um dois três quatro"},
      {"sem\x1b[31m cor\x07 e \xc2\x9b""fim\x7f", "sem[31m cor e fim"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_transcript(c.raw), c.clean) << c.raw;
}

TEST(VoiceTranscribe, PromptsFollowTheLanguage) {
  EXPECT_TRUE(initial_prompt("pt").starts_with("Pedido a um agente de programação:"));
  EXPECT_TRUE(initial_prompt("en").starts_with("A request to a coding agent:"));
  // The match is exact: upper case or a trailing space already means no prompt.
  for (const char* other : {"", "es", "auto", "PT", "en "}) EXPECT_EQ(initial_prompt(other), "") << other;
}

TEST(VoiceTranscribe, ThreadsAreCapped) {
  // Checks the range and no exact number, so other tests compare with speech_threads() itself.
  int n = speech_threads();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
}

// A stand-in for the library that records what it was asked and answers as
// told.
struct FakeModel final : SpeechModel {
  // The defaults describe a run that succeeds: no language detected and an empty list of segments.
  // An empty list is a valid answer, while nullopt in segments means that decoding failed.
  struct Script {
    bool spectrogram = true;
    std::optional<std::string> detected;
    std::optional<std::vector<Segment>> segments = std::vector<Segment>{};
  };
  Script script;
  // Both pointers lead into the FakeRun, because the model is handed over as a unique_ptr and its
  // records must still be readable after it is gone.
  std::vector<std::string>* calls;
  DecodeSettings* decoded;

  bool spectrogram(std::span<const float>, int threads) override {
    // The thread count is part of the entry, so comparing call lists checks it too.
    calls->push_back("spectrogram/" + std::to_string(threads));
    return script.spectrogram;
  }
  std::optional<std::string> detect_language(int) override {
    calls->push_back("detect");
    return script.detected;
  }
  std::optional<std::vector<Segment>> decode(std::span<const float>, const DecodeSettings& s) override {
    calls->push_back("decode");
    *decoded = s;
    return script.segments;
  }
};

// Holds the script and the records of one run. Entries in calls add up, so each case needs a fresh
// FakeRun.
struct FakeRun {
  std::vector<std::string> calls;
  DecodeSettings decoded;
  bool opens = true;
  FakeModel::Script script;

  Result<std::string> run(std::string_view hint) {
    // The opener captures this and hands out pointers to members, so the FakeRun must stay in
    // place until the run is over.
    ModelOpener open = [this](const std::string&) -> std::unique_ptr<SpeechModel> {
      // Recorded before the null return, so a failed opening still shows up in calls.
      calls.push_back("open");
      if (!opens) return nullptr;
      auto m = std::make_unique<FakeModel>();
      m->script = script;
      m->calls = &calls;
      m->decoded = &decoded;
      return m;
    };
    std::vector<float> samples(16'000, 0.1f);
    return transcribe_samples(open, "/models/x.bin", samples, hint);
  }
};

TEST(VoiceTranscribe, DetectedLanguageWinsOverTheHintAndPicksThePrompt) {
  struct Case {
    const char* name;
    std::optional<std::string> detected;
    const char* hint;
    const char* language;
    const char* prompt_start;  // "" for no prompt
  };
  // A detected language replaces the hint even when it has no prompt of its own: with "es"
  // detected and hint "pt", the Portuguese prompt must not be used. "auto" appears when there is
  // neither.
  const Case cases[] = {
      {"detected Portuguese", "pt", "en", "pt", "Pedido"},
      {"detected English", "en", "pt", "en", "A request"},
      {"hint pt, speech in Spanish", "es", "pt", "es", ""},
      {"nothing detected: the hint", std::nullopt, "pt", "pt", "Pedido"},
      {"nothing detected, no hint", std::nullopt, "", "auto", ""},
      {"an unusual hint goes through", std::nullopt, "fr", "fr", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.script.detected = c.detected;
    ASSERT_TRUE(r.run(c.hint));
    EXPECT_EQ(r.decoded.language, c.language);
    EXPECT_TRUE(r.decoded.prompt.starts_with(c.prompt_start));
    // Every string starts with "", so the no-prompt cases need an exact comparison.
    if (!*c.prompt_start) {
      EXPECT_EQ(r.decoded.prompt, "");
    }
    EXPECT_EQ(r.decoded.threads, speech_threads());
  }
}

TEST(VoiceTranscribe, SegmentsAreFilteredJoinedAndCleaned) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::string text;
  };
  // Exactly 0.8f is kept and 0.81f is dropped. As a double, 0.8f lies slightly above 0.8, so the
  // limit has to be compared as a float. NaN compares false with everything and therefore doesn't
  // drop a segment. The lone byte e1 begins a UTF-8 sequence that never finishes and becomes
  // U+FFFD. "(ri" and "sos)" form a removable "(risos)" only once joined, so clean-up must come
  // after joining.
  const Case cases[] = {
      {"joined with nothing in between", {{" Olá", 0.1f}, {" mundo.", 0.2f}}, "Olá mundo."},
      {"above the no-speech limit dropped", {{" fica", 0.8f}, {" sai", 0.81f}}, "fica"},
      {"NaN does not drop", {{" fica", nan}}, "fica"},
      {"every segment dropped", {{" a", 0.9f}, {" b", 1.0f}}, ""},
      {"no segments", {}, ""},
      {"invalid UTF-8 repaired", {{" ol\xe1", 0.0f}}, "ol\xef\xbf\xbd"},
      {"clean-up after joining", {{" [MÚSICA] (ri", 0.0f}, {"sos) ok", 0.0f}}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    r.script.segments = c.segments;
    auto text = r.run("");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
  }
}

TEST(VoiceTranscribe, ALibraryStepThatFailsFailsTheJob) {
  std::string mel = "spectrogram/" + std::to_string(speech_threads());
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> setup;
    std::vector<std::string> calls;
  };
  // Each list ends at the step that failed, which shows that nothing later is called. Detection
  // finding nothing is not a failure: the script leaves it empty here and decoding still follows.
  // A single segment without text fails the job, even beside one that has text.
  const Case cases[] = {
      {"model not opened", [](FakeRun& r) { r.opens = false; }, {"open"}},
      {"spectrogram failed", [](FakeRun& r) { r.script.spectrogram = false; }, {"open", mel}},
      {"decoding failed", [](FakeRun& r) { r.script.segments = std::nullopt; }, {"open", mel, "detect", "decode"}},
      {"a segment without text",
       [](FakeRun& r) { r.script.segments = std::vector<Segment>{{" a", 0}, {std::nullopt, 0}}; },
       {"open", mel, "detect", "decode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun r;
    c.setup(r);
    EXPECT_FALSE(r.run("pt"));
    EXPECT_EQ(r.calls, c.calls);
  }
}

// The command's checks before the library, in their order.
TEST(VoiceTranscribe, PlanChecksInOrderBeforeReadingTheAudio) {
  std::vector<float> loud(16'000);
  for (size_t i = 0; i < loud.size(); i++) loud[i] = i % 2 ? 0.3f : -0.3f;
  std::string loud_body = bytes_of(loud);
  std::string silent_body = bytes_of(std::vector<float>(16'000, 0.0f));
  // One byte short of 8'000 samples, so it reads as 7'999.
  std::string short_loud = loud_body.substr(0, 31'999);
  // The loudness equals the constant value, 0.0039, which still counts as silence.
  std::string barely_quiet = bytes_of(std::vector<float>(16'000, 0.0039f));
  struct Case {
    const char* name;
    bool raw, cpu, model;
    std::string body;
    const char* reply;  // nullptr: a job for the library
  };
  // Rows that break several rules fix the order: the format comes before processor and model, and
  // a missing model is reported before silence is noticed. An empty reply is a success with no
  // text, not an error, so a short or silent recording gives "".
  const Case cases[] = {
      {"JSON instead of bytes", false, true, true, loud_body, "VOICE_FAILED"},
      {"JSON and no processor support", false, false, false, loud_body, "VOICE_FAILED"},
      {"no processor support", true, false, true, loud_body, "VOICE_CPU"},
      {"no model, silent recording", true, true, false, silent_body, "VOICE_NO_MODEL"},
      {"too short however loud", true, true, true, short_loud, ""},
      {"silence", true, true, true, silent_body, ""},
      {"just under the silence threshold", true, true, true, barely_quiet, ""},
      {"speech", true, true, true, loud_body, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceFixture f;
    f.voice.cpu_ok = c.cpu;
    // The size 3 matches the three bytes of "abc" written below, which makes the preset count as
    // installed.
    f.voice.presets = {{"light", "base.bin", 3, std::string(64, '0')}};
    if (c.model) testkit::write_file(f.models() / "base.bin", "abc");
    auto plan = plan_transcription(f.voice, {c.raw, c.body, "pt"});
    if (c.reply) {
      // The plan holds either a finished reply or a job; get_if gives null for the alternative it
      // doesn't hold.
      auto* reply = std::get_if<Result<std::string>>(&plan);
      ASSERT_TRUE(reply);
      if (*c.reply) {
        ASSERT_FALSE(*reply);
        EXPECT_EQ(reply->error(), c.reply);
      } else {
        ASSERT_TRUE(*reply);
        EXPECT_EQ(**reply, "");
      }
    } else {
      auto* job = std::get_if<TranscribeJob>(&plan);
      ASSERT_TRUE(job);
      EXPECT_EQ(job->model, f.models() / "base.bin");
      // Exact equality of floats is right here, as the samples are only copied bytewise.
      EXPECT_EQ(job->samples, loud);
      EXPECT_EQ(job->hint, "pt");
    }
  }
}

TEST(VoiceTranscribe, JobFailuresBecomeOneCode) {
  VoiceFixture f;
  f.voice.presets = {{"light", "base.bin", 3, std::string(64, '0')}};
  f.voice.program = f.tmp / "no-such-program";
  testkit::write_file(f.models() / "base.bin", "abc");
  // Loud and long enough to pass the checks in the plan, so the failure has to come from the job.
  std::string body = bytes_of(std::vector<float>(16'000, 0.5f));
  struct Case {
    const char* name;
    BlockingWait wait;
  };
  // The wait decides how the work is run. The first runs it inline, where starting the missing
  // program fails; the second never runs it and returns an error of its own. Callers see the same
  // code for both, not the inner text.
  const Case cases[] = {
      {"the job could not start its child", [](auto work) { return work(); }},
      {"the job ended abnormally", [](auto) -> Result<std::string> { return fail("worker lost"); }},
  };
  for (const Case& c : cases) {
    auto r = voice_transcribe(f.voice, {true, body, std::nullopt}, c.wait);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), "VOICE_FAILED") << c.name;
  }
}

}  // namespace
}  // namespace zenta::voice
