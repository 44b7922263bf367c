// Voice input against the tools it stands beside:
//   - transcription of the same 30 s of speech by voice_transcribe's child
//     process and by the speech library's own whisper-cli, built from the
//     same tree, with the same model file, threads, best of 1, "-l auto" and
//     non-speech suppression; process start and model load included. The
//     model is ZENTA_TEST_WHISPER_MODEL when given, else a generated
//     base-sized model without tensors (its encoder costs what a real one
//     does). The counter `rtf` is seconds of work per second of audio.
//   - download throughput of voice_download against curl fetching the same
//     file from the same loopback server into the same folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "apps/desktop/voice/download.h"
#include "apps/desktop/voice/tests/model_file.h"
#include "apps/desktop/voice/tests/voice_fixture.h"
#include "apps/desktop/voice/transcriber.h"
#include "tests/kit/http_server.h"
#include "zenta-core/exec/process.h"

namespace zenta::voice {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 30;

struct Speech {
  testkit::TempDir tmp;
  fs::path model, wav;
  std::vector<float> samples;
  bool ok = false;

  Speech() {
    if (const char* m = std::getenv("ZENTA_TEST_WHISPER_MODEL"); m && *m) {
      model = m;
    } else {
      ModelShape base;
      base.state = 512;
      base.heads = 8;
      base.layers = 6;
      base.text_ctx = 448;
      base.ftype = 9;
      model = tmp / "base-empty.bin";
      testkit::write_file(model, empty_whisper_model(base));
    }
    std::string text;
    for (int i = 0; i < 6; i++)
      text += "Please open the pull request for the login page, run the tests on the backend, "
              "and tell me when the deploy to staging is done. ";
    wav = tmp / "speech.wav";
    fs::path raw = tmp / "speech.f32", spoken = tmp / "spoken.wav";
    ok = testkit::run_sh(fmt::format(
             "espeak-ng -v en -w '{0}' '{1}' && sox '{0}' -r 16000 -c 1 -b 16 '{2}' trim 0 {3} && "
             "sox '{2}' -e floating-point -b 32 -t raw '{4}'",
             spoken.string(), text, wav.string(), kSeconds, raw.string())) == 0;
    if (!ok) return;
    std::string bytes = testkit::read_file(raw);
    samples.resize(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  }
};

Speech& speech() {
  static Speech s;
  return s;
}

void BM_VoiceTranscribe30s(benchmark::State& state) {
  Speech& s = speech();
  if (!s.ok) return state.SkipWithError("espeak-ng or sox failed");
  TranscribeJob job{s.model, s.samples, ""};
  for (auto _ : state) {
    auto text = voice_transcribe_blocking(ZENTA_PROGRAM, job);
    if (!text) return state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceTranscribe30s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WhisperCli30s(benchmark::State& state) {
  Speech& s = speech();
  if (!s.ok) return state.SkipWithError("espeak-ng or sox failed");
  Command cmd;
  cmd.program = ZENTA_WHISPER_CLI;
  cmd.args = {"-m", s.model.string(), "-f", s.wav.string(), "-t", std::to_string(speech_threads()), "-bo", "1",
              "-l", "auto", "-sns", "-nfa", "-ng", "-np", "-nt"};
  for (auto _ : state) {
    auto out = run_collect(cmd);
    if (!out || !out->status.success()) return state.SkipWithError("whisper-cli failed");
    benchmark::DoNotOptimize(out);
  }
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_WhisperCli30s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr uint64_t kModelBytes = 64 << 20;

struct Served {
  testkit::HttpServer server;
  std::string body;
  Served() {
    body.resize(kModelBytes);
    uint32_t x = 1;
    for (char& c : body) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    server.route("/models/model.bin", testkit::HttpRoute::file(body));
  }
};

Served& served() {
  static Served s;
  return s;
}

void BM_VoiceDownload64MiB(benchmark::State& state) {
  Served& s = served();
  VoiceFixture f;
  f.voice.presets = {{"light", "model.bin", kModelBytes, sha256_of(s.body)}};
  f.voice.sources = {{s.server.base() + "/models", true}};
  for (auto _ : state) {
    auto r = voice_download(f.voice, "light", nullptr);
    if (!r) return state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelBytes));
}
BENCHMARK(BM_VoiceDownload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlDownload64MiB(benchmark::State& state) {
  Served& s = served();
  testkit::TempDir tmp;
  Command cmd;
  cmd.program = "/usr/bin/curl";
  cmd.args = {"-sSf", "-o", (tmp / "model.bin").string(), s.server.base() + "/models/model.bin"};
  for (auto _ : state) {
    auto out = run_collect(cmd);
    if (!out || !out->status.success()) return state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModelBytes));
}
BENCHMARK(BM_CurlDownload64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zenta::voice
