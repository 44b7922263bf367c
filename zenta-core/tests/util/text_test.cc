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

TEST(SplitBlanks, WordsBetweenAnyWhiteSpace) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_blanks("  2\t5\u00a0main\u3000 "), (Words{"2", "5", "main"}));
  EXPECT_EQ(split_blanks("x\xff y"), (Words{"x\xff", "y"}));  // invalid bytes are part of a word
  EXPECT_EQ(split_blanks(" \r\n"), Words{});
}

TEST(SplitAt, EveryPieceEmptyOnesIncluded) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_at("a//b", '/'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_at("/a/", '/'), (Pieces{"", "a", ""}));
  EXPECT_EQ(split_at("", '/'), Pieces{""});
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

TEST(Utf8, DecodesOneCodePointOrNothing) {
  char32_t c = 0;
  EXPECT_EQ(decode_utf8("a", 0, &c), 1u);
  EXPECT_EQ(c, U'a');
  EXPECT_EQ(decode_utf8("x\xc3\xa9", 1, &c), 2u);
  EXPECT_EQ(c, U'\u00e9');
  EXPECT_EQ(decode_utf8("\xf0\x9f\x98\x80", 0, &c), 4u);
  EXPECT_EQ(c, U'\U0001F600');
  EXPECT_EQ(decode_utf8("\xe2\x82", 0, &c), 0u);      // cut short
  EXPECT_EQ(decode_utf8("\xed\xa0\x80", 0, &c), 0u);  // surrogate
  EXPECT_EQ(decode_utf8("\xe0\x80\xaf", 0, &c), 0u);  // overlong
  EXPECT_EQ(decode_utf8("\xf4\x90\x80\x80", 0, &c), 0u);  // past U+10FFFF
}

TEST(Utf8, AppendsEachLength) {
  std::string out;
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  out.clear();
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD");
}

TEST(Utf8, Valid) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(valid_utf8("a\xff"));
  EXPECT_FALSE(valid_utf8("\xc3"));
  EXPECT_FALSE(valid_utf8("\xc0\xaf"));
}

}  // namespace
}  // namespace zenta
