// Claude Code's per-task settings file: the status hooks, the permission for
// the `zenta` command and, with plan usage on, the status line that records
// the usage figures before showing the user's own status line.
#pragma once

#include <string>
#include <string_view>

#include "zenta-core/json/json.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta::hooks {

// The hook command texts; S, N and T are the status, notice and turn files
// as the location sees them, each quoted for the shell that runs the hook.
std::string claude_status_command(LocationKind kind, std::string_view status_file, std::string_view word);
std::string claude_notice_command(LocationKind kind, std::string_view notice_file);
std::string claude_turn_command(LocationKind kind, std::string_view turn_file);

// Writes <data>/settings/<id>.json for this launch and returns its path as
// the location sees it. `usage_line`: the claude_usage setting, which adds
// our status line (never on Windows).
Result<std::string> write_claude_task_settings(const Location& loc, std::string_view task_id, bool usage_line);

}  // namespace zenta::hooks
