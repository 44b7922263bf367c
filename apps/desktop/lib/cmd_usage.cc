/*
 * Copies the project locations out of the state under its lock, then reads the usage report
 * unlocked; the command replies with it as JSON.
 */
#include "apps/desktop/lib/cmd_usage.h"

#include "apps/desktop/lib/commands.h"

namespace zenta::app {

std::optional<UsageReport> claude_usage(App& app, uint64_t now_secs) {
  std::vector<Location> locations;
  {
    auto state = app.state.lock();
    if (!state->settings.claude_usage) return std::nullopt;
    locations = usage_locations(state->projects);
  }
  // A clock before 1970 reads 0: no reset time can be trusted then.
  if (now_secs == 0 || locations.empty()) return std::nullopt;
  return read_usage_report(locations, now_secs);
}

void usage_commands(CommandList& l) {
  // Runs as a task, which keeps the reading off the window's thread.
  l.add("claude_usage", Runs::task, kApp,
        [](Env& env) { return usage_report_json(claude_usage(*env.app, unix_now_secs())); });
}

}  // namespace zenta::app
