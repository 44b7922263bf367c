/*
 * Finds out from the file system which preset's model is present, and deletes the presets' files.
 * Nothing is remembered between calls, so each answer reflects the folder at that moment. The
 * other functions get their path from voice_models_dir, and voice_state_json reports what
 * voice_installed_model finds.
 */
#include "apps/desktop/voice/models.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"

namespace zenta::voice {

namespace fs = std::filesystem;

Result<fs::path> voice_models_dir(const Voice& voice) {
  auto dir = platform::per_user_data_folder(voice.app_id);
  if (!dir) return std::move(dir).take_error();
  return fs::path(*dir) / "whisper";
}

std::optional<InstalledModel> voice_installed_model(const Voice& voice) {
  auto dir = voice_models_dir(voice);
  if (!dir) return std::nullopt;
  for (const VoiceModel& m : voice.presets) {
    fs::path path = *dir / m.file;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A partly copied or foreign file of another length is passed over, and the search goes on
    // with the next preset.
    if (static_cast<uint64_t>(st.st_size) == m.size) return InstalledModel{m, path};
  }
  return std::nullopt;
}

std::string voice_state_json(const Voice& voice) {
  auto installed = voice_installed_model(voice);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("model");
  if (installed) {
    w.string(installed->model.name);
  } else {
    w.null();
  }
  // Whole millions, rounded down: 1,999,999 bytes would be reported as 1.
  write_u64_field(w, "size_mb", installed ? installed->model.size / 1'000'000 : 0);
  write_bool_field(w, "cpu_ok", voice.cpu_ok);
  w.end_object();
  return out;
}

Status voice_remove(const Voice& voice) {
  auto dir = voice_models_dir(voice);
  if (!dir) return std::move(dir).take_error();
  for (const VoiceModel& m : voice.presets) {
    (void)::unlink((*dir / m.file).c_str());
    (void)::unlink((*dir / (m.file + ".part")).c_str());
  }
  return {};
}

}  // namespace zenta::voice
