// A repository's changed files and diff against the merge base of its base
// branch and HEAD: committed, staged and unstaged work, plus untracked files
// in the list. Natively through git, in WSL through the git helper.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/git/diff_text.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

// One repository of a task to compare.
struct TaskRepo {
  std::string dir;          // the sub-repository's folder name; empty for a single repository
  std::string folder;       // the repository's folder as the location sees it
  std::string base_branch;  // what the work is compared with
  bool operator==(const TaskRepo&) const = default;
};

// The changed files of the repository at `loc` against `base`. In WSL one
// "changes" request to the helper, which honours the token; natively git
// runs to its end whatever the token says.
Result<std::vector<FileChange>> repo_changes(const Location& loc, std::string_view base, const CancelTokenPtr& token);

// One diff text for all `repos` (natively one after another, in WSL in one
// helper batch), joined by join_repo_diffs. Only the location's kind and
// distribution are used; each entry names its own folder.
Result<std::string> repo_diff(const Location& loc, const std::vector<TaskRepo>& repos, const CancelTokenPtr& token);

// A helper's "changes" answer: numstat text and status text parsed, or the
// failure worded for `folder`.
Result<std::vector<FileChange>> changes_from_answer(const HelperOutcome& answer, std::string_view folder);
// Part `index` of an answer as UTF-8 (invalid sequences replaced), untrimmed;
// empty when there is no such part.
std::string answer_part_text(const std::vector<std::string>& parts, size_t index);

// Native route of repo_changes: check the folder, then `diff --numstat`
// against the merge base and `status --porcelain=v1 -uall`.
Result<std::vector<FileChange>> native_repo_changes(const Location& loc, std::string_view base);

// Native route of one repo_diff entry: the unified diff of the entry's
// folder against its merge base, with "a/<dir>/" and "b/<dir>/" prefixes.
// The text is passed on as git wrote it: trimming its end would drop a last
// blank context line and break the final hunk.
Result<std::string> native_repo_diff(const Location& loc, const TaskRepo& repo);

// Joins one result per repository: texts cut and appended, each ending in a
// line feed; failures become notes "\n… {dir}: {error}\n" after the joined
// (and cut again) text. When every repository failed, the first failure.
Result<std::string> join_repo_diffs(const std::vector<TaskRepo>& repos, std::vector<Result<std::string>> results);

}  // namespace zenta
