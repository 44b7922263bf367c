// How far branches and their base have moved apart: for each branch the
// commits it has that the base lacks (ahead) and the base's commits it lacks
// (behind). One repository folder costs one `sh` locally, one git per branch
// in a windows folder, and all of a WSL project's folders go to the git
// helper in one batch.
//
// Nothing here fails: a folder, branch or answer that cannot be counted is
// simply missing from the counts. Branch and base texts pass the ref guard
// first; a refused one is left out rather than put on a command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zenta-core/state/location.h"

namespace zenta {

// One repository to count in.
struct BehindQuery {
  std::string base;
  std::vector<std::string> branches;  // may name a branch twice
  Location place;
};

struct AheadBehind {
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool operator==(const AheadBehind&) const = default;
};

// Branch name to its counts; a branch git could not compare is absent.
using BranchCounts = std::unordered_map<std::string, AheadBehind>;

// The shell loop of a local folder: $1 is the base, the rest the branches;
// one "<ahead>\t<behind>\t<branch>" line per branch git can compare. It
// always exits 0.
inline constexpr std::string_view kBehindScript =
    "base=$1; shift; for b in \"$@\"; do n=$(git rev-list --left-right --count \"$b...$base\" 2>/dev/null) && "
    "printf '%s\\t%s\\n' \"$n\" \"$b\"; done; true";

// One map per query, in the queries' order. The first query's place decides
// the route: a wsl place sends every query to that distribution's helper.
std::vector<BranchCounts> behind_counts(const std::vector<BehindQuery>& queries);

// Lines of "<counts>\t<branch>" (the script's output and the helper's
// answer): the text after the last tab is the branch, the text before it a
// pair; lines without a tab or without a readable pair are skipped, and a
// later line for a branch replaces an earlier one.
BranchCounts parse_count_lines(std::string_view text);

// The first two white-space separated words as unsigned 32-bit decimals
// (each an optional "+" and digits); words after them are ignored.
std::optional<std::pair<uint32_t, uint32_t>> parse_count_pair(std::string_view text);

}  // namespace zenta
