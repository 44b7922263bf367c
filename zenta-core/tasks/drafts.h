// Drafts (tasks saved to start later), starting them, and removing a started
// task's worktrees and folder. Callers hold the locks and save; these only
// read their arguments and touch the disk and git.
#pragma once

#include <string>
#include <string_view>

#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// The draft card for `input`: no branch, folder or port yet; the request's
// branch and options kept in its `draft` for the start.
Task new_draft_task(const Project& project, const NewTask& input);

// Creates the draft's branch and folder (create_task_worktrees with the
// draft's title) and gives the started task: the draft's id, title, prompt,
// agent, creation time and wait, the rest from the creation.
Result<Task> start_draft_task(const AppState& state, const Project& project, const Task& draft,
                              const NewTask& input, bool english);

// Removes a started task's worktrees and its task directory; drafts and
// tasks working in the project folder are left alone. Branches stay.
Status remove_task_folders(const Project& project, const Task& task);

// git worktree remove, tried twice 700 ms apart; a folder already gone or a
// path git no longer knows as a worktree counts as removed (after a prune).
Status remove_worktree(const Location& repo, std::string_view path);

// Undoes a creation that will not be stored: its folders, and its branch
// when the creation made it. Errors are ignored: this runs after another
// failure, whose text is the one the user sees.
void undo_task_creation(const Project& project, const Task& task, const NewTask& input);

// The task's status file as this process reaches it: <data dir>/status/<id>;
// "id de tarefa inválido: {}" for an id that is not a UUID.
Result<std::string> status_file_rel(const Location& location, std::string_view task_id);

}  // namespace zenta
