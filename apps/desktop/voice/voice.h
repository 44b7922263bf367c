// Voice input: speech recognised on this computer's processor with a model
// file downloaded once. This header holds what the voice commands share:
// the model presets, the download sources and the run-time state.
//
// The other headers of this folder, one concern each:
//   models.h       the models folder, which preset is installed, voice_state
//                  and voice_remove
//   cpu.h          whether the processor can run the speech library
//   download.h     voice_download: fetch, verify and put a model in place
//   transcribe.h   voice_transcribe: samples in, cleaned text out
//   transcriber.h  the child process that runs the speech library, so that a
//                  damaged model can abort it without ending the program
//   engine.h       the speech library behind a small seam
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"

namespace zenta::voice {

// One model preset. The table's order is the order of preference wherever a
// preset is looked up.
struct VoiceModel {
  std::string name;    // as the page and the commands name it
  std::string file;    // file name in the models folder and at the sources
  uint64_t size = 0;   // exact length in bytes
  std::string sha256;  // 64 lowercase hexadecimal digits
  bool operator==(const VoiceModel&) const = default;
};

// A download source: a base address; a file's address is the base, "/" and
// the file name.
struct VoiceSource {
  std::string base;
  bool plain_http = false;  // http accepted (test servers on 127.0.0.1 only)
  bool operator==(const VoiceSource&) const = default;
};

// `balanced` (the small model) and `light` (the base model), quantised.
std::vector<VoiceModel> builtin_presets();
// The product's model server, then the public model host at a fixed revision.
std::vector<VoiceSource> builtin_sources();

// The part of the running program that the voice commands use. Built once at
// start-up; only `download_busy` changes afterwards.
struct Voice {
  std::string app_id;             // names the per-user data folder
  std::filesystem::path program;  // our executable, run in its transcriber mode
  std::vector<VoiceModel> presets = builtin_presets();
  std::vector<VoiceSource> sources = builtin_sources();
  bool cpu_ok = false;            // the processor test, made once
  // A source that sends nothing for this long is dropped.
  std::chrono::seconds stall_limit{60};
  // Set while a download runs: one at a time in the process.
  std::atomic<bool> download_busy{false};
};

// Settings only tests give, read only when the program runs with
// --automation: ZENTA_VOICE_SOURCES (space-separated base addresses that
// replace both sources; https, or http on 127.0.0.1) and ZENTA_VOICE_PRESETS
// (the path of a JSON array of {name, file, size, sha256} in the table's
// order, replacing the table when that file exists). A malformed value
// changes nothing and is reported.
Status apply_test_settings(Voice& voice);

// The sources named by a ZENTA_VOICE_SOURCES value; addresses that are
// neither https nor http on 127.0.0.1 are left out.
std::vector<VoiceSource> parse_sources(std::string_view text);
// A preset table as ZENTA_VOICE_PRESETS holds it.
Result<std::vector<VoiceModel>> parse_presets(std::string_view json_text);

// The preset named exactly `name`, in table order; nullptr for none.
const VoiceModel* find_preset(const std::vector<VoiceModel>& presets, std::string_view name);

}  // namespace zenta::voice
