// A Voice whose per-user data folder is a temporary folder, with presets
// small enough to write for real.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/desktop/voice/models.h"
#include "apps/desktop/voice/voice.h"
#include "tests/kit/kit.h"

namespace zenta::voice {

inline std::string sha256_of(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < len; i++) out += fmt::format("{:02x}", md[i]);
  return out;
}

struct VoiceFixture {
  testkit::TempDir tmp;
  testkit::ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "data").string()};
  Voice voice;

  VoiceFixture() {
    voice.app_id = "dev.zenta.Zenta";
    voice.cpu_ok = true;
  }
  std::filesystem::path models() const { return tmp / "data" / "dev.zenta.Zenta" / "whisper"; }
};

}  // namespace zenta::voice
