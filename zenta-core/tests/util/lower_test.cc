#include "zenta-core/util/lower.h"

#include <gtest/gtest.h>

namespace zenta {

TEST(LowerText, MapsBeyondAscii) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Beta", "beta"},
      {"ÁRVORE Ção", "árvore ção"},
      {"ΑΒΓ", "αβγ"},
      {"ДОМ", "дом"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // U+0130 grows to two code points
      {"already lower 123", "already lower 123"},
      {"bad\xFFZ", "bad\xFFz"},  // invalid bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(lower_text(c.in), c.out) << c.in;
}

}  // namespace zenta
