// Shells, program lookup and launching programs that are not waited for.
//
// Agents and their probes run in the user's login shell ("-lic"): this
// machine's from SHELL, a distribution's from its passwd entry (probed once
// and remembered). Programs started for the user (the system opener, VS Code)
// get a clean environment when this application runs from an AppImage.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/exec/process.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// SHELL when its base name is sh, zsh, ksh, bash or dash and it names an
// existing file; otherwise "bash".
std::string user_shell();

// The login shell of the distribution's user, or "bash". A shell other than
// bash is accepted only when it answers a "-lic" probe within the time
// limit; a failed probe is tried again after 600 s. Never fails.
std::string wsl_login_shell(std::string_view distro);
// The same with other limits (tests shorten them).
std::string wsl_login_shell(std::string_view distro, std::chrono::milliseconds probe_limit,
                            std::chrono::milliseconds retry_after);
// Killed when more than 6 s have passed.
inline constexpr std::chrono::milliseconds kLoginProbeLimit{6060};
inline constexpr std::chrono::milliseconds kLoginRetryAfter{600'000};

// COPILOT_HOME when set and not blank.
std::optional<std::string> copilot_home();

// PATH, empty when unset.
std::string path_var();

// The first PATH entry holding `program` with ".exe", ".cmd" or ".bat" (in
// that order within an entry) as a regular file. This lookup serves windows
// locations; the bare name is never tried. Empty entries are skipped: they
// would mean the application's working folder.
std::optional<std::string> find_on_path(std::string_view program);

// The agent's program name ("agy" for antigravity); none for shell.
std::optional<std::string_view> agent_program(Agent agent);

// The agent's program is found by find_on_path; never for shell.
bool agent_installed(Agent agent);

// The agent's program name stands alone (blanks trimmed) on one of the
// output's lines.
bool parse_agent_names(std::string_view output, Agent agent);

// Removes the AppImage's own folders (APPDIR) from the path-list variables
// the command would inherit; a variable left with nothing is removed.
void launch_env(Command& cmd);

// Starts the command and returns at once; a thread reaps it when it ends.
// The error is the system's text of the failed start.
Status spawn_detached(Command cmd);

// Opens an http(s) address or an existing path with xdg-open. Anything else
// is refused: the opener would take an option-like text as an option.
Status open_with_system(std::string_view target);

// VS Code's launcher on Windows: "code" on PATH, else its usual install
// folders under LOCALAPPDATA, ProgramFiles and ProgramFiles(x86).
std::optional<std::string> vscode_windows_path();

// Runs a prepared VS Code launcher to completion. Failure to start gives the
// system's text (see is_not_found); an unsuccessful end gives
// "VS Code: <stderr cut to 400 characters>" or the exit status in words.
Status run_vscode(Command cmd);

// The error text of a start failure says the program does not exist.
bool is_not_found(std::string_view error_text);

// Serialises the writing of the data folder's helper scripts.
std::unique_lock<std::mutex> lock_scripts_mutex();

}  // namespace zenta
