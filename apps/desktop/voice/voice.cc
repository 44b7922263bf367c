/*
 * Supplies the model presets and download sources, and lets the environment replace them in a
 * Voice. The two parsers treat bad input differently: parse_sources skips an address it does not
 * accept, while parse_presets turns a bad record into an error. apply_test_settings runs both and
 * stores a new preset table only after it has parsed completely.
 */
#include "apps/desktop/voice/voice.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "zenta-core/json/json.h"
#include "zenta-core/util/address.h"
#include "zenta-core/util/fs.h"

namespace zenta::voice {

// Size and digest describe one exact file, so a changed model needs both updated together with its
// name.
std::vector<VoiceModel> builtin_presets() {
  return {
      {"balanced", "ggml-small-q5_1.bin", 190'085'487,
       "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb"},
      {"light", "ggml-base-q5_1.bin", 59'707'625,
       "422f1ae452ade6f30a004d7e5c6a43195e4433bc370bf23fac9cc591f01a8898"},
  };
}

std::vector<VoiceSource> builtin_sources() {
  return {
      {"https://zenta.dev/models", false},
      {"https://huggingface.co/ggerganov/whisper.cpp/resolve/5359861c739e955e79d9a303bcbc70fb988958b1", false},
  };
}

// The pointer leads into the caller's vector and is valid only until that vector is changed or
// destroyed.
const VoiceModel* find_preset(const std::vector<VoiceModel>& presets, std::string_view name) {
  for (const VoiceModel& m : presets)
    if (m.name == name) return &m;
  return nullptr;
}

std::vector<VoiceSource> parse_sources(std::string_view text) {
  std::vector<VoiceSource> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    // The last address has no blank after it. end becomes text.size(), i then moves one past it,
    // and the loop ends.
    if (end == std::string_view::npos) end = text.size();
    std::string_view base = text.substr(i, end - i);
    i = end + 1;
    // The scheme alone is 8 characters, so a longer length means something follows it.
    if (base.starts_with("https://") && base.size() > 8) {
      out.push_back({std::string(base), false});
    } else if (loopback_http_address(base)) {
      out.push_back({std::string(base), true});
    }
  }
  return out;
}

namespace {

bool is_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A name the models folder can hold: one path component, no NUL.
bool is_plain_file_name(std::string_view s) {
  // Without a slash, and not being "." or "..", the name cannot lead out of the folder it is
  // joined to.
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::vector<VoiceModel>> parse_presets(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return std::move(doc).take_error();
  static constexpr json::FieldSpec kFields[] = {
      {"name", true}, {"file", true}, {"size", true}, {"sha256", true}};
  return json::read_list<VoiceModel>(*doc, [](const json::Value& v) -> Result<VoiceModel> {
    VoiceModel m;
    // The index i is the position in kFields, so the cases below must follow the order of that
    // table; the default case is the fourth field, sha256.
    Status s = json::read_record(v, "VoiceModel", kFields, [&](size_t i, const json::Value& f) {
      switch (i) {
        case 0: return json::read_into(f, m.name);
        case 1: return json::read_into(f, m.file);
        case 2: return json::read_into(f, m.size);
        default: return json::read_into(f, m.sha256);
      }
    });
    if (!s) return std::move(s).take_error();
    if (m.name.empty()) return fail("a preset needs a name");
    if (!is_plain_file_name(m.file)) return fail(fmt::format("invalid model file name \"{}\"", m.file));
    if (!is_digest(m.sha256)) return fail(fmt::format("invalid digest for \"{}\"", m.name));
    return m;
  });
}

Status apply_test_settings(Voice& voice) {
  // An empty variable counts as unset. The sources are replaced before the presets are read, so
  // they stay replaced when the presets then fail.
  if (const char* v = std::getenv("ZENTA_VOICE_SOURCES"); v && *v) voice.sources = parse_sources(v);
  const char* path = std::getenv("ZENTA_VOICE_PRESETS");
  if (!path || !*path) return {};
  std::error_code ec;
  // With an error code the check does not throw; a path that cannot be examined counts as missing
  // and keeps the current table.
  if (!std::filesystem::exists(path, ec)) return {};
  auto text = read_file(path);
  if (!text) return fail(fmt::format("ZENTA_VOICE_PRESETS: {}", text.error()));
  auto presets = parse_presets(*text);
  if (!presets) return fail(fmt::format("ZENTA_VOICE_PRESETS: {}", presets.error()));
  voice.presets = std::move(*presets);
  return {};
}

}  // namespace zenta::voice
