// The git commands of the page: a task's changed files, its diff and the
// diff of one new file; a project's branches, its current branch and the
// refresh of its git facts. Each copies what it needs out of the state under
// the lock, runs git without it, and locks again only to change and save.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/git/changes.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/state/state.h"

namespace zenta::app {

// The repositories a started task's changes and diff cover.
struct TaskRepoSet {
  enum Kind { none, one, subs } kind = none;
  Location single;              // kind one: the task folder (or the project folder)
  std::vector<TaskRepo> repos;  // kind subs
};
TaskRepoSet task_repo_set(const Project& project, const Task& task);
// The task's sub-repositories as TaskRepo entries (their task-folder paths).
std::vector<TaskRepo> task_repositories(const Project& project, const Task& task);

// Each of a started task, as the dispatcher found it; `queries` is the App's
// slot of its kind, where a query for another task cancels the one waiting.
// {"files": [...], "failed": text or null}.
Result<std::string> task_changes_blocking(QueryRegistry& queries, const Project& project, const Task& task);
// The diff text as a JSON string.
Result<std::string> task_diff_blocking(QueryRegistry& queries, const Project& project, const Task& task);
// The diff of one untracked file as a JSON string.
Result<std::string> task_new_file(const Project& project, const Task& task, std::string_view path,
                                  const std::optional<std::string>& repo);

Result<std::vector<std::string>> list_branches_blocking(const Project& project);
// Lines of `git branch --format` output: trimmed, without blanks and the
// "(HEAD detached ...)" line.
std::vector<std::string> branch_lines(std::string_view text);

// The scan of a plain folder's nested repositories: none when throttled
// (app.refresh_throttle), unlisted or unchanged; else the project as saved.
Result<std::optional<Project>> refresh_sub_repos(App& app, const Project& project,
                                                 RefreshThrottle::Clock::time_point now = RefreshThrottle::Clock::now());
// The new sub-repository list from a scan: known entries keep their base
// branch, new ones take the branch found, known ones the scan missed stay
// when `still_there` keeps them; sorted by lower-cased dir.
std::vector<SubRepo> merge_sub_repos(const std::vector<SubRepo>& known, const std::vector<FoundRepo>& found,
                                     const std::vector<std::string>& still_there);
// "C:/Work/App/" and "c:\work\app" name the same folder.
bool same_folder(std::string_view a, std::string_view b);

}  // namespace zenta::app
