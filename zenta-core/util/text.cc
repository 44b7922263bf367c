/*
 * Decodes, encodes, trims, splits, cuts and repairs UTF-8 text. decode_utf8 is the strict base:
 * trimming, splitting at blanks, validation and repair step through the text with it, and each
 * decides for itself what an invalid byte means. Counting and cutting look only at the top two
 * bits of each byte, so they count on valid input. No state is shared, and returned views point
 * into the caller's text, which must outlive them.
 */
#include "zenta-core/util/text.h"

#include <cstdint>

namespace zenta {

namespace {

// Length of the maximal prefix of an invalid sequence at s[i] (at least 1).
size_t invalid_len(std::string_view s, size_t i) {
  uint8_t c = static_cast<uint8_t>(s[i]);
  // A byte that can start no sequence gets length 1. For E2 82 41 the length is 3, but 41 is no
  // continuation byte, so the result is 2 and the "A" survives the repair.
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  size_t k = 1;
  for (; k < len && i + k < s.size(); k++) {
    uint8_t t = static_cast<uint8_t>(s[i + k]);
    uint8_t lo = 0x80, hi = 0xBF;
    // These second-byte bounds must stay the same as those in decode_utf8.
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (t < lo || t > hi) break;
  }
  return k;
}

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// The caller ensures i < s.size(), since the first byte is read unchecked. On a 0 return *out is
// left unset.
size_t decode_utf8(std::string_view s, size_t i, char32_t* out) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  uint8_t c = b(0);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  size_t len;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    // Below A0 the value would fit in two bytes; after ED, anything above 9F would be a surrogate.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < len; k++) {
    if (i + k >= s.size()) return 0;
    uint8_t t = b(k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (t & 0x3F);
  }
  *out = cp;
  return len;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    size_t n = decode_utf8(s, i, &c);
    // An invalid byte ends the trimming and stays in the result.
    if (n == 0 || !is_space(c)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space ended.
  size_t end = 0, i = 0;
  while (i < s.size()) {
    char32_t c;
    size_t n = decode_utf8(s, i, &c);
    // An invalid byte counts as one non-blank character, so it is kept and the walk still
    // advances.
    if (n == 0) n = 1, c = 0xFFFD;
    i += n;
    if (!is_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_at(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  // After a trailing separator start equals s.size(), which substr accepts, giving the last empty
  // piece.
  for (size_t start = 0;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> words;
  // npos in start means that no word is open.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    char32_t c;
    size_t n = decode_utf8(s, i, &c);
    if (n == 0) n = 1, c = 0xFFFD;
    if (is_space(c)) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) count++;
  return count;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Cutting only where the next character begins keeps multi-byte characters whole: one
      // character of C3 A9 61 is C3 A9.
      if (seen == n) return s.substr(0, i);
      seen++;
    }
  }
  return s;
}

std::string cut_text(std::string_view s, size_t n, std::string_view mark) {
  if (char_count(s) <= n) return std::string(s);
  // The mark comes on top of the n characters: "ab cd" cut at 3 becomes "ab" plus the mark.
  std::string out(trim_end(first_chars(s, n)));
  out += mark;
  return out;
}

bool valid_utf8(std::string_view s) {
  char32_t c;
  for (size_t i = 0, n; i < s.size(); i += n)
    if ((n = decode_utf8(s, i, &c)) == 0) return false;
  return true;
}

std::string utf8_repair(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    size_t n = decode_utf8(s, i, &c);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // At least 1, so the loop always ends.
      i += invalid_len(s, i);
    }
  }
  return out;
}

std::string drop_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) continue;
    // C2 80 to C2 9F encode the C1 controls; C2 A0 and above are printable and stay.
    if (c == 0xc2 && i + 1 < s.size()) {
      auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9f) {
        // Skips the second byte too, which would otherwise be left as a stray continuation byte.
        i++;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace zenta
