// What a task terminal runs: the agents' table, their installers, the
// dependency install step, the terminal's environment and the login-shell
// wrapper, and the agent's command line with its prompt and session.
//
// A task terminal always runs a shell, never the agent directly: a login
// shell with "-lic" on POSIX locations, PowerShell on Windows ones. The
// prompt never becomes shell text: it travels in ZENTA_PROMPT, which the
// script reads once into a variable and unsets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zenta-core/state/state.h"
#include "zenta-core/util/launch.h"
#include "zenta-core/util/result.h"

namespace zenta::agents {

using Env = std::vector<std::pair<std::string, std::string>>;

// --- Agents table and installers ----------------------------------------------

// The command line that installs the agent for the location's platform, as
// it is shown to the user and run; none for the shell. Vendor scripts are
// fetched over HTTPS only into a temporary file and run only once the
// download completed.
std::optional<std::string> install_line(Agent agent, LocationKind kind);

// The installer's terminal launch: the line is echoed, then run in the
// user's login shell (PowerShell on Windows, the distribution's login shell
// in its home folder for wsl). Fails for the shell.
Result<LaunchCommand> install_launch(Agent agent, const Location& loc);

// --- Quoting and the install step ----------------------------------------------

// POSIX single quotes for local and wsl, PowerShell single quotes for windows.
std::string shell_quote(LocationKind kind, std::string_view text);

// Whether folder/name exists (file or folder), reached as this process opens it.
bool file_exists_in(const Location& loc, std::string_view folder, std::string_view name);

// "pnpm install", "yarn install", "bun install" or "npm install" by the lock
// files present; none without a package.json.
std::optional<std::string> package_manager_command(const Location& loc, std::string_view folder);

// The step for the sub-repository `dir` of the task folder, run from there.
std::optional<std::string> install_deps_command(const Location& loc, const Task& task, std::string_view dir);

// --- Environment and wrapper ------------------------------------------------------

// PORT, ZENTA_TASK_ID and, for a task folder of the usual shape,
// COMPOSE_PROJECT_NAME, in that order.
Env terminal_env(const Location& loc, const Task& task);
// The value COMPOSE_PROJECT_NAME would get, or none.
std::optional<std::string> compose_project_name(const Location& loc, const Task& task);

// The data folder's bin first on PATH, the steps, then the user's login shell.
std::string wrap_login_script(const std::vector<std::string>& steps);

// "pwsh" when it is on PATH, else "powershell.exe".
std::string powershell_program();

// BROWSER for wsl terminals: the data folder's zenta-open, unless the
// application has a BROWSER of its own.
std::optional<std::string> browser_env(const Location& loc);

// WSLENV carrying the task variables (and COMPOSE_PROJECT_NAME and BROWSER
// when `env` has them) into the distribution, after the application's own.
std::pair<std::string, std::string> wslenv_env(const Env& env);

// --- Command line -------------------------------------------------------------------

// The task agent's terminal launch. `resume` is the task's `started` flag;
// `shared` says another non-draft task of the project runs the same agent in
// the same folder; `claude_usage` is the setting of that name.
Result<LaunchCommand> agent_command_line(const Project& project, const Task& task, bool resume, bool shared,
                                         bool claude_usage);

// Whether the agent's session named by the task id exists already.
bool claude_session_exists(const Location& loc, std::string_view task_id);
bool copilot_session_exists(const Location& loc, std::string_view task_id);

}  // namespace zenta::agents
