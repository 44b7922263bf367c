// The speech library behind a small seam: the transcription's rules (which
// language, which prompt, which segments count) are written once against it
// and tested with a stand-in, while the real binding calls whisper.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zenta::voice {

struct Segment {
  std::optional<std::string> text;  // as the library gave it; none when it gave none
  float no_speech = 0;              // the library's no-speech probability
};

struct DecodeSettings {
  std::string language;  // a language code, or "auto"
  std::string prompt;    // the initial prompt; empty for none
  int threads = 4;
};

// One opened model with its decoding state. The calls come in this order:
// spectrogram, detect_language, decode.
class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  // The log-mel spectrogram of the samples; false on failure.
  virtual bool spectrogram(std::span<const float> samples, int threads) = 0;
  // The spoken language's code from that spectrogram, or none.
  virtual std::optional<std::string> detect_language(int threads) = 0;
  // All the samples decoded; none when decoding failed.
  virtual std::optional<std::vector<Segment>> decode(std::span<const float> samples,
                                                     const DecodeSettings& settings) = 0;
};

// Opens a model file; nullptr when it cannot be opened.
using ModelOpener = std::function<std::unique_ptr<SpeechModel>(const std::string& path)>;

// whisper.cpp on the processor: no GPU, no flash attention, greedy decoding
// with one candidate, non-speech tokens suppressed, its log silenced.
std::unique_ptr<SpeechModel> open_whisper(const std::string& path);

}  // namespace zenta::voice
