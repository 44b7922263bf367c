/*
 * Turns a recorded request body into text in two stages. plan_transcription does the cheap checks
 * and yields either a finished reply or a job that owns its data; voice_transcribe hands that job
 * to the caller's wait function, which runs voice_transcribe_blocking. The child started there
 * calls transcribe_samples, where the model does its work and clean_transcript tidies the result.
 * The functions share no mutable state, so the order of steps inside plan_transcription and
 * transcribe_samples is what has to be kept.
 */
#include "apps/desktop/voice/transcribe.h"

#include <sched.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

#include "apps/desktop/voice/models.h"
#include "apps/desktop/voice/transcriber.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"

namespace zenta::voice {

static_assert(std::endian::native == std::endian::little, "samples arrive as little-endian floats");

std::vector<float> read_samples(std::string_view body) {
  // The division rounds down, so a 10-byte body gives 2 samples; the cap also bounds the
  // allocation.
  size_t n = std::min(body.size() / sizeof(float), kMaxSamples);
  std::vector<float> out(n);
  // Copied byte by byte because the body need not be aligned for float. An empty vector may have a
  // null data(), which memcpy must not be given.
  if (n) std::memcpy(out.data(), body.data(), n * sizeof(float));
  return out;
}

float loudness(std::span<const float> samples) {
  float loudest = 0;
  // 4,000 samples make windows of 1,600, 1,600 and 800. Taking the loudest window instead of the
  // mean of the whole lets one short word in a long pause count as sound.
  for (size_t i = 0; i < samples.size(); i += kLoudnessWindow) {
    std::span<const float> w = samples.subspan(i, std::min(kLoudnessWindow, samples.size() - i));
    float sum = 0;
    for (float s : w) sum += s * s;
    float rms = std::sqrt(sum / static_cast<float>(w.size()));
    if (!std::isnan(rms) && rms > loudest) loudest = rms;
  }
  return loudest;
}

std::string language_hint(const std::optional<std::string>& x_lang) {
  if (!x_lang) return {};
  // Bytes from 128 up are refused whether char is signed (they are negative, below 32) or unsigned
  // (above 126).
  for (char c : *x_lang)
    if (c != '\t' && (c < 32 || c > 126)) return {};
  return *x_lang;
}

std::string_view initial_prompt(std::string_view language) {
  // The match is exact: "pt-BR" gets no prompt.
  if (language == "pt")
    return "Pedido a um agente de programação: endpoint, webhook, backend, frontend, deploy, commit, branch, "
           "pull request, merge, testes, API.";
  if (language == "en")
    return "A request to a coding agent: endpoint, webhook, backend, frontend, deploy, commit, branch, "
           "pull request, merge, tests, API.";
  return {};
}

namespace {

// What the library writes for sounds that are not speech, in Portuguese and
// English.
bool names_non_speech(std::string_view inside) {
  static constexpr std::array<std::string_view, 14> kTags = {
      "música",    "music",     "risos", "laughs", "laughter", "aplausos", "applause",
      "silêncio",  "silence",   "inaudível", "inaudible", "ruído", "noise", "tosse",
  };
  // Trimmed before the dots go, so "( Music. )" is compared as "music". A group holding only dots
  // ends up empty, matches no tag and stays in the text.
  std::string word = lower_text(trim(inside));
  while (!word.empty() && word.back() == '.') word.pop_back();
  for (std::string_view tag : kTags)
    if (word == tag) return true;
  return false;
}

}  // namespace

std::string clean_transcript(std::string_view raw) {
  std::string kept;
  size_t i = 0;
  for (;;) {
    size_t open = raw.find_first_of("[(", i);
    if (open == std::string_view::npos) {
      kept += raw.substr(i);
      break;
    }
    kept += raw.substr(i, open - i);
    // The closer must be of the opener's kind, and the first one found ends the group: "[a [b] c]"
    // loses "[a [b]" and keeps " c]".
    size_t close = raw.find(raw[open] == '[' ? ']' : ')', open + 1);
    if (close == std::string_view::npos) {
      kept += raw.substr(open);
      break;
    }
    bool drop = raw[open] == '[' || names_non_speech(raw.substr(open + 1, close - open - 1));
    if (!drop) kept += raw.substr(open, close - open + 1);
    i = close + 1;
  }
  std::string words;
  // A dropped group leaves the blanks on both its sides: "open [x] file" becomes "open", two
  // blanks, "file" in kept, and is joined again with one.
  for (std::string_view w : split_blanks(kept)) {
    if (!words.empty()) words += ' ';
    words += w;
  }
  // The text is pasted into a terminal, where a control character could act.
  return drop_controls(words);
}

int speech_threads() {
  cpu_set_t set;
  int n = 0;
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has. If the call fails, the next step asks the standard library, which may itself
  // answer 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n <= 0) return 4;
  return std::min(n, kMaxThreads);
}

Result<std::string> transcribe_samples(const ModelOpener& open, const std::string& model_path,
                                       std::span<const float> samples, std::string_view hint) {
  // Loaded for every request and freed at the end: nothing stays in memory
  // between recordings.
  std::unique_ptr<SpeechModel> model = open(model_path);
  if (!model) return fail("the model could not be opened");
  int threads = speech_threads();
  // Must come before detect_language, which takes no samples and works on the spectrogram held by
  // the model.
  if (!model->spectrogram(samples, threads)) return fail("the spectrogram failed");
  std::optional<std::string> detected = model->detect_language(threads);

  DecodeSettings settings;
  std::string chosen = detected ? *detected : std::string(hint);
  settings.language = chosen.empty() ? "auto" : chosen;
  settings.prompt = initial_prompt(chosen);
  settings.threads = threads;
  auto segments = model->decode(samples, settings);
  if (!segments) return fail("decoding failed");

  std::string raw;
  for (const Segment& s : *segments) {
    // Checked before the no-speech limit, so a missing text fails the whole even for a segment
    // that would have been skipped.
    if (!s.text) return fail("a segment without text");
    // A comparison with NaN is false, so such a segment falls through and is kept.
    if (s.no_speech > kNoSpeechLimit) continue;
    raw += utf8_repair(*s.text);
  }
  // Cleaning works on the joined text, so a group opened in one segment and closed in the next is
  // still recognised.
  return clean_transcript(raw);
}

std::variant<Result<std::string>, TranscribeJob> plan_transcription(const Voice& voice,
                                                                   const TranscribeRequest& request) {
  auto reply = [](Result<std::string> r) { return std::variant<Result<std::string>, TranscribeJob>(std::move(r)); };
  if (!request.raw) return reply(fail("VOICE_FAILED"));
  std::string hint = language_hint(request.x_lang);
  if (!voice.cpu_ok) return reply(fail("VOICE_CPU"));
  // Looked up before the samples are examined: a silent recording with no model installed gets
  // VOICE_NO_MODEL, not the empty text.
  auto installed = voice_installed_model(voice);
  if (!installed) return reply(fail("VOICE_NO_MODEL"));
  std::vector<float> samples = read_samples(request.body);
  if (samples.size() < kMinSamples) return reply(std::string());
  // A recording whose windows all give NaN has loudness 0 and is answered as silence.
  if (loudness(samples) < kSilence) return reply(std::string());
  return TranscribeJob{installed->path, std::move(samples), std::move(hint)};
}

Result<std::string> voice_transcribe(const Voice& voice, const TranscribeRequest& request,
                                     const BlockingWait& wait) {
  auto plan = plan_transcription(voice, request);
  if (auto* reply = std::get_if<Result<std::string>>(&plan)) return std::move(*reply);
  auto& job = std::get<TranscribeJob>(plan);
  // The lambda refers to job, which lives inside the local plan, so wait must not return while the
  // work is still running.
  Result<std::string> text = wait([&] { return voice_transcribe_blocking(voice.program, job); });
  if (!text) return fail("VOICE_FAILED");
  return text;
}

}  // namespace zenta::voice
