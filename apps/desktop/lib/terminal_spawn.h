// Opening a terminal for the page, and what happens around its output and its
// end: a task's agent terminal is tied into the task maps of App (terminal
// id, screen, activity), its output stamps the activity and feeds the screen
// before it goes to the page's channel, and its end announces `pty-exit`,
// clears the task's entries and reports the task "idle".
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "platform/bridge.h"
#include "zenta-core/util/launch.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Starts `cmd` in a new terminal session under the page's `term_id`, its
// output going to `on_data`. With a task id the terminal becomes the task's
// agent terminal; `track_activity` (every agent but Claude Code) also keeps
// the task's activity record. A session already open under `term_id` is
// ended first. Errors: the session's own text.
Status spawn_terminal(App& app, const std::string& term_id, const LaunchCommand& cmd, uint16_t cols,
                      uint16_t rows, platform::ChannelPtr on_data,
                      const std::optional<std::string>& task_id, bool track_activity);

// `task-status` {task_id, status}.
void emit_task_status(App& app, std::string_view task_id, std::string_view status);

// `pty-exit` {id, code}: the payload alone, for tests and the exit path.
std::string pty_exit_payload(std::string_view term_id, std::optional<uint32_t> code);

// A task whose terminal stays open this long counts as started: its next
// terminal resumes the agent's session.
inline constexpr std::chrono::milliseconds kStartedAfter{30000};

// Body of the started-mark thread: after `delay` (cut short, marking
// nothing, when App ends), when `term_id` is still open, sets the task's
// `started` and saves the state (a failed save is ignored; the flag is
// written with the next save).
void mark_task_started(App& app, const std::string& term_id, const std::string& task_id,
                       std::chrono::milliseconds delay = kStartedAfter);
// Starts that thread in App's started_marks.
void start_started_mark(App& app, std::string term_id, std::string task_id);

}  // namespace zenta::app
