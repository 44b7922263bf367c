// The command table, joined from each concern's descriptions, and the
// commands described before their bodies exist.
#include "apps/desktop/lib/commands.h"

namespace zenta::app {

void later_commands(CommandList& l) {
  struct TaskId {
    std::string task_id;
  };
  struct ProjectId {
    std::string project_id;
  };
  const auto task_id = keys(key("taskId", &TaskId::task_id));
  const auto project_id = keys(key("projectId", &ProjectId::project_id));

  // Keeping a task in step with its base, and delivering it.
  l.later("task_sync_base", Runs::task, kApp, task_id);
  l.later("task_ask_sync", Runs::task, kApp, task_id);
  l.later("base_status", Runs::pool, kApp, project_id);
  l.later("task_merge", Runs::task, kApp, task_id);
  l.later("task_pr", Runs::task, kApp, task_id);
  // Runs on a task worker and keeps a thread of its own for the checks.
  l.later("task_pr_status", Runs::task, kApp, project_id);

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

  // Notes: markdown files of a project or a task.
  struct MdFolder {
    std::string project_id;
    std::optional<std::string> task_id;
  };
  struct MdName {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string name;
  };
  struct MdRename {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string from, to;
  };
  struct MdCreate {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string base;
  };
  struct MdWrite {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string name, text;
    std::optional<std::string> expected;
  };
  const auto md_name = keys(key("projectId", &MdName::project_id), key("taskId", &MdName::task_id),
                            key("name", &MdName::name));
  l.later("md_discard_if_empty", Runs::task, kApp, md_name);
  l.later("md_rename", Runs::task, kApp,
          keys(key("projectId", &MdRename::project_id), key("taskId", &MdRename::task_id),
               key("from", &MdRename::from), key("to", &MdRename::to)));
  l.later("md_read", Runs::task, kApp, md_name);
  l.later("md_list", Runs::task, kApp,
          keys(key("projectId", &MdFolder::project_id), key("taskId", &MdFolder::task_id)));
  l.later("md_create", Runs::task, kApp,
          keys(key("projectId", &MdCreate::project_id), key("taskId", &MdCreate::task_id),
               key("base", &MdCreate::base)));
  l.later("md_write", Runs::task, kApp,
          keys(key("projectId", &MdWrite::project_id), key("taskId", &MdWrite::task_id),
               key("name", &MdWrite::name), key("text", &MdWrite::text), key("expected", &MdWrite::expected)));

  // Speech to text.
  struct Download {
    std::string model;
    platform::ChannelPtr on_event;
  };
  l.later("voice_download", Runs::task, kNoState,
          keys(key("model", &Download::model), key("onEvent", &Download::on_event)));
  l.later("voice_transcribe", Runs::pool, kNoState, keys(raw_request(&Raw::request)));
  l.later("voice_state", Runs::inline_main, kNoState);
  l.later("voice_remove", Runs::inline_main, kNoState);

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
                         usage_commands, link_commands, later_commands})
      concern(l);
    return l.take();
  }();
  return table;
}

}  // namespace zenta::app
