// The command table, joined from each concern's descriptions.
#include "apps/desktop/lib/commands.h"

namespace zenta::app {

std::span<const Command> command_table() {
  // Built once, on the first call, and kept until exit, so the span and the pointers find_command
  // hands out stay valid.
  static const std::vector<Command> table = [] {
    CommandList l;
    // find_command returns the first match in this order, so a repeated name would hide the later
    // command.
    for (auto concern : {state_commands, app_commands, settings_commands, project_commands, task_commands,
                         board_commands, git_commands, open_commands, agent_commands, terminal_commands,
                         usage_commands, link_commands, sync_commands, note_commands, voice_commands,
                         pull_commands, port_commands, paste_commands, memory_commands, update_commands})
      concern(l);
    return l.take();
  }();
  return table;
}

}  // namespace zenta::app
