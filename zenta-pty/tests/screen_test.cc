/*
 * Feeds terminal output to a Screen and compares the plain text it gives back. A table of short
 * outputs covers cursor moves, erasing, wrapping, scrolling and the alternate screen, with some
 * inputs cut between chunks because parsing and cursor state must carry over from one feed to the
 * next. The other tests cover resizing, moving a Screen, and random bytes.
 */
#include "zenta-pty/screen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zenta-core/util/text.h"

namespace zenta::pty {
namespace {

struct Case {
  const char* name;
  // Sizes below two are raised: 0 x 1 becomes 2 x 2, where "abc" wraps after "ab" and still reads
  // as one line.
  uint16_t rows, cols;
  std::vector<std::string> chunks;  // fed one after the other
  // Rows are parted by \n except where one wrapped into the next; trailing blanks and blank last
  // rows are left out.
  std::string want;
};

TEST(Screen, VisibleText) {
  // In "wraps while scrolling", 17 characters need four rows of five; the first scrolls off the
  // three-row screen and the rest join as "bbbbbcccccdd". In the scroll region case only rows 2
  // and 3 move: c pushes out a, d pushes out b, and "top" and "bottom" stay.
  const Case cases[] = {
      {"lines", 5, 20, {"hello\r\nworld"}, "hello\nworld"},
      {"cursor jump leaves spaces", 5, 20, {"abc\x1b[1;10Hx"}, "abc      x"},
      {"blank rows and cells before text", 5, 20, {"\x1b[2;3Hx"}, "\n  x"},
      {"clear screen", 5, 20, {"junk\r\nmore\x1b[2J\x1b[Hnew"}, "new"},
      {"erase line", 5, 20, {"hello\r\x1b[Kbye"}, "bye"},
      {"overwrite", 5, 20, {"hello\rJ"}, "Jello"},
      {"trailing blank rows go", 5, 20, {"a\r\n\r\n\r\n"}, "a"},
      {"wrapped row joins the next", 3, 10, {"0123456789abc"}, "0123456789abc"},
      {"wrap split across chunks", 3, 10, {"0123456789", "abc"}, "0123456789abc"},
      {"a full row then a newline is no wrap", 3, 10, {"0123456789\r\nabc"}, "0123456789\nabc"},
      {"wraps while scrolling", 3, 5, {"aaaaabbbbbcccccdd"}, "bbbbbcccccdd"},
      {"scrolled wrap keeps the others apart", 3, 5, {"x\r\naaaaabb\r\nc\r\nd"}, "bb\nc\nd"},
      {"erasing the tail ends the wrap", 3, 5, {"aaaaabb", "\x1b[1;3H\x1b[K"}, "aa\nbb"},
      {"wide characters once", 3, 10, {"\xe6\x97\xa5\xe6\x9c\xac!"}, "\xe6\x97\xa5\xe6\x9c\xac!"},
      {"wide character wraps early", 3, 5, {"abcd\xe6\x97\xa5"}, "abcd\xe6\x97\xa5"},
      {"combining mark stays", 3, 10, {"e\xcc\x81!"}, "e\xcc\x81!"},
      {"utf-8 split across chunks", 3, 10, {"\xc3", "\xa9"}, "\xc3\xa9"},
      {"alternate screen shown", 5, 20, {"main\x1b[?1049h\x1b[Halt"}, "alt"},
      {"back from the alternate screen", 5, 20, {"main\x1b[?1049h\x1b[Halt", "\x1b[?1049l"}, "main"},
      {"title sequence prints nothing", 5, 20, {"\x1b]0;title\x07ok"}, "ok"},
      {"colours print nothing", 5, 20, {"\x1b[1;31mred\x1b[0m"}, "red"},
      {"sizes below two become two", 0, 1, {"abc"}, "abc"},
      {"insert characters", 3, 10, {"abcdef\r\x1b[2@"}, "  abcdef"},
      {"delete characters", 3, 10, {"abcdef\r\x1b[2P"}, "cdef"},
      {"insert a line", 4, 10, {"1\r\n2\r\n3\x1b[2;1H\x1b[L"}, "1\n\n2\n3"},
      {"delete a line", 4, 10, {"1\r\n2\r\n3\x1b[1;1H\x1b[M"}, "2\n3"},
      {"scroll region keeps the rows outside",
       4, 10, {"top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\r\nd\x1b[r\x1b[4;1Hbottom"}, "top\nc\nd\nbottom"},
      {"wrap inside a scroll region", 4, 5, {"top\x1b[2;3r\x1b[3;1Haaaaabb"}, "top\naaaaabb"},
  };
  for (const auto& c : cases) {
    Screen s(c.rows, c.cols);
    for (const auto& chunk : c.chunks) s.feed(chunk);
    EXPECT_EQ(s.text(), c.want) << c.name;
  }
}

TEST(Screen, ScrollsWithoutScrollBack) {
  Screen s(24, 80);
  for (int i = 1; i <= 30; ++i) s.feed(fmt::format("line{}\r\n", i));
  std::string want;
  // The last \r\n leaves the cursor on an empty row 31, so the 24 rows show 8 to 31: line8 to
  // line30 and a blank one.
  for (int i = 8; i <= 30; ++i) want += fmt::format("line{}\n", i);
  want.pop_back();
  EXPECT_EQ(s.text(), want);
}

TEST(Screen, Resize) {
  Screen s(5, 20);
  s.feed("1\r\n2\r\n3\r\n4\r\n5");
  // Shorter with the cursor on the last row: the top rows go.
  s.resize(3, 20);
  EXPECT_EQ(s.rows(), 3);
  EXPECT_EQ(s.text(), "3\n4\n5");
  // The cursor must still be on the last row after the resize, so this newline scrolls "3" away.
  s.feed("\r\n6");
  EXPECT_EQ(s.text(), "4\n5\n6");
  // Narrower cuts rows; sizes below two become two.
  s.resize(0, 0);
  EXPECT_EQ(s.rows(), 2);
  EXPECT_EQ(s.cols(), 2);
  s.resize(4, 30);
  // Clears what the cut to 2 x 2 left behind, so the text depends on the new width alone: 15
  // characters fit in 30 columns.
  s.feed("\x1b[H\x1b[2Jwide enough now");
  EXPECT_EQ(s.text(), "wide enough now");
}

TEST(Screen, MovesKeepText) {
  Screen a(3, 10);
  a.feed("kept");
  Screen b = std::move(a);
  // Lands right after "kept" only if the cursor moved along with the cells.
  b.feed("!");
  EXPECT_EQ(b.text(), "kept!");
}

TEST(Screen, SurvivesArbitraryOutput) {
  // Output is whatever a program prints: random bytes rich in escape
  // sequences, with resizes in between, must leave a screen whose text is
  // still valid UTF-8.
  std::mt19937 rng(7);
  // Pieces such as ";", "9" and "H" can complete a sequence that an earlier "\x1b[" began.
  const std::string fragments[] = {"\x1b[", "\x1b]", "\x1b[?1049h", "\x1b[?1049l", "\x1bP", "\x1b\\", "\a",
                                "\r\n", "\x1b[2J", "\x1b[L", "\x1b[M", "\x1b[5@", "\x1b[3P", "\x1b[1;3r",
                                "\xe6\x97\xa5", "e\xcc\x81", ";", "9", "H", "K", "m"};
  Screen s(10, 20);
  for (int round = 0; round < 200; ++round) {
    std::string chunk;
    for (int i = 0; i < 500; ++i) {
      // About one pick in three is a whole fragment; the others are single random bytes, which
      // break up sequences and characters.
      if (rng() % 3 == 0) chunk += fragments[rng() % std::size(fragments)];
      else chunk += static_cast<char>(rng() % 256);
    }
    s.feed(chunk);
    // Rows run from 0 to 39 and columns from 0 to 89, so sizes below two can come up as well.
    if (round % 20 == 0) s.resize(static_cast<uint16_t>(rng() % 40), static_cast<uint16_t>(rng() % 90));
    std::string text = s.text();
    // Text that the repair leaves unchanged was already valid.
    ASSERT_EQ(utf8_repair(text), text) << "round " << round;
  }
}

}  // namespace
}  // namespace zenta::pty
