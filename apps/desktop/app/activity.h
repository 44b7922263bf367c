// What the program knows, moment by moment, about a task's agent terminal:
// when it last printed, when the user last typed or pressed Enter, whether it
// rang the bell, and what the agent's hooks last wrote into its status file.
// The terminal code writes it as things happen; the status watcher reads it
// every pass; the bus reads how long a terminal has been quiet. One map of
// these, task id to record, lives in App behind one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zenta::app {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct TaskActivity {
  std::optional<std::string> hook_text;                         // trimmed status-file text, or "working"
  std::optional<std::filesystem::file_time_type> status_time;   // status file's mtime when last read
  Instant hook_change{};                                        // when hook_text last changed
  Instant last_output{};                                        // output that counts (not a shell's echo)
  std::optional<Instant> last_input;                            // a write not starting with ESC
  std::optional<Instant> last_submit;                           // such a write holding CR or LF
  std::optional<Instant> bell_seen;                             // a BEL outside an escape string
  std::optional<Instant> attention_since;                       // the watcher turned a bell into "waiting"
  uint8_t bell_pending = 0;                                     // a bell not yet turned into a status
  uint8_t antigravity = 0;                                      // bells are acted on late
  uint8_t shell = 0;                                            // plain shell: no bells, echo rule
  uint8_t escape_state = 0;                                     // bell scanner state between chunks
};

using ActivityMap = std::unordered_map<std::string, TaskActivity>;

// A fresh record as a newly opened terminal has it: last output, then the
// hook change, two readings of the clock in that order; everything else unset.
TaskActivity fresh_activity();

// Runs the bell scanner over `chunk` from `state` (a state above 3 counts as
// 2), leaves the final state in it, and says whether a BEL outside an escape
// string (OSC, DCS, SOS, PM, APC) was found.
bool scan_bells(uint8_t& state, std::string_view chunk);

// A chunk of output reached the terminal: stamps last output unless it is the
// echo of a shell task's typing, and records a bell for agent terminals.
void note_output(TaskActivity& a, std::string_view chunk, Instant now);

// The user wrote `data` into the terminal. Writes starting with ESC (keys,
// the terminal's own reports) stamp nothing. Returns whether it counted as
// input (the bus then forgets the task's message count).
bool counts_as_input(std::string_view data);
void note_input(TaskActivity& a, std::string_view data, Instant now);

}  // namespace zenta::app
