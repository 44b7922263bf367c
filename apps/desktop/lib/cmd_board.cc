/*
 * Replaces a board's columns in one saved state change. set_board_columns applies the list and
 * returns the ids of the cards it had to move; an event is then queued for each and the updated
 * project is the reply. An error leaves through change_state.
 */
#include "apps/desktop/lib/cmd_board.h"

#include <algorithm>

#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/app/state_change.h"
#include "zenta-core/board/columns.h"
#include "zenta-core/state/page_json.h"

namespace zenta::app {

Result<std::string> board_set_columns(App& app, std::string_view project_id, std::vector<Column> columns) {
  return change_state(app, [&](Change& c) -> Result<std::string> {
    AppState& s = c.state;
    // The columns are moved out of the argument here, so this body can run just once per call.
    auto moved = set_board_columns(s, project_id, std::move(columns), unix_now_secs());
    if (!moved) return std::move(moved).take_error();
    for (const std::string& id : *moved) {
      auto t = std::find_if(s.tasks.begin(), s.tasks.end(), [&](const Task& x) { return x.id == id; });
      // The payload is made after the move, so it carries the card's new column.
      if (t != s.tasks.end()) emit_task_column(c, task_column_payload(*t));
    }
    return write_project(*std::find_if(s.projects.begin(), s.projects.end(),
                                       [&](const Project& p) { return p.id == project_id; }));
  });
}

void board_commands(CommandList& l) {
  struct SetColumns {
    std::string project_id;
    std::vector<Column> columns;
  };
  // The arguments are const, so a.columns is copied into the call.
  l.add("board_set_columns", Runs::task, kApp,
        keys(key("projectId", &SetColumns::project_id), key("columns", &SetColumns::columns)),
        [](Env& env, const SetColumns& a) { return board_set_columns(*env.app, a.project_id, a.columns); });
}

}  // namespace zenta::app
