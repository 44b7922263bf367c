// A started task and its base: bringing the base in (every sub-repository's
// own base for a task with several), the notice that asks the task's agent
// to do that itself, and merging the task's work into the project folder.
//
// Callers pass copies of the project and of a started task (the command
// bodies get them from find_started_task) and run these without any lock:
// they start git one program at a time and wait for it. Nothing here
// touches AppState, saves or sends anything.
#pragma once

#include <string>

#include "zenta-core/git/merge.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// Whether the task's git work lies in sub-repositories (its own, or the
// project folder's when it works there in a folder without a repository).
bool works_in_sub_repos(const Project& project, const Task& task);

// Merges the base into the task folder, or each sub-repository's base into
// its folder. A conflict or refusal in one sub-repository does not stop the
// others; the answer is conflict if any conflicted, else dirty if any
// refused. An error names the sub-repositories already merged.
Result<MergeOutcome> bring_base_into_task(const Project& project, const Task& task);

// The notice that asks the task's agent to merge its base itself; refused
// for a shell task, which has no agent to ask.
Result<std::string> ask_sync_notice(const Project& project, const Task& task);

// Merges the task's branch into the project folder: git's own output for
// one repository; for sub-repositories, the dirs of those that held the
// task's commits or changes, one per line. Every selected sub-repository is
// checked before the first merge; an error names the ones merged before it.
Result<std::string> merge_task_into_project(const Project& project, const Task& task);

}  // namespace zenta
