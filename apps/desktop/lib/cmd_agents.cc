/*
 * Opens terminals for agents, plain shells and installers, and probes which agents a location
 * offers. For a task's terminal the data folder, bus files and hooks are put in place first, then
 * the command line is built and the terminal spawned, and last the activity and status tables are
 * updated. Shells and installers go straight to the spawn with no task id attached. App's locks
 * are held for short reads and writes and released before folders are touched or processes
 * started. The command table at the end binds these functions to the page's arguments.
 */
#include "apps/desktop/lib/cmd_agents.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/cmd_tasks.h"
#include "apps/desktop/lib/commands.h"
#include "apps/desktop/lib/terminal_spawn.h"
#include "zenta-core/agents/agents.h"
#include "zenta-core/hooks/bus_files.h"
#include "zenta-core/exec/process.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/hooks/agent_hooks.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/page_json.h"
#include "zenta-core/tasks/drafts.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

void write_bin_scripts(const Location& loc, const DataDir& dd);
void register_task_bus(App& app, const Location& loc, const std::string& task_id);

// Everything around the agent in its data folder: folders, scripts, the bus
// files of the task. Each part is best effort: the agent starts anyway.
void prepare_data_folder(App& app, const Location& loc, const std::string& task_id) {
  // A location without a data folder gets neither scripts nor a bus endpoint, and the agent still
  // starts.
  auto dd = data_dir(loc);
  if (!dd) return;
  std::error_code ec;
  fs::create_directories(join_path(dd->on_host, "bin"), ec);
  // The bus folders below `bus` are made without following a link: one put
  // in their place is left alone, and the task is then not reachable.
  bool folders = !ec && open_folder_tail(join_path(dd->on_host, "bus/turns"), 1, true) &&
                 open_folder_tail(join_path(dd->on_host, fmt::format("bus/{}/out", task_id)), 2, true) &&
                 open_folder_tail(join_path(dd->on_host, fmt::format("bus/{}/in", task_id)), 2, true);
  if (folders) write_bin_scripts(loc, *dd);
  register_task_bus(app, loc, task_id);
}

// The client script may be empty. Then a local place gets no script, a Windows one just zenta.cmd,
// and a WSL one just zenta-open.
void write_bin_scripts(const Location& loc, const DataDir& dd) {
  std::string client(bus_client_script());
  // The bus client ends its lines with LF whatever it was written with.
  for (size_t at; (at = client.find("\r\n")) != std::string::npos;) client.erase(at, 1);
  switch (loc.kind) {
    case LocationKind::local:
      if (!client.empty()) (void)hooks::write_local_script(join_path(dd.on_host, "bin/zenta"), client);
      break;
    case LocationKind::windows:
      // A failed write of the client leaves the switch, so zenta.cmd is not put beside a client
      // that did not arrive.
      if (!client.empty() && !atomic_write(join_path(dd.on_host, "bin/zenta"), client, 0755)) break;
      (void)atomic_write(join_path(dd.on_host, "bin/zenta.cmd"), hooks::kZentaCmd, 0755);
      break;
    case LocationKind::wsl: {
      // The pairs hold views, not copies: `client` has to outlive the install call below.
      std::vector<std::pair<std::string, std::string_view>> scripts;
      if (!client.empty()) scripts.emplace_back("zenta", client);
      scripts.emplace_back("zenta-open", hooks::kZentaOpen);
      (void)hooks::install_bin_scripts(loc.distro, dd, scripts);
      break;
    }
  }
}

// Leftovers of an earlier run, the turn file and stale requests, are cleared before the endpoint
// is registered. In the other order the bus could meet them as if the new agent had written them.
void register_task_bus(App& app, const Location& loc, const std::string& task_id) {
  auto bus = hooks::task_bus_dir(loc, task_id);
  auto turn = hooks::turn_file_path(loc, task_id);
  if (!bus || !turn) return;
  hooks::remove_turn_file(turn->on_host);
  hooks::clear_stale_requests(bus->on_host);
  register_bus_endpoint(app, task_id, *bus, *turn, loc);
}

// Claude, Codex and the plain shell have no hook file to install here and report success. The
// skill files are tried for whichever agent is passed, and their failure is not reported.
Status install_agent_hooks(const Location& loc, Agent agent) {
  (void)hooks::install_skill_files(loc);
  switch (agent) {
    case Agent::gemini: return hooks::install_gemini_hooks(loc);
    case Agent::opencode: return hooks::install_opencode_plugin(loc);
    case Agent::copilot: return hooks::install_copilot_hooks(loc);
    case Agent::antigravity: return hooks::install_antigravity_hooks(loc);
    case Agent::claude:
    case Agent::codex:
    case Agent::shell: break;
  }
  return {};
}

// A refused settings file is left exactly as it was and only costs that
// agent's status reports: the terminal opens all the same, and the page
// hears why, once per run for each agent and reason.
void tell_hooks_refused(App& app, Agent agent, const std::string& error) {
  // The set's key is the agent's name and the reason, split by a line break, and insert tells
  // whether the pair is new. The lock is a temporary of this condition, so it is released before
  // the event is built and sent.
  if (!app.hooks_refusals_told.lock()->insert(fmt::format("{}\n{}", agent_name(agent), error)).second) return;
  std::string out;
  json::Writer w(out);
  w.begin_object();
  write_text_field(w, "agent", agent_name(agent));
  write_text_field(w, "error", error);
  w.end_object();
  emit(app, "agent-hooks-refused", std::move(out));
}

}  // namespace

// The task itself is skipped by its id, so it may already be in the state's list. Folders are
// compared as plain text: "/a/b" and "/a/b/" count as different.
bool shares_folder(const AppState& state, const Task& task) {
  return std::any_of(state.tasks.begin(), state.tasks.end(), [&](const Task& t) {
    return t.id != task.id && !t.draft && t.project_id == task.project_id && t.agent == task.agent &&
           t.worktree == task.worktree;
  });
}

// The order matters: the task is checked before anything is written, files and hooks are ready
// before the agent runs, and the tables are touched after the spawn succeeded. An early return
// therefore leaves no status file entry for a terminal that never opened.
Status open_task_terminal(App& app, const Project& project, const Task& task, const std::string& term_id,
                          uint16_t cols, uint16_t rows, platform::ChannelPtr on_data) {
  const Location& loc = project.location;
  if (loc.kind == LocationKind::wsl && folder_missing(location_with_path(loc, task.worktree)))
    return fail(fmt::format("a pasta desta tarefa não existe mais ({}). Apague a tarefa para tirá-la da lista",
                            task.worktree));
  // The id becomes part of paths that are written and cleaned, and of the
  // agent's command line: one that the program did not make (a damaged or
  // edited state file) opens nothing.
  if (!is_uuid_v4(task.id)) return fail(fmt::format("id de tarefa inválido: {}", task.id));
  // Both settings and the sharing test are copied out under short locks, so the slow folder and
  // hook work in between does not hold up other commands that need the state.
  bool shared = false, hooks_on = false, claude_usage = false;
  {
    auto st = app.state.lock();
    shared = shares_folder(*st, task);
  }
  prepare_data_folder(app, loc, task.id);
  {
    auto st = app.state.lock();
    hooks_on = st->settings.agent_hooks;
    claude_usage = st->settings.claude_usage;
  }
  // A refusal is told to the page and the opening goes on, unlike the failures below, which end
  // it.
  if (hooks_on && task.agent != Agent::shell) {
    if (auto st = install_agent_hooks(loc, task.agent); !st) tell_hooks_refused(app, task.agent, st.error());
  }

  // task.started is still false on the first opening of a task and true on later ones; the command
  // line is built with that difference in view.
  auto launch = agents::agent_command_line(project, task, task.started, shared, claude_usage);
  if (!launch) return std::move(launch).take_error();
  if (auto st = spawn_terminal(app, term_id, *launch, cols, rows, std::move(on_data), task.id,
                               task.agent != Agent::claude);
      !st)
    return st;
  {
    // The entry is looked up with find and not made with []: the terminal may have ended already,
    // and a new entry would then stay behind for a task with no terminal.
    auto acts = app.activity.lock();
    if (auto it = acts->find(task.id); it != acts->end()) {
      it->second.shell = task.agent == Agent::shell;
      it->second.antigravity = task.agent == Agent::antigravity;
    }
  }
  // A plain shell task has no agent to report a status, so it gets no entry here.
  if (task.agent != Agent::shell) {
    if (auto rel = status_file_rel(loc, task.id)) (*app.status_files.lock())[task.id] = *rel;
  }
  // Needed just for a task not yet marked as started; a reopened one carries the mark already.
  if (!task.started) start_started_mark(app, term_id, task.id);
  return {};
}

// The shell's folder is the task's worktree when the id is found, else the project's path. The
// spawn gets no task id in either case, so the shell is not taken for the task's agent terminal.
Status open_shell(App& app, const Project& project, const std::optional<std::string>& task_id,
                  const std::string& term_id, uint16_t cols, uint16_t rows, platform::ChannelPtr on_data) {
  // A copy, because the task is used long after the state lock is released and the list may change
  // by then.
  std::optional<Task> task;
  if (task_id) {
    auto st = app.state.lock();
    for (const Task& t : st->tasks) {
      if (t.id != *task_id) continue;
      // A draft is an error and does not fall back to the project's folder, as an unknown id does.
      if (t.draft) return fail("tarefa ainda não começou");
      task = t;
      break;
    }
  }
  const Location& loc = project.location;
  std::string folder = task ? task->worktree : loc.path;
  if (loc.kind == LocationKind::wsl) {
    if (folder_missing(location_with_path(loc, folder)))
      return fail(fmt::format("esta pasta não existe mais ({})", folder));
    // A failed install is ignored: the shell is useful without the script.
    if (auto dd = data_dir(loc)) (void)hooks::install_bin_scripts(loc.distro, *dd, {{"zenta-open", hooks::kZentaOpen}});
  }
  LaunchCommand cmd;
  if (task) cmd.env = agents::terminal_env(loc, *task);
  switch (loc.kind) {
    case LocationKind::wsl:
      if (auto b = agents::browser_env(loc)) cmd.env.emplace_back("BROWSER", *b);
      // Windows passes a variable into WSL when WSLENV names it. This entry is made from the list
      // so far, so it has to come last; a variable added after it would not reach the shell.
      if (!cmd.env.empty()) cmd.env.push_back(agents::wslenv_env(cmd.env));
      cmd.program = kWslExe;
      // The Linux folder goes to wsl.exe as an argument. The other kinds set cwd, which for a
      // Windows process cannot be a Linux path.
      cmd.args = {"-d", loc.distro, "--cd", folder};
      break;
    case LocationKind::windows:
      cmd.env.emplace_back("PATH", path_var());
      cmd.program = agents::powershell_program();
      cmd.args = {"-NoLogo"};
      cmd.cwd = folder;
      break;
    case LocationKind::local: {
      const char* sh = std::getenv("SHELL");
      // SHELL can be unset or empty, for example when the program was not started from a terminal;
      // both cases give bash.
      cmd.program = sh && *sh ? sh : "bash";
      cmd.args = {"-l"};
      cmd.cwd = folder;
      break;
    }
  }
  return spawn_terminal(app, term_id, cmd, cols, rows, std::move(on_data), std::nullopt, false);
}

// Windows asks agent_installed for each agent in turn, with no shell started and no use of
// `limit`. The other kinds run one shell for all six names.
std::vector<Agent> available_agents(const Location& loc, std::chrono::milliseconds limit) {
  static constexpr Agent order[] = {Agent::claude, Agent::codex, Agent::antigravity,
                                    Agent::gemini, Agent::opencode, Agent::copilot};
  std::vector<Agent> out;
  if (loc.kind == LocationKind::windows) {
    for (Agent a : order)
      if (agent_installed(a)) out.push_back(a);
    return out;
  }
  // Prints the name of each command found, one per line. The closing `true` keeps the exit code at
  // 0 when the last name is missing, since the loop would otherwise end with the failed test.
  constexpr const char* probe =
      "for c in claude codex agy gemini opencode copilot; do command -v $c >/dev/null 2>&1 && echo $c; done; true";
  zenta::Command cmd;
  if (loc.kind == LocationKind::wsl) {
    cmd.program = kWslExe;
    // --exec runs the given shell directly. Without it the distribution's default shell would read
    // the line first and expand $c itself. The -l and -i flags load the user's start files, which
    // often add the agents' folders to PATH.
    cmd.args = {"-d", loc.distro, "--exec", wsl_login_shell(loc.distro), "-lic", probe};
  } else {
    cmd.program = user_shell();
    cmd.args = {"-lic", probe};
  }
  auto r = run_collect_for(std::move(cmd), limit);
  // The outer test is a probe that could not run, the inner one a probe without a result. Both
  // give the empty list, the same as when no agent is found.
  if (!r || !*r) return out;
  // Start files may print text of their own in any encoding, so the output is repaired and then
  // searched for each name. The reply follows `order`, not the order of the lines.
  std::string text = utf8_repair((*r)->out);
  for (Agent a : order)
    if (parse_agent_names(text, a)) out.push_back(a);
  return out;
}

std::string agent_list_json(const std::vector<Agent>& agents) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (Agent a : agents) w.string(agent_name(a));
  w.end_array();
  return out;
}

// --- Bodies --------------------------------------------------------------------

namespace {

// Covers the local place and each distribution a project uses. The set joins duplicates: three
// projects in one distribution give one removal there. Names are gathered under the lock and the
// removal runs after it is released.
Result<std::string> agent_hooks_remove(App& app) {
  std::set<std::string> distros;
  {
    auto st = app.state.lock();
    for (const Project& p : st->projects)
      if (p.location.kind == LocationKind::wsl) distros.insert(p.location.distro);
  }
  std::vector<Location> places{Location::local("")};
  for (const auto& d : distros) places.push_back(Location::wsl(d, ""));
  std::vector<std::string> errors;
  // One place's failure does not stop the others; all errors are returned together, one per line.
  for (const Location& loc : places)
    if (auto st = hooks::remove_agent_hooks(loc); !st) errors.push_back(st.error());
  if (errors.empty()) return json_null();
  return fail(fmt::format("{}", fmt::join(errors, "\n")));
}

}  // namespace

void agent_commands(CommandList& l) {
  struct TaskTerminal {
    std::string task_id, term_id;
    uint16_t cols, rows;
    platform::ChannelPtr on_data;
  };
  l.add("open_task_terminal", Runs::task, kApp,
        keys(key("taskId", &TaskTerminal::task_id), key("termId", &TaskTerminal::term_id),
             key("cols", &TaskTerminal::cols), key("rows", &TaskTerminal::rows),
             key("onData", &TaskTerminal::on_data)),
        started_task(&TaskTerminal::task_id),
        [](Env& env, const TaskTerminal& a, const Project& p, const Task& t) {
          return null_or(open_task_terminal(*env.app, p, t, a.term_id, a.cols, a.rows, a.on_data));
        });

  struct Shell {
    std::string project_id;
    std::optional<std::string> task_id;
    std::string term_id;
    uint16_t cols, rows;
    platform::ChannelPtr on_data;
  };
  // The dispatcher resolves just the project here. The task id is optional, so open_shell looks it
  // up itself.
  l.add("open_shell", Runs::task, kApp,
        keys(key("projectId", &Shell::project_id), key("taskId", &Shell::task_id), key("termId", &Shell::term_id),
             key("cols", &Shell::cols), key("rows", &Shell::rows), key("onData", &Shell::on_data)),
        project(&Shell::project_id), [](Env& env, const Shell& a, const Project& p) {
          return null_or(open_shell(*env.app, p, a.task_id, a.term_id, a.cols, a.rows, a.on_data));
        });

  struct InstallLine {
    std::string project_id;
    Agent agent;
  };
  l.add("agent_install_command", Runs::inline_main, kApp,
        keys(key("projectId", &InstallLine::project_id), key("agent", &InstallLine::agent)),
        project(&InstallLine::project_id), [](Env&, const InstallLine& a, const Project& p) {
          // An agent with no install line for this kind of location gives null, which is not an
          // error.
          auto line = agents::install_line(a.agent, p.location.kind);
          return line ? json_text(*line) : json_null();
        });

  struct Install {
    std::string project_id;
    Agent agent;
    std::string term_id;
    uint16_t cols, rows;
    platform::ChannelPtr on_data;
  };
  l.add("agent_install", Runs::task, kApp,
        keys(key("projectId", &Install::project_id), key("agent", &Install::agent), key("termId", &Install::term_id),
             key("cols", &Install::cols), key("rows", &Install::rows), key("onData", &Install::on_data)),
        project(&Install::project_id), [](Env& env, const Install& a, const Project& p) -> Result<std::string> {
          // Built from the agent and the location alone; the page sends no command text, just the
          // agent's name.
          auto launch = agents::install_launch(a.agent, p.location);
          if (!launch) return std::move(launch).take_error();
          return null_or(spawn_terminal(*env.app, a.term_id, *launch, a.cols, a.rows, a.on_data, std::nullopt, false));
        });

  struct ProjectId {
    std::string project_id;
  };
  l.add("available_agents", Runs::task, kApp, keys(key("projectId", &ProjectId::project_id)),
        project(&ProjectId::project_id),
        [](Env&, const ProjectId&, const Project& p) { return agent_list_json(available_agents(p.location)); });

  l.add("agent_hooks_remove", Runs::task, kApp, [](Env& env) { return agent_hooks_remove(*env.app); });
}

}  // namespace zenta::app
