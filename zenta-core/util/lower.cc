#include "zenta-core/util/lower.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "zenta-core/util/text.h"

namespace zenta {

namespace {

// The C.UTF-8 locale carries the full Unicode case tables and is the same on
// every glibc system, unlike the user's own locale. Without it only ASCII
// letters are mapped.
locale_t utf8_ctype() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return loc;
}

}  // namespace

std::string lower_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  locale_t loc = utf8_ctype();
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = decode_utf8(s, i, &c);
    if (n == 0) {
      out += s[i++];
      continue;
    }
    i += n;
    if (c == 0x130) {
      out += "i\xCC\x87";
    } else if (c < 0x80 || !loc) {
      append_utf8(out, c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    }
  }
  return out;
}

}  // namespace zenta
