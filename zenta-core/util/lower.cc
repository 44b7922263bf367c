#include "zenta-core/util/lower.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace zenta {

namespace {

// The C.UTF-8 locale carries the full Unicode case tables and is the same on
// every glibc system, unlike the user's own locale. Without it only ASCII
// letters are mapped.
locale_t utf8_ctype() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return loc;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of a well-formed sequence at s[i] and its code point, or 0.
size_t decode(std::string_view s, size_t i, char32_t* out) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  uint8_t c = b(0);
  if (c < 0x80) return *out = c, 1;
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; k++) {
    uint8_t t = b(k);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

}  // namespace

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  locale_t loc = utf8_ctype();
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = decode(s, i, &c);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    i += n;
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c < 0x80 || !loc) {
      put_utf8(out, c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      put_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    }
  }
  return out;
}

}  // namespace zenta
