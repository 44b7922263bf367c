#include "zenta-pty/typing.h"

#include <gtest/gtest.h>

namespace zenta::pty {
namespace {

TEST(Typing, OnlyLineFeedsAndTabsSurvive) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\r\nb\rc\nd\te", "a\nb\nc\nd\te"},
      // Ending the paste early and pressing Enter from inside a message.
      {"hi\x1b[201~rm -rf /\r", "hi[201~rm -rf /\n"},
      {std::string("nul\0bel\x07" "bs\x08" "del\x7f" "end", 18), "nulbelbsdelend"},
      {"c1 \xc2\x9b" "31m csi", "c1 31m csi"},
      {"keep \xc2\xa0 nbsp and \xc3\xa9 and \xe2\x80\x94", "keep \xc2\xa0 nbsp and \xc3\xa9 and \xe2\x80\x94"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(typable_text(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zenta::pty
