/*
 * Checks how far branches are ahead of and behind a base: first the parsing of the count text,
 * then counting in a real repository, then the same questions sent to a fake WSL helper. A pair
 * holds the branch's own commits first and the base commits it lacks second, so {2, 5} is two
 * ahead and five behind. Answers stand in the order of the queries, and what cannot be counted is
 * left out instead of failing the batch.
 */
#include "zenta-core/git/behind.h"

#include <gtest/gtest.h>

#include "zenta-core/tests/git/fake_helper.h"
#include "zenta-core/tests/git/sandbox.h"

namespace zenta {
namespace {

using gittest::make_repo;
using gittest::sh_in;
using testkit::TempDir;
namespace fs = std::filesystem;

// The name is what follows the last tab and the counts are read from the text before it. "7\tlone"
// has only one count, so the line is skipped.
TEST(CountLines, ReadsTheLoopsLines) {
  struct Case {
    const char* text;
    BranchCounts want;
  } cases[] = {
      {"2\t5\tmain\nx\t5\tfeature\nno tab here\n", {{"main", {2, 5}}}},
      {"+2 5 extra\tfix", {{"fix", {2, 5}}}},
      {"1\t3\t\n", {{"", {1, 3}}}},  // a line ending in a tab names the empty branch
      {"1\t2\tb\r\n4\t0\tb\n", {{"b", {4, 0}}}},  // the later line wins; \r\n ends a line
      {"7\tlone\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count_lines(c.text), c.want) << c.text;
}

// Words are parted by any blank, the no-break space included, and those after the second are
// ignored. A leading plus is allowed; 4294967295 is the largest value that fits.
TEST(CountPair, TwoUnsignedWords) {
  using Pair = std::optional<std::pair<uint32_t, uint32_t>>;
  struct Case {
    const char* text;
    Pair want;
  } cases[] = {
      {"2\t5", std::pair{2u, 5u}},
      {"  +2 \u00a0 5  trailing words ", std::pair{2u, 5u}},
      {"4294967295 0", std::pair{4294967295u, 0u}},
      {"4294967296 0", std::nullopt},  // overflow
      {"+ 5", std::nullopt},           // a sign alone
      {"-1 5", std::nullopt},
      {"2x 5", std::nullopt},
      {"2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count_pair(c.text), c.want) << c.text;
}

// main has five commits the branches lack; "two" has two of its own,
// "zero" none.
class Counts : public ::testing::Test {
 protected:
  TempDir t;
  fs::path repo = t / "repo";
  void SetUp() override {
    make_repo(repo);
    // The order makes the numbers: zero and two leave main before m1 to m5 exist, and only two
    // gets commits of its own. Empty commits are enough, since only commits are counted.
    sh_in(repo, "git branch zero && git checkout -q -b two && git commit -q --allow-empty -m a && "
                "git commit -q --allow-empty -m b && git checkout -q main && "
                "for i in 1 2 3 4 5; do git commit -q --allow-empty -m m$i; done");
  }
};

TEST_F(Counts, EveryNativeRouteCountsTheSame) {
  std::string trap = (t / "x").string();
  // The repeated "two" gives one entry, the unknown "nope" none, and the last name would be an
  // option to git.
  std::vector<std::string> branches{"zero", "two", "two", "main", "nope", "--output=" + trap};
  for (Location place : {Location::local(repo.string()), Location::windows(repo.string())}) {
    SCOPED_TRACE(location_kind_name(place.kind));
    auto counts = behind_counts({BehindQuery{"main", branches, place}});
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], (BranchCounts{{"zero", {0, 5}}, {"two", {2, 5}}, {"main", {0, 0}}}));
    // The refused branch never reached git: rev-list would have written "x...main".
    EXPECT_FALSE(fs::exists(t / "x...main"));
  }
}

TEST_F(Counts, WhatCannotBeCountedIsLeftOut) {
  auto counts = behind_counts({
      BehindQuery{"main", {}, Location::local(repo.string())},
      BehindQuery{"main", {"two"}, Location::local((t / "gone").string())},
      BehindQuery{"--output=" + (t / "y").string(), {"two"}, Location::local(repo.string())},
      BehindQuery{"nope", {"two"}, Location::local(repo.string())},
      BehindQuery{"main", {"two"}, Location::local(repo.string())},
  });
  ASSERT_EQ(counts.size(), 5u);
  // In order: no branches, a missing folder, a refused base and an unknown base. Each keeps its
  // empty place, so the fifth answer still belongs to the fifth query.
  for (size_t i = 0; i < 4; i++) EXPECT_TRUE(counts[i].empty()) << i;
  EXPECT_EQ(counts[4], (BranchCounts{{"two", {2, 5}}}));
  EXPECT_TRUE(behind_counts({}).empty());
}

// A WSL project's folders all go to its helper in one batch.
TEST(WslCounts, OneBatchToTheHelper) {
  TempDir dir;
  std::string log = (dir / "helper.log").string();
  gittest::TestHelpers helpers;
  helpers.use_fake("Fake-Counts", log);
  auto at = [](std::string path) { return Location::wsl("Fake-Counts", std::move(path)); };
  auto counts = behind_counts({
      BehindQuery{"main", {"a", "-x", "b"}, at("/counts/api")},
      BehindQuery{"main", {"c"}, at("/fail/git")},
      BehindQuery{"-main", {"d"}, at("/counts/web")},
      BehindQuery{"dev", {"e"}, at("/counts/web")},
  });
  ASSERT_EQ(counts.size(), 4u);
  // "-x" is dropped from the request while its neighbours are still counted.
  EXPECT_EQ(counts[0], (BranchCounts{{"a", {2, 5}}, {"b", {2, 5}}}));
  EXPECT_TRUE(counts[1].empty());  // a failed answer
  EXPECT_TRUE(counts[2].empty());  // a refused base is never sent
  EXPECT_EQ(counts[3], (BranchCounts{{"e", {2, 5}}}));
  // A single "start" shows that one helper served the whole batch. The refused query takes no
  // number, so the last one is sent as 3.
  EXPECT_EQ(testkit::read_file(log),
            "start\ndo 1 behind /counts/api main a b\ndo 2 behind /fail/git main c\ndo 3 behind /counts/web dev e\n");
}

}  // namespace
}  // namespace zenta
