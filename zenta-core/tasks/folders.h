// Task folders: turning a request for a new task into a started Task with
// its branch and folder (a worktree under the tasks root, one worktree per
// sub-repository, or the project folder itself), the copies an agent needs
// that git does not carry, and the undoing of whatever a failed creation left.
// Nothing here takes a lock or touches AppState: callers pass copies and
// store the result themselves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// One repository of a started task of a project of sub-repositories.
struct RepoPlace {
  std::string dir;        // relative to the project folder
  Location task_place;    // the sub-repository's folder inside the task folder
  Location project_place; // the same sub-repository inside the project folder
  std::string base_branch;
};

inline constexpr uint16_t kFirstTaskPort = 3100;
inline constexpr uint16_t kLastTaskPort = 3999;

// The lowest port from 3100 that no task (other than `except_id`) holds;
// 3999 when all of them are held. Port 0 is nobody's.
uint16_t free_task_port(const std::vector<Task>& tasks, std::string_view except_id = {});
// Whether a task other than `self_id` holds `port` (never for 0).
bool port_taken(const std::vector<Task>& tasks, uint16_t port, std::string_view self_id);

// The first column with the working rule, else the first column, else "".
std::string working_column_id(const std::vector<Column>& columns);
// The first column with the note rule, else the first column, else "".
std::string note_column_id(const std::vector<Column>& columns);

// The project's location with the path of `dir` inside the project folder.
Location project_sub_place(const Project& project, std::string_view dir);

std::vector<RepoPlace> task_repo_places(const Project& project, const Task& task);
std::vector<SubRepo> repo_places_to_sub_repos(const std::vector<SubRepo>& repos);

// Copies from the source location's folder into `target` (a path in the same
// location) the regular files whose names begin with ".env", or the regular
// top-level files below 1 MiB. A name the target already has, even as a
// dangling link, is left alone. Errors are ignored.
void copy_env_files(const Location& source, std::string_view target);
void copy_small_top_files(const Location& source, std::string_view target);

// Deletes a task directory with everything in it, but only a path two levels
// below a folder named "zenta" or "zenta-tasks". Errors are ignored.
void remove_task_dir(const Location& location, std::string_view task_dir);

// Removes a folder only when it is empty. Errors are ignored.
void remove_dir_if_empty(const Location& location, std::string_view path);

// remove_task_dir of the task directory, then in each repository a worktree
// prune and the deletion of `branch`. Errors are ignored.
void delete_branch_and_prune(const Location& location, std::string_view task_dir, std::string_view branch,
                             const std::vector<Location>& repos);

// The registered worktrees of a repository (its own folder among them), by
// path as git prints it, with their branch ("" for a detached one); none
// when git cannot list them.
std::map<std::string, std::string> registered_worktrees(const Location& repo);

// Refuses, with "nome de branch inválido: {}", a branch name git would not
// create (git check-ref-format --branch) or one that git could read as an
// option.
Status check_branch_name(std::string_view branch);

// Names the task, creates its branch and folder and fills the record. `state`
// is read for other projects' names and every task's folder and port. The
// optional title is a draft's, kept over the prompt's. A task without a
// title or branch is named in English when `english` (the page's language).
Result<Task> create_task_worktrees(const AppState& state, const Project& project, const NewTask& input,
                                   bool english, const std::optional<std::string>& title = std::nullopt);

// Whether creating `task` from `input` made a new branch (which then belongs
// to the task and goes when its creation is undone).
bool created_new_branch(const Task& task, const NewTask& input);

}  // namespace zenta
