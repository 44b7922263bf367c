/*
 * Turns the bus's raw text into values and back, without touching the app, files or locks. A
 * request file goes through parse_bus_request() into a BusRequest, whose names can then be matched
 * against the linked tasks by handle. Text bound for a terminal is framed and stripped of control
 * characters, and text read from a screen is searched for approval prompts or cut to an excerpt.
 * The helpers at the top do the line and word splitting for the rest, and several return views or
 * pointers into their arguments, which therefore have to outlive the result.
 */
#include "apps/desktop/bus/text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "zenta-core/json/json.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace {

// A lone CR is kept here; paste_text() leaves its removal to drop_controls().
std::string crlf_to_lf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// The lines are views into `s`. There is at least one, and a final newline adds an empty last
// line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  for (;;) {
    size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) return lines;
    s.remove_prefix(nl + 1);
  }
}

// Words separated by white space as trim() knows it (Unicode spaces too).
std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  for (s = trim_start(s); !s.empty(); s = trim_start(s)) {
    size_t end = 0;
    while (end < s.size()) {
      std::string_view rest = s.substr(end);
      // trim_start() shortens the rest only if it begins with white space, which makes it the test
      // for the end of a word.
      if (trim_start(rest).size() != rest.size()) break;
      // Advances by a whole character, so a multi-byte one is never cut in two.
      end += first_chars(rest, 1).size();
    }
    words.emplace_back(s.substr(0, end));
    s.remove_prefix(end);
  }
  return words;
}

// Falls back to the default when the value is not wholly a number, and clamps it otherwise: "+90"
// gives 90, "2" gives 5, "9999" gives 3600, while "90s", "-5" and a number too large for 64 bits
// give 540.
uint64_t parse_max(std::string_view v) {
  v = trim(v);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return kDefaultMax;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return kDefaultMax;
  return std::clamp<uint64_t>(n, 5, 3600);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

BusRequest parse_bus_request(std::string id, std::string_view raw) {
  BusRequest r;
  r.id = std::move(id);
  // Has to come before the search for the blank line, since "\r\n\r\n" contains no "\n\n". The
  // views below point into this string.
  std::string text = crlf_to_lf(raw);
  std::string_view all = text, header = all, body;
  // Only the first blank line separates, so the message may hold blank lines or text such as "op="
  // without affecting the header. With no blank line everything is header and the message stays
  // empty.
  if (size_t sep = all.find("\n\n"); sep != std::string_view::npos) {
    header = all.substr(0, sep);
    body = all.substr(sep + 2);
  }
  r.message = std::string(trim(body));
  // Unknown keys are ignored, and a repeated key overwrites the earlier value.
  for (std::string_view line : split_lines(header)) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "op") r.op = std::string(trim(value));
    else if (key == "to") r.to = split_words(value);
    else if (key == "max") r.max = parse_max(value);
  }
  return r;
}

std::string frame_bus_request(std::string_view sender_handle, std::string_view message) {
  return fmt::format("[from @{} via Zenta; your final reply goes back to them] {}", sender_handle, trim(message));
}

std::pair<std::string, bool> clip_text(std::string_view text, size_t limit) {
  std::string_view t = trim(text);
  if (char_count(t) <= limit) return {std::string(t), false};
  // The limit counts characters, not bytes, and the second trim can leave fewer: "ab cd" with
  // limit 3 gives "ab" and true.
  return {std::string(trim_end(first_chars(t, limit))), true};
}

// Fractions are dropped and minutes never carry into hours: 59.9 s gives "59s", 3725 s gives "62m
// 05s". A negative duration shows as "0s".
std::string format_elapsed(std::chrono::nanoseconds d) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (secs < 0) secs = 0;
  if (secs < 60) return fmt::format("{}s", secs);
  return fmt::format("{}m {:02}s", secs / 60, secs % 60);
}

uint64_t token_estimate(std::string_view text) { return (char_count(text) + 3) / 4; }

const char* agent_display_name(Agent a) {
  switch (a) {
    case Agent::claude: return "Claude Code";
    case Agent::codex: return "Codex";
    case Agent::gemini: return "Gemini CLI";
    case Agent::opencode: return "OpenCode";
    case Agent::copilot: return "GitHub Copilot";
    case Agent::antigravity: return "Antigravity";
    case Agent::shell: return "terminal";
  }
  return "terminal";
}

// The pointers refer to elements of `tasks` and dangle once that vector is changed or destroyed.
// Two links to the same task list it twice.
std::vector<const Task*> linked_agents(const std::vector<Link>& links, const std::vector<Task>& tasks,
                                       std::string_view requester) {
  std::vector<const Task*> out;
  for (const Link& l : links) {
    if (l.from != requester) continue;
    for (const Task& t : tasks)
      if (t.id == l.to) {
        out.push_back(&t);
        break;
      }
  }
  return out;
}

std::string handle_of(const HandleMap& handles, std::string_view task_id) {
  auto it = handles.find(std::string(task_id));
  return it == handles.end() ? std::string() : it->second;
}

// The comparison is exact, so `name` must come without the "@"; the zenta script strips it before
// writing the request.
const Task* find_linked_agent(const std::vector<const Task*>& linked, const HandleMap& handles,
                              std::string_view name) {
  for (const Task* t : linked)
    if (handle_of(handles, t->id) == name) return t;
  return nullptr;
}

std::string linked_agents_text(const std::vector<const Task*>& linked, const HandleMap& handles) {
  if (linked.empty()) return "none (the user links agents on the Zenta canvas)";
  std::vector<std::string> names;
  for (const Task* t : linked) names.push_back(fmt::format("@{}", handle_of(handles, t->id)));
  return join(names, ", ");
}

std::string paste_text(std::string_view text) { return drop_controls(utf8_repair(crlf_to_lf(text))); }

bool detect_approval_prompt(std::string_view screen) {
  // Matched against lowercased text, so new phrases must be lowercase. The space in "allow " keeps
  // "allowed" from matching.
  static constexpr std::array<std::string_view, 13> kPhrases = {
      "do you want to", "allow ", "approve", "(y/n)", "[y/n]", "yes, and", "yes, allow",
      "proceed?", "permission", "permitir", "deseja ", "press enter to", "trust the files",
  };
  std::vector<std::string_view> lines = split_lines(screen);
  std::string window;
  int taken = 0;
  // Walks up from the bottom, so the window holds the lines in reverse order and a phrase wrapped
  // over two screen lines is not found. Blank lines do not use up the 14.
  for (auto it = lines.rbegin(); it != lines.rend() && taken < 14; ++it) {
    if (trim(*it).empty()) continue;
    if (taken++) window += '\n';
    window += *it;
  }
  std::string low = lower_text(window);
  for (std::string_view p : kPhrases)
    if (low.find(p) != std::string::npos) return true;
  return false;
}

std::string screen_excerpt(std::string_view screen) {
  std::vector<std::string> lines;
  for (std::string_view l : split_lines(screen)) lines.emplace_back(trim_end(l));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Counted after the blank tail is gone: 50 lines ending in 5 blank ones leave 45, and the
  // excerpt starts at index 5. The test also keeps the unsigned subtraction from wrapping.
  size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
  return join(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()), "\n");
}

std::string turn_answer_text(std::string_view file_text, Agent agent) {
  // Drops a UTF-8 byte order mark before parsing.
  if (file_text.starts_with("\xEF\xBB\xBF")) file_text.remove_prefix(3);
  auto doc = json::parse(file_text);
  if (!doc || !doc->is_object()) return {};
  std::vector<std::string_view> keys;
  if (agent == Agent::codex) keys = {"last-assistant-message", "last_assistant_message"};
  else keys = {"last_assistant_message"};
  // A key that is absent or not a string passes on to the next one, but an empty string is
  // returned as the answer.
  for (std::string_view k : keys)
    if (const json::Value* v = doc->find(k); v && v->is_string()) return v->text;
  return {};
}

bool keeps_notice_line(std::string_view line) { return !trim(line).empty() && !line.starts_with("[Zenta] "); }

// Merging "[Zenta] a\n\nhi" with "[Zenta] b" gives "hi\n[Zenta] b", so only the newest link notice
// remains.
std::string merge_notice_text(std::string_view old, std::string_view add) {
  std::vector<std::string> kept;
  if (!old.empty())
    for (std::string_view l : split_lines(old))
      if (keeps_notice_line(l)) kept.emplace_back(l);
  kept.emplace_back(add);
  return join(kept, "\n");
}

std::string link_notice_text(const std::vector<std::string>& agents) {
  if (agents.empty())
    return "[Zenta] You are no longer linked to other agents; the `zenta` command has nothing to reach.";
  // Must stay a single line starting with "[Zenta] ": keeps_notice_line() recognises old notices
  // by that prefix, and a second line would survive later merges.
  return fmt::format(
      "[Zenta] You can delegate to {}, each in its own branch and terminal. Shell commands: `zenta send <name> "
      "\"request\"` (returns at once), `zenta wait` (blocks until one finishes; give the shell call a 600000 ms "
      "timeout), `zenta ask <name> \"question\"` (send + wait). Only their final answer comes back. Keep requests "
      "short and self-contained. Use `zenta` for them, not another orchestrator's tool: nothing else reaches "
      "Zenta's agents.",
      join(agents, ", "));
}

}  // namespace zenta::app
