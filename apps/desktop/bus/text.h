// The bus's texts and files without any App: the request file, the reply
// file, the frame around a typed request, what agents are linked and how
// they are named, the screen reading rules and the notice merging.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/bus/handles.h"
#include "zenta-core/state/state.h"

namespace zenta::app {

// --- Request and reply files ------------------------------------------------

inline constexpr uint64_t kDefaultMax = 540;

struct BusRequest {
  std::string id;  // file name without ".req"
  std::string op;
  std::vector<std::string> to;
  uint64_t max = kDefaultMax;  // seconds, 5..3600
  std::string message;         // trimmed
  bool operator==(const BusRequest&) const = default;
};

// Never fails: a malformed header gives the defaults.
BusRequest parse_bus_request(std::string id, std::string_view text);

// --- Texts agents read ------------------------------------------------------

// "[from @{} via Zenta; your final reply goes back to them] {}".
std::string frame_bus_request(std::string_view sender_handle, std::string_view message);

// Trimmed; more than `limit` characters: the first `limit`, trimmed at the
// end again, and cut = true.
std::pair<std::string, bool> clip_text(std::string_view text, size_t limit);

// "59s", "1m 05s", "60m 00s": from whole seconds.
std::string format_elapsed(std::chrono::nanoseconds d);

// Characters / 4, rounded up.
uint64_t token_estimate(std::string_view text);

// "Claude Code", "Codex", ... "terminal".
const char* agent_display_name(Agent a);

// The tasks `requester` may message: the `to` of its links, in link order,
// skipping links to tasks that do not exist.
std::vector<const Task*> linked_agents(const std::vector<Link>& links, const std::vector<Task>& tasks,
                                       std::string_view requester);
const Task* find_linked_agent(const std::vector<const Task*>& linked, const HandleMap& handles,
                              std::string_view name);
std::string linked_agents_text(const std::vector<const Task*>& linked, const HandleMap& handles);
std::string handle_of(const HandleMap& handles, std::string_view task_id);  // "" without one

// --- Typing and screens -----------------------------------------------------

// What is pasted into a terminal: CR LF made LF, then every control
// character except LF and TAB removed (ESC above all, so that no message can
// end the bracketed paste early and have the rest taken as keystrokes).
// Invalid UTF-8 is replaced.
std::string paste_text(std::string_view text);

// The bottom 14 non-blank lines of a screen hold one of the prompt phrases.
bool detect_approval_prompt(std::string_view screen);

// The last 40 lines of a screen, trailing white space and empty lines at the
// end removed.
std::string screen_excerpt(std::string_view screen);

// The final message in a turn file's JSON: claude "last_assistant_message";
// codex "last-assistant-message", then "last_assistant_message". Anything
// unreadable gives "".
std::string turn_answer_text(std::string_view file_text, Agent agent);

// --- Notices ----------------------------------------------------------------

inline constexpr std::string_view kNoticeSuffix = " (Just reply \"ok\"; no action needed now.)";
bool keeps_notice_line(std::string_view line);
// Older link notices ("[Zenta] " lines) and blank lines dropped, `add` last.
std::string merge_notice_text(std::string_view old, std::string_view add);
// The delegation notice for the "@handle (Agent)" list, or the no-links one.
std::string link_notice_text(const std::vector<std::string>& agents);

}  // namespace zenta::app
