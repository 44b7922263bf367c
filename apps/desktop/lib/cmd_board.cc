#include "apps/desktop/lib/cmd_board.h"

#include <algorithm>

#include "apps/desktop/lib/cmd_tasks.h"
#include "zenta-core/board/columns.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {

Result<std::string> board_set_columns(App& app, std::string_view project_id, std::vector<Column> columns) {
  std::vector<TaskColumnEvent> events;
  Project copy;
  {
    auto s = app.state.lock();
    auto moved = set_board_columns(*s, project_id, std::move(columns), unix_now_secs());
    if (!moved) return std::move(moved).take_error();
    if (auto saved = persist_state(app.state_file, *s); !saved) return std::move(saved).take_error();
    for (const std::string& id : *moved) {
      auto t = std::find_if(s->tasks.begin(), s->tasks.end(), [&](const Task& x) { return x.id == id; });
      if (t != s->tasks.end()) events.push_back(task_column_payload(*t));
    }
    copy = *std::find_if(s->projects.begin(), s->projects.end(),
                         [&](const Project& p) { return p.id == project_id; });
  }
  for (const TaskColumnEvent& e : events) emit_task_column(app, e);
  return write_project(copy);
}

Result<std::string> cmd_board_set_columns(Env& env) {
  return board_set_columns(*env.app, env.args.text("projectId"), env.args.columns("columns"));
}

}  // namespace zenta::app
