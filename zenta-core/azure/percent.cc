#include "zenta-core/azure/percent.h"

#include "zenta-core/util/text.h"

namespace zenta {

namespace {

bool alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string encode(std::string_view s, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (alnum(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two bytes read as a hex number with an optional leading "+", or -1.
int hex_pair(char a, char b) {
  int lo = hex_digit(b);
  if (lo < 0) return -1;
  if (a == '+') return lo;
  int hi = hex_digit(a);
  return hi < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string percent_encode_path(std::string_view s) { return encode(s, "-._~%:$()+!"); }

std::string percent_encode_query(std::string_view s) { return encode(s, "-._~"); }

std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    int v = s[i] == '%' && i + 2 < s.size() ? hex_pair(s[i + 1], s[i + 2]) : -1;
    if (v < 0) {
      bytes.push_back(s[i]);
      continue;
    }
    bytes.push_back(static_cast<char>(v));
    i += 2;
  }
  return utf8_repair(bytes);
}

}  // namespace zenta
