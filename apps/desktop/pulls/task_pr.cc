/*
 * Cool-downs are cleared even when the reply is an error, but the task's last attempt is forgotten
 * only on success.
 */
#include "apps/desktop/pulls/task_pr.h"

namespace zenta::app {

Result<std::string> task_pr(App& app, const Project& project, const Task& task, const PrLimits& limits) {
  TaskPrRun run = task_pull_requests(project, task, limits);
  auto s = app.pr_status.lock();
  for (const std::string& key : run.az_answered) s->az_cooldown.erase(key);
  if (run.reply) s->attempts.erase(task.id);
  return std::move(run.reply);
}

}  // namespace zenta::app
