/*
 * Counts how far branches have diverged from their base, one result map per query at the query's
 * own position. The first query's place picks the route: a wsl place goes to helper_counts,
 * anything else runs native_counts query by query. Both routes filter names through
 * guarded_branches before building a command line. Shell output and helper answers are read by
 * parse_count_lines, the windows loop by parse_count_pair, and whatever cannot be read just leaves
 * its branch out of the map.
 */
#include "zenta-core/git/behind.h"

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/changes.h"
#include "zenta-core/git/diff_text.h"
#include "zenta-core/git/refs.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/util/text.h"

namespace zenta {

// An edit that changes the script's length stops the build here until this number is updated with
// it.
static_assert(kBehindScript.size() == 140);

namespace {

// The branches git may see. A branch "--output=/x" would turn the loop's
// "$b...$base" into an option that makes rev-list write the file "/x...main".
std::vector<std::string> guarded_branches(const BehindQuery& q) {
  std::vector<std::string> out;
  // The base is part of every range, so a refused base empties the whole list; both callers take
  // an empty list as nothing to count.
  if (!ref_text_ok(q.base)) return out;
  for (const std::string& b : q.branches)
    if (ref_text_ok(b)) out.push_back(b);
  return out;
}

std::vector<BranchCounts> helper_counts(const std::vector<BehindQuery>& queries) {
  std::vector<BranchCounts> out(queries.size());
  std::vector<HelperRequest> requests;
  // sent[k] is the query that requests[k] came from. If the second of three queries has no usable
  // branch, sent is {0, 2} and answers[1] belongs to out[2].
  std::vector<size_t> sent;
  for (size_t i = 0; i < queries.size(); i++) {
    std::vector<std::string> branches = guarded_branches(queries[i]);
    if (branches.empty()) continue;
    std::vector<std::string> args{queries[i].place.path, queries[i].base};
    args.insert(args.end(), branches.begin(), branches.end());
    requests.push_back(HelperRequest{HelperVerb::behind, std::move(args)});
    sent.push_back(i);
  }
  if (requests.empty()) return out;
  auto answers = helper_batch(*git_helper_for(queries.front().place.distro), requests, new_cancel_token());
  for (size_t k = 0; k < sent.size(); k++)
    if (const auto* parts = std::get_if<std::vector<std::string>>(&answers[k]))
      out[sent[k]] = parse_count_lines(trim_end(answer_part_text(*parts, 0)));
  return out;
}

BranchCounts native_counts(const BehindQuery& q) {
  BranchCounts counts;
  std::vector<std::string> branches = guarded_branches(q);
  if (branches.empty() || !folder_reachable(q.place)) return counts;
  if (q.place.kind == LocationKind::windows) {
    for (const std::string& b : branches) {
      // The branch stands left of the dots, so the first number is the ahead count: "3\t1" means
      // three commits only on the branch and one only on the base.
      auto out = run_in_location(q.place, "git", {"rev-list", "--left-right", "--count", b + "..." + q.base});
      if (!out) continue;
      if (auto pair = parse_count_pair(*out)) counts[b] = AheadBehind{pair->first, pair->second};
    }
    return counts;
  }
  // The word after an `sh -c` script becomes $0. "zenta" fills that slot so that the base arrives
  // as $1; without it the first branch would be taken for the base.
  std::vector<std::string> args{"-c", std::string(kBehindScript), "zenta", q.base};
  args.insert(args.end(), branches.begin(), branches.end());
  auto out = run_in_location(q.place, "sh", args);
  if (out) counts = parse_count_lines(*out);
  return counts;
}

}  // namespace

std::vector<BranchCounts> behind_counts(const std::vector<BehindQuery>& queries) {
  if (queries.empty()) return {};
  if (queries.front().place.kind == LocationKind::wsl) return helper_counts(queries);
  std::vector<BranchCounts> out;
  out.reserve(queries.size());
  for (const BehindQuery& q : queries) out.push_back(native_counts(q));
  return out;
}

BranchCounts parse_count_lines(std::string_view text) {
  BranchCounts counts;
  for (std::string_view line : split_git_lines(text)) {
    // In "3\t1\tfix" the counts hold a tab of their own, so the split is at the last one. Git
    // allows no control characters in ref names, so a branch cannot contain a tab.
    size_t tab = line.rfind('\t');
    if (tab == std::string_view::npos) continue;
    if (auto pair = parse_count_pair(line.substr(0, tab)))
      counts[std::string(line.substr(tab + 1))] = AheadBehind{pair->first, pair->second};
  }
  return counts;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_count_pair(std::string_view text) {
  std::vector<std::string_view> words = split_blanks(text);
  if (words.size() < 2) return std::nullopt;
  auto a = parse_u32(words[0]);
  auto b = parse_u32(words[1]);
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace zenta
