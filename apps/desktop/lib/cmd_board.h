// Replacing a board's columns from the column editor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Checks the list, moves the cards that cannot stay, saves, sends
// task-column for each moved card and replies the project.
Result<std::string> board_set_columns(App& app, std::string_view project_id, std::vector<Column> columns);

}  // namespace zenta::app
