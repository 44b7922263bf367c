#include "apps/desktop/app/activity.h"

namespace zenta::app {

namespace {
constexpr char kEsc = 0x1b, kBel = 0x07, kCan = 0x18, kSub = 0x1a;
// A shell echoes what is typed; output this soon after unsubmitted typing is
// taken for that echo, not for work.
constexpr auto kEchoWindow = std::chrono::milliseconds(200);
}  // namespace

TaskActivity fresh_activity() {
  TaskActivity a;
  a.last_output = Clock::now();
  a.hook_change = Clock::now();
  return a;
}

bool scan_bells(uint8_t& state, std::string_view chunk) {
  uint8_t s = state > 3 ? 2 : state;
  bool bell = false;
  for (char c : chunk) {
    switch (s) {
      case 0:  // text
        if (c == kEsc) s = 1;
        else if (c == kBel) bell = true;
        break;
      case 1:  // after ESC: a string introducer, another ESC, or anything that ends it
        if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') s = 2;
        else if (c != kEsc) s = 0;
        break;
      case 2:  // inside a string: BEL, CAN and SUB end it
        if (c == kBel || c == kCan || c == kSub) s = 0;
        else if (c == kEsc) s = 3;
        break;
      default:  // ESC inside a string: "\" ends it (ST)
        if (c == '\\') s = 0;
        else if (c != kEsc) s = 2;
        break;
    }
  }
  state = s;
  return bell;
}

void note_output(TaskActivity& a, std::string_view chunk, Instant now) {
  bool echo = a.shell && a.last_input && now - *a.last_input < kEchoWindow &&
              (!a.last_submit || *a.last_submit < *a.last_input);
  if (!echo) a.last_output = now;
  if (scan_bells(a.escape_state, chunk) && !a.shell) {
    a.bell_pending = 1;
    a.bell_seen = now;
  }
}

bool counts_as_input(std::string_view data) { return data.empty() || data[0] != kEsc; }

void note_input(TaskActivity& a, std::string_view data, Instant now) {
  if (!counts_as_input(data)) return;
  a.last_input = now;
  if (data.find_first_of("\r\n") != std::string_view::npos) a.last_submit = now;
}

}  // namespace zenta::app
