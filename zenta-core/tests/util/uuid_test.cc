#include "zenta-core/util/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace zenta {
namespace {

TEST(Uuid, VersionFourTextAndUnique) {
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; i++) {
    std::string id = new_uuid();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
    ASSERT_TRUE(is_uuid_v4(id)) << id;
  }
}

TEST(Uuid, OnlyItsOwnTextPassesAsAnId) {
  for (std::string_view bad : {"", "../../../x", "lead", "0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d5e6",
                               "0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d5e6f0", "0C9F6A51-2B1E-4D3A-9F00-1A2B3C4D5E6F",
                               "0c9f6a51-2b1e-3d3a-9f00-1a2b3c4d5e6f", "0c9f6a51-2b1e-4d3a-7f00-1a2b3c4d5e6f",
                               "0c9f6a51x2b1e-4d3a-9f00-1a2b3c4d5e6f", "0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d/e6f",
                               "0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d5e6\n"})
    EXPECT_FALSE(is_uuid_v4(bad)) << bad;
  EXPECT_TRUE(is_uuid_v4("0c9f6a51-2b1e-4d3a-9f00-1a2b3c4d5e6f"));
  EXPECT_TRUE(is_uuid_v4("0c9f6a51-2b1e-4d3a-bf00-1a2b3c4d5e6f"));
}

TEST(RandomBytes, FillsExactlyTheBuffer) {
  unsigned char a[40] = {}, b[40] = {};
  random_bytes(a + 4, 32);
  random_bytes(b + 4, 32);
  for (int i : {0, 1, 2, 3, 36, 37, 38, 39}) EXPECT_EQ(a[i], 0) << i;
  EXPECT_NE(std::string(reinterpret_cast<char*>(a + 4), 32), std::string(reinterpret_cast<char*>(b + 4), 32));
}

}  // namespace
}  // namespace zenta
