/*
 * Saves a request as a draft, starts a draft as a real task, and takes a task's folders away
 * again. A start leaves the disk and git work to create_task_worktrees and then lays the draft's
 * identity over the task it returns. Removal handles one repository at a time through
 * remove_worktree. Undoing a creation runs that removal first and deletes branches after it,
 * because git refuses to delete a branch that a worktree still has checked out.
 */
#include "zenta-core/tasks/drafts.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/tasks/folders.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta {

Task new_draft_task(const Project& project, const NewTask& input) {
  Task t;
  t.id = new_uuid();
  t.project_id = project.id;
  std::string_view prompt = trim(input.prompt);
  std::optional<std::string> branch;
  if (input.branch && !trim(*input.branch).empty()) branch = std::string(trim(*input.branch));
  if (!prompt.empty())
    t.title = title_from_prompt(prompt);
  else if (branch)
    t.title = strip_branch_prefix(*branch);
  t.prompt = std::string(prompt);
  t.agent = input.agent;
  t.install_deps = input.install_deps;
  t.created_at = unix_now_secs();
  t.column_since = t.created_at;
  t.column = note_column_id(project.board.columns);
  // The branch is stored trimmed, and a blank one as no branch at all, so a start can tell "not
  // given" from a name.
  t.draft = Draft{branch, input.existing_branch, input.install_deps};
  t.own_session = true;
  return t;
}

Result<Task> start_draft_task(const AppState& state, const Project& project, const Task& draft,
                              const NewTask& input, bool english) {
  if (!draft.draft) return fail("essa tarefa já começou");
  auto made = create_task_worktrees(state, project, input, english, draft.title);
  if (!made) return made;
  Task t = std::move(made).value();
  t.id = draft.id;
  t.title = draft.title;
  t.prompt = draft.prompt;
  t.agent = draft.agent;
  t.created_at = draft.created_at;
  t.after = draft.after;
  // The time in the column restarts now, while created_at stays the draft's.
  t.column_since = unix_now_secs();
  t.pinned = false;
  t.draft.reset();
  return t;
}

Status remove_worktree(const Location& repo, std::string_view path) {
  if (git_worktree_remove(repo, path)) return {};
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  auto second = git_worktree_remove(repo, path);
  if (second) return {};
  if (folder_missing(location_with_path(repo, std::string(path))) ||
      second.error().find("is not a working tree") != std::string::npos) {
    (void)run_in_location(repo, "git", {"worktree", "prune"});
    return {};
  }
  return second;
}

Status remove_task_folders(const Project& project, const Task& task) {
  if (task.draft || task.in_project) return {};
  if (!task.repos.empty()) {
    std::optional<std::string> first_error;
    for (const RepoPlace& place : task_repo_places(project, task)) {
      if (folder_missing(place.project_place)) continue;
      auto r = remove_worktree(place.project_place, place.task_place.path);
      // One failure does not stop the loop, but the task directory is deleted only when no
      // repository failed, so files in a worktree that git would not remove are kept.
      if (!r && !first_error) first_error = place.dir + ": " + r.error();
    }
    if (first_error) return fail(*first_error);
    if (auto dir = path_parent(task.worktree)) remove_task_dir(project.location, *dir);
    return {};
  }
  if (project.git && task.worktree != project.location.path) {
    if (folder_missing(project.location)) return {};
    if (auto r = remove_worktree(project.location, task.worktree); !r) return r;
    // When both folders have the same name, the worktree's parent is taken for the task's own
    // directory. It goes only if nothing else is left in it.
    if (path_file_name(task.worktree) == path_file_name(project.location.path)) {
      if (auto dir = path_parent(task.worktree)) remove_dir_if_empty(project.location, *dir);
    }
  }
  return {};
}

void undo_task_creation(const Project& project, const Task& task, const NewTask& input) {
  (void)remove_task_folders(project, task);
  if (!created_new_branch(task, input)) return;
  std::vector<Location> repos;
  if (task.repos.empty())
    repos.push_back(project.location);
  else
    for (const SubRepo& r : task.repos) repos.push_back(project_sub_place(project, r.dir));
  for (const Location& repo : repos) (void)run_in_location(repo, "git", {"branch", "-D", task.branch});
}

Result<std::string> status_file_rel(const Location& location, std::string_view task_id) {
  // The id becomes part of a path, so the check must come before the join: an id such as "../x"
  // would lead out of the status folder.
  if (!is_uuid_v4(task_id)) return fail(fmt::format("id de tarefa inválido: {}", task_id));
  auto dir = data_dir(location);
  if (!dir) return std::move(dir).take_error();
  return join_path(dir->on_host, "status/" + std::string(task_id));
}

}  // namespace zenta
