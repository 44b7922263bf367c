// The page's four terminal commands, run inline on the window's thread:
// typing, resizing, acknowledging shown output, closing. None of them waits
// for the terminal: writes it cannot take at once are queued by the session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// The task whose agent terminal `term_id` is, if any.
std::optional<std::string> task_of_terminal(App& app, const std::string& term_id);

// What the user typed or pasted. Unless it starts with ESC (keys, the
// terminal's own reports) it stamps the task's last input, and last submit
// when it holds CR or LF, before it is written.
Status pty_write(App& app, const std::string& term_id, std::string_view data);
// Resizes the task's screen (when the terminal is a task's) and the terminal.
Status resize_terminal(App& app, const std::string& term_id, uint16_t cols, uint16_t rows);

}  // namespace zenta::app
