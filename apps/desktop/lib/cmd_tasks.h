// The task commands: creating, editing, starting, moving, renaming, waiting
// and deleting tasks, and the task-column event every card move sends.
// Each body locks the parts of App it needs one at a time, does its git and
// file work on copies with no lock held, and changes the state through
// change_state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "apps/desktop/app/state_change.h"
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
// The same, once the change is saved.
void emit_task_column(Change& change, const TaskColumnEvent& e);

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

}  // namespace zenta::app
