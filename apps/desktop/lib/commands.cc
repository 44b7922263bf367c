// The command table, joined from each concern's descriptions, and the
// commands described before their bodies exist.
#include "apps/desktop/lib/commands.h"

namespace zenta::app {

void later_commands(CommandList& l) {
  // The task's ports.
  struct Port {
    uint16_t port;
  };
  l.later("port_open", Runs::pool, kApp, keys(key("port", &Port::port)));
  l.later("listening_ports", Runs::pool, kApp);

  // A pasted image, saved for the agent.
  struct Raw {
    RawRequest request;
  };
  l.later("paste_image", Runs::task, kApp, keys(raw_request(&Raw::request)));

  // Updates of the program.
  struct Progress {
    platform::ChannelPtr on_event;
  };
  l.later("update_check", Runs::task, kApp | kPending);
  l.later("update_install", Runs::task, kApp | kPending, keys(key("onEvent", &Progress::on_event)));
  l.later("memory_mb", Runs::task, kApp);
}

std::span<const Command> command_table() {
  static const std::vector<Command> table = [] {
    CommandList l;
    for (auto concern : {state_commands, app_commands, settings_commands, project_commands, task_commands,
                         board_commands, git_commands, open_commands, agent_commands, terminal_commands,
                         usage_commands, link_commands, sync_commands, note_commands, voice_commands,
                         pull_commands,
                         later_commands})
      concern(l);
    return l.take();
  }();
  return table;
}

}  // namespace zenta::app
