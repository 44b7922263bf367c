// Pull requests: opening a task's (its programs run one after another on
// the task worker that runs the command), and the state of every card's,
// which the command only queues for the pull-request status thread.
#include <string>

#include "apps/desktop/lib/commands.h"
#include "apps/desktop/pulls/pr_status.h"
#include "apps/desktop/pulls/task_pr.h"

namespace zenta::app {

void pull_commands(CommandList& l) {
  struct TaskId {
    std::string task_id;
  };
  l.add("task_pr", Runs::task, kApp, keys(key("taskId", &TaskId::task_id)), started_task(&TaskId::task_id),
        [](Env& env, const TaskId&, const Project& p, const Task& t) -> Result<std::string> {
          auto r = task_pr(*env.app, p, t);
          if (!r) return std::move(r).take_error();
          return json_text(*r);
        });

  struct ProjectId {
    std::string project_id;
  };
  // Looks the project up itself, under the same hold of the state lock that
  // picks its tasks.
  l.add("task_pr_status", Runs::task, kApp, keys(key("projectId", &ProjectId::project_id)),
        [](Env& env, const ProjectId& a) { return null_or(task_pr_status(*env.app, a.project_id)); });
}

}  // namespace zenta::app
