#include "zenta-core/util/address.h"

#include <gtest/gtest.h>

namespace zenta {
namespace {

TEST(Address, OnlyPlainHttpOnTheLoopbackHost) {
  for (const char* yes : {"http://127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1:8080",
                          "http://127.0.0.1:8080/updates/latest.json", "http://127.0.0.1/x?y"})
    EXPECT_TRUE(loopback_http_address(yes)) << yes;
  for (const char* no : {"https://127.0.0.1/", "http://127.0.0.10/", "http://127.0.0.1.example.org/",
                         "http://127.0.0.1:8080@example.org/", "http://127.0.0.1:/", "http://127.0.0.1:1234567/",
                         "http://localhost:80/", "HTTP://127.0.0.1/", "", "http://127.0.0.1#x"})
    EXPECT_FALSE(loopback_http_address(no)) << no;
}

}  // namespace
}  // namespace zenta
