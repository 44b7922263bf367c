// The small git operations on one repository folder. Each starts git (or a
// short sh script), waits for it and turns the answer into a value or an
// error text; none holds a lock, keeps state or retries. In a wsl location
// the frequent queries go to the distribution's git helper, the rest through
// wsl.exe.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenta-core/state/location.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/result.h"

namespace zenta {

enum class AncestorAnswer : uint8_t { yes, no, unknown };  // unknown: the WSL helper failed

struct RepoInfo {
  std::string top_level;    // as git prints it; "\" separators for a windows location
  std::string base_branch;  // the branch new work starts from; "HEAD" when none was found
  bool operator==(const RepoInfo&) const = default;
};

// A repository one level below a folder, with its current branch.
struct FoundRepo {
  std::string dir;
  std::string branch;
  bool operator==(const FoundRepo&) const = default;
};

// The repository has at least one commit.
bool has_commit(const Location& loc);
// `rev-parse --abbrev-ref HEAD` as git (or the helper) answered it.
Result<std::string> current_branch_of(const Location& loc);
// The checked-out branch, trimmed; a detached HEAD or an empty answer is
// refused with the message that asks for a checkout.
Result<std::string> require_current_branch(const Location& loc);
// The top-level folder and the branch to base work on (the current branch,
// or on a detached HEAD origin's HEAD, then main, then master).
Result<RepoInfo> git_repo_info(const Location& loc);
// git init, add everything, a first commit.
Status git_init_repo(const Location& loc);
bool branch_exists(const Location& loc, std::string_view branch);
// The commit a ref names, or none.
std::optional<std::string> resolve_commit(const Location& loc, std::string_view ref);
AncestorAnswer is_ancestor(const Location& loc, std::string_view ancestor, std::string_view descendant);
// The merge base of `base` and HEAD, or `base` itself when there is none.
std::string merge_base_or(const Location& loc, std::string_view base);
Status git_worktree_add(const Location& loc, std::string_view branch, std::string_view path,
                        std::string_view start);
// Removes a worktree (messages in English: callers match "is not a working
// tree"), then prunes; only the removal's failure is reported.
Status git_worktree_remove(const Location& loc, std::string_view path);
// The repositories one level below the folder, sorted by lower-cased name,
// without hidden folders, node_modules and detached ones; none when the
// folder cannot be listed.
std::optional<std::vector<FoundRepo>> list_sub_repos(const Location& loc);
// Those of `names` whose folder below the location still holds a .git entry.
std::vector<std::string> existing_sub_repos(const Location& loc, const std::vector<std::string>& names);
// Commits in HEAD that `base` lacks.
Result<uint32_t> count_commits_since(const Location& loc, std::string_view base);
// A task folder must still be on its own branch (a folder git cannot read passes).
Status check_task_branch(const Location& loc, std::string_view branch);
// How long a push may take: a host that never answers, or a credential or
// host-key question nobody sees, must not hold the command (and the page's
// busy button) for ever.
inline constexpr std::chrono::seconds kPushLimit{300};
// Pushes the task branch to origin after checking the folder and its branch.
// Git asks nothing on a terminal (GIT_TERMINAL_PROMPT=0); a push still
// running after `limit` is killed with its whole tree: "{label} did not
// answer in time".
Status git_push(const Location& loc, std::string_view branch,
                std::chrono::milliseconds limit = kPushLimit);

// Lines of "<dir>\t<branch>" (the listing script's and the helper's form)
// into found repositories, filtered and sorted as list_sub_repos gives them.
std::vector<FoundRepo> parse_sub_repo_lines(std::string_view text);
// Drops hidden, empty-branch and detached entries, then sorts stably by
// lower-cased dir.
void finish_sub_repos(std::vector<FoundRepo>& repos);

// Sub-repositories (anything with a `dir`) in the order the page lists them:
// by lower-cased dir, stable among dirs that differ only in case.
template <class Repo>
void sort_by_dir(std::vector<Repo>& repos) {
  std::vector<std::pair<std::string, Repo>> keyed;
  keyed.reserve(repos.size());
  for (Repo& r : repos) keyed.emplace_back(lower_text(r.dir), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  repos.clear();
  for (auto& [k, r] : keyed) repos.push_back(std::move(r));
}

}  // namespace zenta
