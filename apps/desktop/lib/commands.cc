// The command table: every name the page may call, how it runs, the states
// and arguments its body takes (in order), and the body.
#include "apps/desktop/lib/commands.h"

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_agents.h"
#include "apps/desktop/lib/cmd_board.h"
#include "apps/desktop/lib/cmd_git.h"
#include "apps/desktop/lib/cmd_open.h"
#include "apps/desktop/lib/cmd_projects.h"
#include "apps/desktop/lib/cmd_settings.h"
#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/lib/terminal_commands.h"
#include "apps/desktop/lib/cmd_usage.h"

namespace zenta::app {

namespace {

using A = Arg;

std::vector<Command> build_table() {
  constexpr Runs I = Runs::inline_main, T = Runs::task, P = Runs::task_pool,
                 TH = Runs::task_thread;
  const Key task_id{"taskId", A::text}, project_id{"projectId", A::text},
      opt_task_id{"taskId", A::opt_text}, term_id{"termId", A::text}, cols{"cols", A::u16},
      rows{"rows", A::u16}, on_data{"onData", A::channel}, on_event{"onEvent", A::channel},
      id{"id", A::text}, agent{"agent", A::agent}, name{"name", A::text}, raw{"", A::raw};
  return {
      {"get_state", T, kApp, {}, cmd_get_state},
      {"task_stop_waiting", T, kApp, {task_id}, cmd_task_stop_waiting},
      {"task_sync_base", T, kApp, {task_id}, nullptr},
      {"task_ask_sync", T, kApp, {task_id}, nullptr},
      {"add_project", T, kApp, {{"path", A::text}, {"distro", A::opt_text}, {"mode", A::opt_text}}, cmd_add_project},
      {"remove_project", T, kApp, {project_id}, cmd_remove_project},
      {"create_task", T, kApp, {{"input", A::new_task}}, cmd_create_task},
      {"task_update_draft", T, kApp, {task_id, {"title", A::text}, {"prompt", A::text}, agent}, cmd_task_update_draft},
      {"task_start", T, kApp,
       {task_id, {"branch", A::opt_text}, {"existingBranch", A::boolean},
        {"installDeps", A::boolean}, {"inProject", A::opt_bool}},
       cmd_task_start},
      {"task_move", T, kApp, {task_id, {"columnId", A::text}}, cmd_task_move},
      {"board_set_columns", T, kApp, {project_id, {"columns", A::columns}}, cmd_board_set_columns},
      {"list_branches", P, kApp, {project_id}, cmd_list_branches},
      {"link_create", T, kApp, {{"from", A::text}, {"to", A::text}}, cmd_link_create},
      {"link_remove", T, kApp, {id}, cmd_link_remove},
      {"links_pause", T, kApp, {{"paused", A::boolean}}, cmd_links_pause},
      {"link_log", T, kApp, {id}, cmd_link_log},
      {"port_open", P, kApp, {{"port", A::u16}}, nullptr},
      {"listening_ports", P, kApp, {}, nullptr},
      {"paste_image", T, kApp, {raw}, nullptr},
      {"task_rename", T, kApp, {task_id, {"title", A::text}}, cmd_task_rename},
      {"task_new_file", T, kApp, {task_id, {"path", A::text}, {"repo", A::opt_text}}, cmd_task_new_file},
      {"md_discard_if_empty", T, kApp, {project_id, opt_task_id, name}, nullptr},
      {"md_rename", T, kApp, {project_id, opt_task_id, {"from", A::text}, {"to", A::text}}, nullptr},
      {"md_read", T, kApp, {project_id, opt_task_id, name}, nullptr},
      {"md_list", T, kApp, {project_id, opt_task_id}, nullptr},
      {"md_create", T, kApp, {project_id, opt_task_id, {"base", A::text}}, nullptr},
      {"md_write", T, kApp,
       {project_id, opt_task_id, name, {"text", A::text}, {"expected", A::opt_text}},
       nullptr},
      {"voice_download", T, kNoState, {{"model", A::text}, on_event}, nullptr},
      {"voice_transcribe", P, kNoState, {raw}, nullptr},
      {"voice_state", I, kNoState, {}, nullptr},
      {"voice_remove", I, kNoState, {}, nullptr},
      {"base_status", P, kApp, {project_id}, nullptr},
      {"task_pr_status", TH, kApp, {project_id}, nullptr},
      {"agent_hooks_remove", T, kApp, {}, cmd_agent_hooks_remove},
      {"delete_task", T, kApp, {task_id}, cmd_delete_task},
      {"open_task_terminal", T, kApp, {task_id, term_id, cols, rows, on_data}, cmd_open_task_terminal},
      {"open_shell", T, kApp, {project_id, opt_task_id, term_id, cols, rows, on_data}, cmd_open_shell},
      {"pty_write", I, kApp, {id, {"data", A::text}}, cmd_pty_write},
      {"pty_resize", I, kApp, {id, cols, rows}, cmd_pty_resize},
      {"pty_shown", I, kApp, {id, {"bytes", A::u64}}, cmd_pty_shown},
      {"pty_kill", I, kApp, {id}, cmd_pty_kill},
      {"task_changes", P, kApp, {task_id}, cmd_task_changes},
      {"task_diff", P, kApp, {task_id}, cmd_task_diff},
      {"task_merge", T, kApp, {task_id}, nullptr},
      {"task_pr", T, kApp, {task_id}, nullptr},
      {"open_vscode", T, kApp, {task_id}, cmd_open_vscode},
      {"open_folder", T, kApp, {task_id}, cmd_open_folder},
      {"available_agents", T, kApp, {project_id}, cmd_available_agents},
      {"current_branch", T, kApp, {project_id}, cmd_current_branch},
      {"open_url", I, kNoState, {{"url", A::text}}, cmd_open_url},
      {"claude_usage", T, kApp, {}, cmd_claude_usage},
      {"project_refresh_git", T, kApp, {project_id}, cmd_project_refresh_git},
      {"agent_install_command", I, kApp, {project_id, agent}, cmd_agent_install_command},
      {"agent_install", T, kApp, {project_id, agent, term_id, cols, rows, on_data}, cmd_agent_install},
      {"save_settings", T, kApp, {{"settings", A::settings}}, cmd_save_settings},
      {"update_check", T, kApp | kPending, {}, nullptr},
      {"update_install", T, kApp | kPending, {on_event}, nullptr},
      {"memory_mb", T, kApp, {}, nullptr},
      {"crash_report", I, kDir, {}, cmd_crash_report},
      {"set_language", I, kApp, {{"lang", A::text}}, cmd_set_language},
  };
}

}  // namespace

std::span<const Command> command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

}  // namespace zenta::app
