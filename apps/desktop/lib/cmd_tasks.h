// The task commands: creating, editing, starting, moving, renaming, waiting
// and deleting tasks, and the task-column event every card move sends.
// Each body locks the parts of App it needs one at a time, does its git and
// file work on copies with no lock held, and saves the state before it lets
// the state lock go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// The payload of "task-column".
struct TaskColumnEvent {
  std::string task_id;
  std::string column;
  uint64_t column_since = 0;
  bool pinned = false;
};

TaskColumnEvent task_column_payload(const Task& task);
// {"task_id":…,"column":…,"column_since":N,"pinned":b}, compact.
std::string task_column_json(const TaskColumnEvent& e);
// Sends "task-column" to the page; callers hold no lock.
void emit_task_column(App& app, const TaskColumnEvent& e);

// Copies of a task and its project taken under the state lock:
// "tarefa não encontrada", "projeto não encontrado", and for the started
// form "tarefa ainda não começou". Every command that works in a started
// task's folder looks it up with find_started_task.
Result<std::pair<Project, Task>> find_task(App& app, std::string_view task_id);
Result<std::pair<Project, Task>> find_started_task(App& app, std::string_view task_id);

// The bodies, each replying with the compact JSON of its result.
Result<std::string> create_task(App& app, const NewTask& input);
Result<std::string> task_update_draft(App& app, std::string_view task_id, std::string_view title,
                                      std::string_view prompt, Agent agent);
Result<std::string> task_start(App& app, std::string_view task_id, const std::optional<std::string>& branch,
                               bool existing_branch, bool install_deps, std::optional<bool> in_project);
Result<std::string> task_move(App& app, std::string_view task_id, std::string_view column_id);
Result<std::string> task_rename(App& app, std::string_view task_id, std::string_view title);
Result<std::string> task_stop_waiting(App& app, std::string_view task_id);
Result<std::string> delete_task(App& app, std::string_view task_id);

// A title as task_rename stores it: words split at Unicode white space,
// joined by single blanks, at most 120 characters.
std::string normalise_title(std::string_view title);

Result<std::string> cmd_create_task(Env& env);
Result<std::string> cmd_task_update_draft(Env& env);
Result<std::string> cmd_task_start(Env& env);
Result<std::string> cmd_task_move(Env& env);
Result<std::string> cmd_task_rename(Env& env);
Result<std::string> cmd_task_stop_waiting(Env& env);
Result<std::string> cmd_delete_task(Env& env);

}  // namespace zenta::app
