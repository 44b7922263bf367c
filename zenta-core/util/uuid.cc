/*
 * Makes version-4 ids from kernel random bytes and checks text against the exact form they are
 * written in.
 */
#include "zenta-core/util/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace zenta {

void random_bytes(void* out, size_t n) {
  auto* b = static_cast<uint8_t*>(out);
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(b + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Ids and tokens are never made up from a clock.
      abort();
    }
    // getrandom may give fewer bytes than asked, so the next round continues after those already
    // filled.
    got += static_cast<size_t>(r);
  }
}

std::string new_uuid() {
  uint8_t b[16];
  random_bytes(b, sizeof b);
  // The high half of byte 6 becomes the version: 0xB7 turns into 0x47, which puts the '4' at index
  // 14 that is_uuid_v4 looks for.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits become 10: 0xF3 turns into 0xB3, so index 19 is 8, 9, a or b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; i++) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

bool is_uuid_v4(std::string_view t) {
  if (t.size() != 36) return false;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return t[14] == '4' && (t[19] == '8' || t[19] == '9' || t[19] == 'a' || t[19] == 'b');
}

}  // namespace zenta
