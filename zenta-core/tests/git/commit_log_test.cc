/*
 * Splits raw log text into commits, where \x1e ends a record and the first \x1f parts subject from
 * body.
 */
#include "zenta-core/git/commit_log.h"

#include <gtest/gtest.h>

namespace zenta {
namespace {

TEST(CommitLog, Split) {
  struct Case {
    std::string log;
    std::vector<CommitText> want;
  } cases[] = {
      {"", {}},
      {"Fix x\x1f" "Details\n\x1e\n", {{"Fix x", "Details"}}},
      {"first\x1f\x1e\nsecond\x1f\x1e\n", {{"first", ""}, {"second", ""}}},
      {"\x1f" "body only\x1e", {{"", "body only"}}},
      {"s\x1f" "line 1\nline 2\n\n\x1e", {{"s", "line 1\nline 2"}}},
      {"\r\n  a \x1f b \r\n\x1e", {{"a", "b"}}},
      {"no separator\x1e" "a\x1f" "b\x1f" "c\x1e", {{"a", "b\x1f" "c"}}},
  };
  // Both parts are trimmed, and a record without \x1f is dropped.
  for (const Case& c : cases) EXPECT_EQ(split_commit_log(c.log), c.want) << c.log;
}

}  // namespace
}  // namespace zenta
