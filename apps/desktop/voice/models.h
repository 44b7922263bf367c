// The models folder and what is installed in it.
//
// The folder is `whisper` in the per-user application data folder, even when
// ZENTA_DATA_DIR moves the state file elsewhere; only a download creates it.
// Per preset it may hold the preset's file (a complete, verified model) and
// that name with ".part" added (a download under way, or one left by a failed
// write or rename). A file of a preset's exact length counts as installed:
// its content is not hashed here, since downloads only ever rename a verified
// file to a model's name.
//
// Nothing here takes a lock: these run on the window's thread, also while a
// download or a transcription runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "apps/desktop/voice/voice.h"
#include "zenta-core/util/result.h"

namespace zenta::voice {

// The models folder, or the shell's error when the per-user folder cannot be
// determined. Creates nothing.
Result<std::filesystem::path> voice_models_dir(const Voice& voice);

struct InstalledModel {
  VoiceModel model;
  std::filesystem::path path;
};

// The first preset, in table order, whose file (links followed) is a regular
// file of exactly its size; none when there is none or no folder is known.
std::optional<InstalledModel> voice_installed_model(const Voice& voice);

// The reply of voice_state: {"model": name or null, "size_mb": size / 10^6
// (0 without a model), "cpu_ok": bool}, compact. Never fails.
std::string voice_state_json(const Voice& voice);

// Deletes every preset's file and its ".part" file, ignoring each failure;
// fails only when no models folder is known. It does not look at a download
// under way: that download's final rename then fails.
Status voice_remove(const Voice& voice);

}  // namespace zenta::voice
