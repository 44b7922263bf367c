// The agent bus: linked agents message each other through the `zenta`
// command. Every 700 ms the status watcher runs one pass of the pump, which
// types queued notices and framed requests into agent terminals, takes the
// targets' answers from their turn files or their screens, and writes the
// replies the command waits for. The link commands, the link views and
// notices to agents live here too.
//
// Locks (their order is in app/app.h): every function here takes the locks
// it needs one at a time, except prune_bus_state, which runs inside the
// caller's state lock and takes the bus lock, and link_views, which get_state
// calls inside the status lock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app/bus_state.h"
#include "apps/desktop/bus/text.h"
#include "apps/desktop/app/app.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

inline constexpr std::chrono::milliseconds kEnterDelay{350};
// The most one paste may hold. An agent's input takes a paste in one piece
// or not at all, so a longer message is refused before anything is typed.
inline constexpr size_t kPasteLimit = size_t{256} << 10;
inline constexpr uint32_t kMessageLimit = 15;  // messages of one agent without the user
inline constexpr size_t kAnswerCut = 1500;
inline constexpr size_t kLogCut = 600;
// A request in flight that nobody waits for any more stops blocking its
// target this long after its deadline, so that a `zenta wait` right after a
// "Still working" reply still finds it.
inline constexpr std::chrono::seconds kInFlightGrace{60};

// --- The pump ---------------------------------------------------------------

// One pass at monotonic time `now`. Never fails: every problem is answered
// to the requesting agent or ignored.
void bus_pump(App& app, BusInstant now = BusClock::now());

// --- Typing and screens -----------------------------------------------------

// Pastes `text` (see paste_text) into the terminal as one bracketed paste
// and presses Enter 350 ms later on a short-lived thread, unless an approval
// prompt appeared on the task's screen meanwhile. False when the paste could
// not be written, or is longer than kPasteLimit; nothing is typed then and
// no Enter follows.
bool type_into_terminal(App& app, const std::string& term_id, std::string_view text);
// Blocks until every pending Enter of type_into_terminal was pressed or
// dropped (the App's end waits for them too).
void wait_for_enter_keys(App& app);
// The visible text of the task's agent terminal; "" without a screen.
std::string terminal_screen_text(App& app, const std::string& task_id);

// --- Notices ----------------------------------------------------------------

// Tells the task's agent `text`: Claude Code through its notice file unless
// `now`; with `now` typed at once when the terminal is open, quiet for 2.5 s
// and shows no prompt; otherwise queued for the pump. Shell tasks get
// nothing. Never fails.
void deliver_notice(App& app, const Task& task, const Location& loc, std::string_view text, bool now,
                    BusInstant at = BusClock::now());
// Tells a lead whom it can reach now (or that it can reach nobody).
void notify_lead_links(App& app, std::string_view lead_task_id);

// --- Links ------------------------------------------------------------------

void append_link_log(App& app, const std::string& link_id, std::string_view dir, std::string_view text);
void emit_link_flow(App& app, std::string_view link_id, std::string_view dir);
std::vector<LinkView> link_views(App& app, const std::vector<Link>& links);
// {"links":[…],"handles":{…}}; called with no lock held.
std::string links_changed_payload(App& app);
void emit_links_changed(App& app);
// Drops bus state of tasks and links that `state` no longer holds. Called
// with the state lock held.
void prune_bus_state(App& app, const AppState& state);
// The user typed into the task's terminal: its loop guard starts again.
void reset_message_counter(App& app, const std::string& task_id);

Result<std::string> link_create(App& app, const std::string& from, const std::string& to);
Result<std::string> link_remove(App& app, const std::string& id);
Result<std::string> links_pause(App& app, bool paused);
Result<std::string> link_log(App& app, const std::string& id);

// --- Where a task terminal's opening plugs in ---------------------------------
// The opening of a task terminal writes the bus client as bin/zenta and
// registers the task's endpoint through these two.
std::string_view bus_client_script();
void register_bus_endpoint(App& app, const std::string& task_id, const hooks::BothPaths& bus_dir,
                           const hooks::BothPaths& turn_file, const Location& loc);

}  // namespace zenta::app
