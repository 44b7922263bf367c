// The binding of whisper.cpp 1.9.1. Its defaults are set where they are wrong
// for us: a CPU-only build has no GPU, greedy decoding tries 5 candidates,
// non-speech tokens are not suppressed and the language is "en".
#include <whisper.h>

#include <mutex>

#include "apps/desktop/voice/engine.h"

namespace zenta::voice {

namespace {

// Discards the messages whisper.cpp logs. The child's standard error goes into the parent's
// failure text, where they would mix with the actual reason.
void quiet(ggml_log_level, const char*, void*) {}

// Owns the context and the state and frees both, hence no copying. The state carries results from
// one call to the next: spectrogram fills it, detect_language reads it, and decode leaves its
// segments there.
class WhisperModel final : public SpeechModel {
 public:
  WhisperModel(whisper_context* ctx, whisper_state* state) : ctx_(ctx), state_(state) {}
  ~WhisperModel() override {
    // The state was made from the context, so it goes first.
    whisper_free_state(state_);
    whisper_free(ctx_);
  }
  WhisperModel(const WhisperModel&) = delete;
  WhisperModel& operator=(const WhisperModel&) = delete;

  bool spectrogram(std::span<const float> samples, int threads) override {
    // The library returns 0 for success. The count fits an int because read_samples stops at
    // 4,800,000.
    return whisper_pcm_to_mel_with_state(ctx_, state_, samples.data(), static_cast<int>(samples.size()),
                                         threads) == 0;
  }

  std::optional<std::string> detect_language(int threads) override {
    // Ids run from 0 to the maximum inclusive, hence the extra element; the library writes a
    // probability for each id.
    std::vector<float> probs(static_cast<size_t>(whisper_lang_max_id()) + 1);
    // The offset 0 means the language is judged from the start of the recording. A negative id
    // reports failure, which the caller treats as nothing detected, not as an error.
    int id = whisper_lang_auto_detect_with_state(ctx_, state_, 0, threads, probs.data());
    if (id < 0) return std::nullopt;
    const char* code = whisper_lang_str(id);
    if (!code) return std::nullopt;
    return std::string(code);
  }

  std::optional<std::vector<Segment>> decode(std::span<const float> samples,
                                             const DecodeSettings& settings) override {
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = 1;
    p.n_threads = settings.threads;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.suppress_blank = true;
    p.suppress_nst = true;
    // Both point into `settings`, which outlives the call.
    p.language = settings.language.c_str();
    // A null pointer tells the library that there is no prompt.
    p.initial_prompt = settings.prompt.empty() ? nullptr : settings.prompt.c_str();
    if (whisper_full_with_state(ctx_, state_, p, samples.data(), static_cast<int>(samples.size())) != 0)
      return std::nullopt;
    int n = whisper_full_n_segments_from_state(state_);
    std::vector<Segment> out;
    // A negative count cast to size_t would ask for an enormous reservation.
    out.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) {
      Segment s;
      // A null text leaves s.text unset, which transcribe_samples turns into a failure.
      if (const char* text = whisper_full_get_segment_text_from_state(state_, i)) s.text = text;
      s.no_speech = whisper_full_get_segment_no_speech_prob_from_state(state_, i);
      out.push_back(std::move(s));
    }
    return out;
  }

 private:
  whisper_context* ctx_;
  whisper_state* state_;
};

}  // namespace

std::unique_ptr<SpeechModel> open_whisper(const std::string& path) {
  static std::once_flag once;
  // The log callback is global to the library, so setting it once serves every later open.
  std::call_once(once, [] { whisper_log_set(quiet, nullptr); });
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.gpu_device = 0;
  cp.dtw_token_timestamps = false;
  cp.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  cp.dtw_n_top = -1;
  cp.dtw_mem_size = 134'217'728;
  // Opened without a built-in state, because WhisperModel passes its own to each call; otherwise a
  // second one would be allocated and never used.
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(path.c_str(), cp);
  if (!ctx) return nullptr;
  whisper_state* state = whisper_init_state(ctx);
  if (!state) {
    // No WhisperModel owns the context yet, so it has to be freed here.
    whisper_free(ctx);
    return nullptr;
  }
  return std::make_unique<WhisperModel>(ctx, state);
}

}  // namespace zenta::voice
