// The two merges of a task's life: the base branch into the task's folder
// (the task catches up), and the task's branch into the project folder (the
// work is delivered). Both run git one program at a time in the folder
// named, refuse branch texts the ref guard rejects with its message, and
// leave no merge in progress behind when git stops on a conflict.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta {

enum class MergeOutcome : uint8_t {
  merged,    // also when there was nothing to merge
  conflict,  // git stopped on conflicts; the merge was aborted, the folder is as it was
  dirty,     // git refused to begin: local changes would be overwritten
};

// "merged", "conflict", "dirty": the page's words.
const char* merge_outcome_name(MergeOutcome m);

// Merges `base` into the task folder. A merge already stopped in the folder
// (MERGE_HEAD present, perhaps the agent's own) is refused before anything
// runs; a merge that fails for another reason gives git's error text.
Result<MergeOutcome> merge_base_into_task(const Location& task_folder, std::string_view base);

// Merges `branch` into `main` after checking that the task folder is on
// `branch` and clean and that `main` is on `base` and clean; gives git's
// output. A failed merge is aborted and reported with the base to bring in.
Result<std::string> merge_task_into_main(const Location& main, const Location& task_folder, std::string_view base,
                                         std::string_view branch);

// Whether `git status --porcelain` lists anything.
Result<bool> uncommitted_changes(const Location& folder);

}  // namespace zenta
