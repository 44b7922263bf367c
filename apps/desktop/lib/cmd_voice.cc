// The voice commands: their bodies are voice/'s functions over App's Voice.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "apps/desktop/app/config.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/voice/cpu.h"
#include "apps/desktop/voice/download.h"
#include "apps/desktop/voice/models.h"
#include "apps/desktop/voice/transcribe.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {

void setup_voice(voice::Voice& v, bool automation) {
  v.app_id = std::string(kIdentifier);
  std::error_code ec;
  v.program = std::filesystem::read_symlink("/proc/self/exe", ec);
  v.cpu_ok = voice::voice_cpu_ok();
  if (!automation) return;
  if (Status s = voice::apply_test_settings(v); !s) std::fprintf(stderr, "Zenta: %s\n", s.error().c_str());
}

void voice_commands(CommandList& l) {
  l.add("voice_state", Runs::inline_main, kApp,
        [](Env& env) -> Result<std::string> { return voice::voice_state_json(env.app.load()->voice); });
  l.add("voice_remove", Runs::inline_main, kApp,
        [](Env& env) { return null_or(voice::voice_remove(env.app.load()->voice)); });

  struct Download {
    std::string model;
    platform::ChannelPtr on_event;
  };
  l.add("voice_download", Runs::task, kApp,
        keys(key("model", &Download::model), key("onEvent", &Download::on_event)),
        [](Env& env, const Download& a) {
          // A page that went away only stops seeing the progress.
          auto progress = [&](uint64_t got, uint64_t total) {
            if (a.on_event) (void)a.on_event->send_json(progress_json(got, total));
          };
          return null_or(voice::voice_download(env.app.load()->voice, a.model, progress));
        });

  // The whole body runs on the blocking pool, so the job runs in place; a
  // job that ends abnormally is one more failed transcription.
  struct Raw {
    RawRequest request;
  };
  l.add("voice_transcribe", Runs::pool, kApp, keys(raw_request(&Raw::request)),
        [](Env& env, const Raw& a) -> Result<std::string> {
          voice::TranscribeRequest request{!a.request.json, a.request.body, a.request.header("x-lang")};
          auto in_place = [](const std::function<Result<std::string>()>& work) -> Result<std::string> {
            try {
              return work();
            } catch (...) {
              return fail("the transcription job ended abnormally");
            }
          };
          auto text = voice::voice_transcribe(env.app.load()->voice, request, in_place);
          if (!text) return std::move(text).take_error();
          return json_text(*text);
        });
}

}  // namespace zenta::app
