#include "zenta-core/util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zenta {
namespace {

TEST(CutText, CountsCodePointsNotBytes) {
  struct Case {
    std::string in;
    size_t n;
    std::string want;
  };
  std::string two_byte_600;
  for (int i = 0; i < 600; i++) two_byte_600 += "é";
  const Case cases[] = {
      {std::string(600, 'a'), 600, std::string(600, 'a')},
      {std::string(601, 'a'), 600, std::string(600, 'a') + "…"},
      {two_byte_600, 600, two_byte_600},
      {two_byte_600 + "x", 600, two_byte_600 + "…"},
      // Trailing white space of the cut part goes before the mark.
      {"abc   def", 6, "abc…"},
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.in, c.n), c.want) << c.in.substr(0, 20);
}

TEST(Trim, UnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim("\u00a0x\u3000"), "x");
  EXPECT_EQ(trim_end("x \xff"), "x \xff");  // invalid bytes are not space
  EXPECT_EQ(trim("   "), "");
}

TEST(Utf8Repair, ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"\xe2\x82", "\uFFFD"},              // truncated three-byte form: one mark
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: each byte invalid
      {"\xc0\xaf", "\uFFFD\uFFFD"},         // overlong
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_repair(c.in), c.want);
}

}  // namespace
}  // namespace zenta
