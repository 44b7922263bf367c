// The status watcher: one thread of App's that wakes every 700 ms for the
// whole run and decides what each task's agent is doing: from the status
// file its hooks write, its bells and its output timing. A changed status is
// announced with `task-status`, moves the card to the column whose rule
// matches (saved, then `task-column`), and an agent that waits or is done
// raises a desktop notification while window "main" is not in front.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/activity.h"
#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/cmd_tasks.h"
#include "zenta-core/state/state.h"

namespace zenta::app {

inline constexpr std::chrono::milliseconds kStatusWatchPeriod{700};
// Output younger than this counts as the agent working.
inline constexpr std::chrono::milliseconds kOutputFresh{2500};
// Output this soon after a bell, an Enter or a keystroke is the terminal's
// own reaction (a redraw, the echo), not the agent going back to work.
inline constexpr std::chrono::milliseconds kReactionGrace{500};
// Antigravity rings several times while it asks; its bells count once the
// last one is this old.
inline constexpr std::chrono::milliseconds kAntigravityBellDelay{1500};

// What the watcher decided for one terminal. Only results that rest on the
// agent's own report (its hooks or a bell) may move the card; guesses from
// output timing change the status alone.
struct Judgement {
  std::string status;
  bool may_move = false;
  bool operator==(const Judgement&) const = default;
};

// Judges one activity record at `now` by the first rule that applies: a
// pending bell, attention after a bell, output timing while no hook has
// reported, a "done" or "waiting" overtaken by the user's input, else the
// hook text. May update the record (bell, attention, hook text). `stored` is
// the task's current status. nullopt: the stored status stays.
std::optional<Judgement> judge_activity(TaskActivity& a, std::optional<std::string_view> stored, Instant now);

// The status file's trimmed text as the watcher takes it: nullopt when blank;
// invalid UTF-8 is replaced, since the text travels in a JSON event.
std::optional<std::string> status_text(std::string_view file_content);

// Moves the task's card for `status` by its board's rules: to the first
// column whose rule matches, unless the card is already there, or the user
// pinned it and the agent reports "done" (a pinned card is unpinned by
// "working" and "waiting"). Drafts, unknown tasks and statuses without a
// rule change nothing. Gives the event to send when the task changed.
std::optional<TaskColumnEvent> move_card_for_status(AppState& state, std::string_view task_id,
                                                    std::string_view status, uint64_t now_secs);

// The notification text for an agent that waits or is done ("{title}
// {phrase}", "New task"/"Nova tarefa" for an untitled task); nullopt for
// the other statuses.
std::optional<std::string> notification_text(std::string_view status, std::string_view title, bool english);

// One pass over the agent terminals at monotonic time `now` (the bus pump
// runs before it, in the loop).
void status_watch_tick(App& app, Instant now = Clock::now());

// Until App ends: sleeps out the period, runs the bus pump, then a pass.
void status_watch_loop(App& app);

}  // namespace zenta::app
