#include "zenta-core/usage/usage.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "tests/kit/kit.h"
#include "zenta-core/exec/paths.h"

namespace zenta {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

constexpr uint64_t kNow = 1'900'000'000;

std::string record(std::string_view five_hour, std::string_view seven_day) {
  return fmt::format(R"({{"model":{{"id":"x"}},"rate_limits":{{"five_hour":{},"seven_day":{}}}}})", five_hour,
                     seven_day);
}

TEST(UsageRecord, Windows) {
  const std::string later = std::to_string(kNow + 3600);
  struct Case {
    std::string name, text;
    std::optional<UsageWindow> session, week;
    bool none = false;
  } cases[] = {
      {"both valid", record(R"({"used_percentage":12.5,"resets_at":)" + later + "}",
                            R"({"used_percentage":40,"resets_at":)" + later + "}"),
       UsageWindow{12.5, kNow + 3600}, UsageWindow{40.0, kNow + 3600}},
      {"clamped above and below", record(R"({"used_percentage":104.5,"resets_at":)" + later + "}",
                                         R"({"used_percentage":-3,"resets_at":)" + later + "}"),
       UsageWindow{100.0, kNow + 3600}, UsageWindow{0.0, kNow + 3600}},
      {"session reset already", record(R"({"used_percentage":80,"resets_at":1})",
                                       R"({"used_percentage":37,"resets_at":)" + later + "}"),
       std::nullopt, UsageWindow{37.0, kNow + 3600}},
      {"reset exactly now is past", record(R"({"used_percentage":1,"resets_at":)" + std::to_string(kNow) + "}",
                                           R"({"used_percentage":2,"resets_at":)" + later + "}"),
       std::nullopt, UsageWindow{2.0, kNow + 3600}},
      {"fractional reset cut off", record(R"({"used_percentage":5,"resets_at":1900003600.9})", "null"),
       UsageWindow{5.0, kNow + 3600}, std::nullopt},
      {"reset beyond 64 bits saturates", record(R"({"used_percentage":5,"resets_at":1e30})", "null"),
       UsageWindow{5.0, UINT64_MAX}, std::nullopt},
      {"negative reset is past", record(R"({"used_percentage":5,"resets_at":-5})", "7"), {}, {}, true},
      {"text numbers do not count", record(R"({"used_percentage":"5","resets_at":)" + later + "}",
                                           R"({"used_percentage":5,"resets_at":")" + later + "\"}"),
       {}, {}, true},
      {"missing fields", record(R"({"resets_at":)" + later + "}", R"({"used_percentage":5})"), {}, {}, true},
      {"no rate limits", R"({"model":{"id":"x"}})", {}, {}, true},
      {"rate limits not an object", R"({"rate_limits":[1]})", {}, {}, true},
      {"root not an object", "[1,2]", {}, {}, true},
      {"not JSON", "{\"rate_limits\":", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_usage_record(c.text, kNow);
    if (c.none) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->session, c.session);
    EXPECT_EQ(r->week, c.week);
  }
}

TEST(UsageRecord, ReplyJson) {
  EXPECT_EQ(usage_report_json(std::nullopt), "null");
  UsageReport r{UsageWindow{37, 1900003600}, std::nullopt, 1899999000};
  EXPECT_EQ(usage_report_json(r),
            R"({"session":{"used":37.0,"resets_at":1900003600},"week":null,"updated":1899999000})");
  r.week = UsageWindow{12.5, 7};
  EXPECT_EQ(usage_report_json(r), R"({"session":{"used":37.0,"resets_at":1900003600},)"
                                  R"("week":{"used":12.5,"resets_at":7},"updated":1899999000})");
}

TEST(UsageLocations, OneDataFolderPerEnvironment) {
  auto project = [](Location loc) {
    Project p;
    p.location = std::move(loc);
    return p;
  };
  std::vector<Project> projects = {
      project(Location::windows("C:\\work\\a")), project(Location::wsl("Ubuntu", "/home/u/a")),
      project(Location::local("/srv/b")),        project(Location::wsl("Ubuntu", "/home/u/c")),
      project(Location::wsl("Debian", "/d")),    project(Location::local("/srv/e")),
  };
  std::vector<Location> want = {Location::wsl("Ubuntu", "/home/u/a"), Location::local("/srv/b"),
                                Location::wsl("Debian", "/d")};
  EXPECT_EQ(usage_locations(projects), want);
  EXPECT_EQ(location_key(Location::wsl("Ubuntu", "/x")), "wsl:Ubuntu");
  EXPECT_EQ(location_key(Location::local("/x")), "local");
  EXPECT_EQ(location_key(Location::windows("C:\\")), "windows");
}

void set_mtime(const fs::path& p, time_t secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(UsageFiles, NewestReadableFileWins) {
  TempDir tmp;
  const std::string later = std::to_string(kNow + 60);
  auto usage = [&](int pct) {
    return record(fmt::format(R"({{"used_percentage":{},"resets_at":{}}})", pct, later), "null");
  };
  fs::path a = tmp / "a/usage/claude.json", b = tmp / "b/usage/claude.json", c = tmp / "c/usage/claude.json";
  write_file(a, usage(10));
  write_file(b, usage(20));
  write_file(c, "\xff\xfe not text");
  set_mtime(a, 1000);
  set_mtime(b, 2000);
  set_mtime(c, 3000);
  std::vector<std::string> paths = {(tmp / "missing/usage/claude.json").string(), a.string(), b.string(),
                                    c.string()};

  // The newest file that reads as text; the one that does not is passed over.
  auto r = read_usage_files(paths, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->session->used, 20.0);
  EXPECT_EQ(r->updated, 2000u);

  // At equal times the first found stays.
  set_mtime(b, 1000);
  r = read_usage_files(paths, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->session->used, 10.0);
  EXPECT_EQ(r->updated, 1000u);

  // The newest file decides even when it holds nothing valid any more.
  write_file(b, record(R"({"used_percentage":5,"resets_at":1})", "null"));
  set_mtime(b, 2000);
  EXPECT_FALSE(read_usage_files(paths, kNow));
  EXPECT_FALSE(read_usage_files({}, kNow));
}

}  // namespace
}  // namespace zenta
