// Keeping tasks in step with their base, and delivering them: a project's
// base status (with the waits it ends), bringing the base into a task,
// asking the task's agent to do that itself, and merging the task into the
// project folder. Git runs with no lock held; the state is locked only to
// copy what is needed and, for base_status, to clear the waits that ended.
#include <string>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/commands.h"
#include "zenta-core/tasks/base_status.h"
#include "zenta-core/tasks/sync.h"

namespace zenta::app {

namespace {

Result<std::string> base_status(App& app, const std::string& project_id) {
  auto found = project_and_tasks(*app.state.lock(), project_id);
  if (!found) return std::move(found).take_error();
  const auto& [project, tasks] = *found;

  BaseCheck check = check_base_status(project, tasks);
  for (const MergeNotice& n : check.notices) deliver_notice(app, n.task, project.location, n.text, false);
  if (check.ended()) {
    // Not change_state: a failed save must keep the told waits cleared,
    // since their notices are already out, and put the others back so the
    // page hears of them again. end_waits does exactly that under one hold.
    Status saved = end_waits(*app.state.lock(), app.state_file, check.status);
    if (!saved) return std::move(saved).take_error();
  }
  return base_status_json(check.status);
}

Result<std::string> task_ask_sync(App& app, const Project& project, const Task& task) {
  auto notice = ask_sync_notice(project, task);
  if (!notice) return std::move(notice).take_error();
  if (!app.terminal_ids.lock()->contains(task.id))
    return fail("o terminal do agente está fechado: abra a tarefa e peça de novo");
  deliver_notice(app, task, project.location, *notice, true);
  return json_null();
}

}  // namespace

void sync_commands(CommandList& l) {
  struct ProjectId {
    std::string project_id;
  };
  // Copies the project and its tasks in one hold of the lock itself, so no
  // project lookup comes first.
  l.add("base_status", Runs::pool, kApp, keys(key("projectId", &ProjectId::project_id)),
        [](Env& env, const ProjectId& a) { return base_status(*env.app, a.project_id); });

  struct TaskId {
    std::string task_id;
  };
  const auto task_id = keys(key("taskId", &TaskId::task_id));
  l.add("task_sync_base", Runs::task, kApp, task_id, started_task(&TaskId::task_id),
        [](Env&, const TaskId&, const Project& p, const Task& t) -> Result<std::string> {
          auto r = bring_base_into_task(p, t);
          if (!r) return std::move(r).take_error();
          return json_text(merge_outcome_name(*r));
        });
  l.add("task_ask_sync", Runs::task, kApp, task_id, started_task(&TaskId::task_id),
        [](Env& env, const TaskId&, const Project& p, const Task& t) { return task_ask_sync(*env.app, p, t); });
  l.add("task_merge", Runs::task, kApp, task_id, started_task(&TaskId::task_id),
        [](Env&, const TaskId&, const Project& p, const Task& t) -> Result<std::string> {
          auto r = merge_task_into_project(p, t);
          if (!r) return std::move(r).take_error();
          return json_text(*r);
        });
}

}  // namespace zenta::app
