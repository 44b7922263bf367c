// voice_transcribe: a recording made by the page (mono, 16,000 samples per
// second, 32-bit little-endian floats as the raw request body) in, the
// recognised text out, ready to paste into a terminal.
//
// Before any model work the command checks, in this order: the body is raw
// bytes, the processor can run the speech library, a model is installed;
// then it cuts the samples to 300 s and answers the empty text for less than
// 0.5 s or for silence, so short and silent recordings never load a model.
// The speech library then runs in a child process (transcriber.h).
//
// Replies: the text (possibly empty), or VOICE_FAILED (not raw bytes, or the
// transcription failed in any way; the failure's own text stays here),
// VOICE_CPU, VOICE_NO_MODEL.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/desktop/voice/engine.h"
#include "apps/desktop/voice/voice.h"
#include "zenta-core/util/result.h"

namespace zenta::voice {

inline constexpr size_t kMaxSamples = 4'800'000;   // 300 s
inline constexpr size_t kMinSamples = 8'000;       // 0.5 s
inline constexpr size_t kLoudnessWindow = 1'600;   // 0.1 s
inline constexpr float kSilence = 0.004f;          // loudest window's RMS below this: silence
inline constexpr float kNoSpeechLimit = 0.8f;      // segments more likely than this to be no speech are dropped
inline constexpr int kMaxThreads = 8;

// The body's samples: its length / 4 little-endian floats (1 to 3 trailing
// bytes ignored), at most kMaxSamples.
std::vector<float> read_samples(std::string_view body);

// The largest root mean square over windows of kLoudnessWindow samples (the
// last may be shorter), in single precision; windows that give NaN are
// ignored; 0 for no samples.
float loudness(std::span<const float> samples);

// The header `x-lang` when it holds only tabs and visible ASCII; else "".
std::string language_hint(const std::optional<std::string>& x_lang);

// The domain prompt for "pt" and "en"; "" for any other language.
std::string_view initial_prompt(std::string_view language);

// The recognised text as it reaches the page: "[...]" groups dropped, "(...)"
// groups dropped when they name a non-speech sound ("(risos)", "(Music.)"),
// white space collapsed to single spaces and control characters dropped.
// Groups do not nest; an opener without its closer stays as it is.
std::string clean_transcript(std::string_view raw);

// The processor's available parallelism, at most kMaxThreads; 4 when unknown.
int speech_threads();

// What the child process does with the library: open the model, compute the
// spectrogram, detect the language (a detected language wins over the hint;
// none detected and no hint: "auto"), decode with that language's prompt,
// keep the segments whose no-speech probability is not above kNoSpeechLimit
// (NaN kept), repair their UTF-8, join them and clean the result. Any step
// that fails, or a segment without text, fails the whole.
Result<std::string> transcribe_samples(const ModelOpener& open, const std::string& model_path,
                                       std::span<const float> samples, std::string_view hint);

struct TranscribeRequest {
  bool raw = true;                    // false when the page sent JSON
  std::string_view body;
  std::optional<std::string> x_lang;  // the header, looked up regardless of case
};

// The work the speech library does for one request.
struct TranscribeJob {
  std::filesystem::path model;
  std::vector<float> samples;
  std::string hint;
};

// The command's steps before the library: a reply at once, or the job.
std::variant<Result<std::string>, TranscribeJob> plan_transcription(const Voice& voice,
                                                                   const TranscribeRequest& request);

// Runs work on the blocking pool and waits for it (the dispatcher's
// wait_blocking); work that throws gives a failure.
using BlockingWait = std::function<Result<std::string>(std::function<Result<std::string>()>)>;

// The whole command: the plan, then the job in the transcriber child on the
// blocking pool. Any failure of the job becomes VOICE_FAILED.
Result<std::string> voice_transcribe(const Voice& voice, const TranscribeRequest& request,
                                     const BlockingWait& wait);

}  // namespace zenta::voice
