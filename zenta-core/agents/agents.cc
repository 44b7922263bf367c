/*
 * Turns a task or an installer request into a LaunchCommand: a program, its arguments, environment
 * and start folder. agent_command_line first settles whether a session is resumed, then builds the
 * agent's command, puts the prompt and dependency steps before it, and last wraps the steps for
 * the location's shell. Files are touched through the path this process opens, while the text
 * handed to the shell holds the path as the location sees it. Session lookups and the status file
 * degrade quietly, but settings an agent needs make the launch fail.
 */
#include "zenta-core/agents/agents.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/exec/env.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/hooks/agent_hooks.h"
#include "zenta-core/hooks/claude_settings.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/tasks/names.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/lower.h"
#include "zenta-core/util/quote.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/uuid.h"

namespace zenta::agents {

namespace fs = std::filesystem;

// --- Agents table and installers ----------------------------------------------

namespace {

struct Installer {
  const char* windows;  // a PowerShell script address, or a whole command line
  const char* posix;    // a shell script address, or a whole command line
  // Runs the downloaded script; it plays no part when `posix` is a whole command line.
  const char* posix_shell = "bash";
};

// Addresses of the vendors' published install scripts. An entry that does
// not start with "https://" is a command line used as it stands.
const Installer* installer(Agent a) {
  // Static storage keeps the returned pointer valid after the call.
  static const Installer claude{"https://claude.ai/install.ps1", "https://claude.ai/install.sh"};
  static const Installer codex{"https://chatgpt.com/codex/install.ps1", "https://chatgpt.com/codex/install.sh", "sh"};
  static const Installer gemini{"npm install -g @google/gemini-cli", "npm install -g @google/gemini-cli"};
  static const Installer opencode{"npm install -g @opencode/cli", "https://opencode.ai/install"};
  static const Installer copilot{"winget install GitHub.Copilot", "https://gh.io/copilot-install"};
  static const Installer agy{"https://antigravity.google/install.ps1", "https://antigravity.google/install.sh"};
  switch (a) {
    case Agent::claude: return &claude;
    case Agent::codex: return &codex;
    case Agent::gemini: return &gemini;
    case Agent::opencode: return &opencode;
    case Agent::copilot: return &copilot;
    case Agent::antigravity: return &agy;
    case Agent::shell: break;
  }
  return nullptr;
}

bool is_address(std::string_view s) { return s.starts_with("https://"); }

}  // namespace

std::optional<std::string> install_line(Agent agent, LocationKind kind) {
  const Installer* in = installer(agent);
  if (!in) return std::nullopt;
  if (kind == LocationKind::windows) {
    if (!is_address(in->windows)) return std::string(in->windows);
    // Downloaded whole before it runs; a failed download stops here.
    return fmt::format(
        "$f = Join-Path ([IO.Path]::GetTempPath()) ('zenta-install-' + [guid]::NewGuid() + '.ps1'); try {{ "
        "Invoke-WebRequest -UseBasicParsing -Uri {} -OutFile $f -ErrorAction Stop; & $f }} finally {{ "
        "Remove-Item -Force -ErrorAction SilentlyContinue $f }}",
        ps_quote(in->windows));
  }
  if (!is_address(in->posix)) return std::string(in->posix);
  // The status is saved before rm overwrites it and handed back through a subshell, so the
  // surrounding shell does not exit. If curl fails with 22, the script is skipped, the temporary
  // file is removed and the line still ends with 22. --proto-redir holds redirects to HTTPS as
  // well.
  return fmt::format(
      "f=$(mktemp) && curl --proto '=https' --proto-redir '=https' -fsSL {} -o \"$f\" && {} \"$f\"; s=$?; "
      "rm -f \"$f\"; (exit $s)",
      sh_quote(in->posix), in->posix_shell);
}

Result<LaunchCommand> install_launch(Agent agent, const Location& loc) {
  auto line = install_line(agent, loc.kind);
  if (!line) return fail("este agente não tem instalador");
  LaunchCommand cmd;
  switch (loc.kind) {
    case LocationKind::windows: {
      cmd.program = powershell_program();
      // The line appears twice: quoted, as text to print, and bare, as code to run. Quoting the
      // second would only print it again.
      std::string shown = fmt::format("Write-Host {}; {}", ps_quote(*line), *line);
      cmd.args = {"-NoLogo", "-ExecutionPolicy", "Bypass", "-Command", shown};
      cmd.env = {{"PATH", path_var()}};
      if (auto p = windows_profile_dir()) cmd.cwd = *p;
      return cmd;
    }
    case LocationKind::wsl:
      cmd.program = kWslExe;
      // --exec starts the login shell without passing through the distribution's default shell, so
      // the script after -lic arrives as one argument and is parsed once.
      cmd.args = {"-d", loc.distro, "--cd", "~", "--exec", wsl_login_shell(loc.distro), "-lic",
                  fmt::format("printf '%s\\n' {}; {}", sh_quote(*line), *line)};
      return cmd;
    case LocationKind::local: break;
  }
  cmd.program = user_shell();
  cmd.args = {"-lic", fmt::format("printf '%s\\n' {}; {}", sh_quote(*line), *line)};
  if (auto h = home_dir()) cmd.cwd = *h;
  return cmd;
}

// --- Quoting and the install step ----------------------------------------------

std::string shell_quote(LocationKind kind, std::string_view text) {
  return kind == LocationKind::windows ? ps_quote(text) : sh_quote(text);
}

bool file_exists_in(const Location& loc, std::string_view folder, std::string_view name) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing, and so does a path that cannot be
  // reached.
  return ::stat(host_path(loc, join_location_path(loc, folder, name)).c_str(), &st) == 0;
}

std::optional<std::string> package_manager_command(const Location& loc, std::string_view folder) {
  if (!file_exists_in(loc, folder, "package.json")) return std::nullopt;
  // The first match wins: a folder holding both pnpm-lock.yaml and yarn.lock gets pnpm.
  if (file_exists_in(loc, folder, "pnpm-lock.yaml")) return "pnpm install";
  if (file_exists_in(loc, folder, "yarn.lock")) return "yarn install";
  if (file_exists_in(loc, folder, "bun.lockb") || file_exists_in(loc, folder, "bun.lock")) return "bun install";
  return "npm install";
}

std::optional<std::string> install_deps_command(const Location& loc, const Task& task, std::string_view dir) {
  // The check uses the full path, but the step changes into `dir` as given, so it works only from
  // the task's worktree, where the terminal starts. The subshell, or Pop-Location, brings the
  // shell back there for the next step.
  auto pm = package_manager_command(loc, join_location_path(loc, task.worktree, dir));
  if (!pm) return std::nullopt;
  if (loc.kind == LocationKind::windows)
    return fmt::format("Push-Location {}; {}; Pop-Location", ps_quote(dir), *pm);
  return fmt::format("(cd {} && {})", sh_quote(dir), *pm);
}

// --- Environment and wrapper ------------------------------------------------------

std::optional<std::string> compose_project_name(const Location& loc, const Task& task) {
  // Expects <grand>/<parent>/<project folder name>. With the project at /src/app and a worktree at
  // /wt/Shop/fix.login/app, the last names agree and the result is "shop-fix-login". Tasks that
  // run in the project itself get no name.
  if (task.in_project || task.branch.empty() || task.worktree == loc.path) return std::nullopt;
  if (path_file_name(task.worktree) != path_file_name(loc.path)) return std::nullopt;
  auto parent = path_parent(task.worktree);
  if (!parent) return std::nullopt;
  auto grand = path_parent(*parent);
  if (!grand) return std::nullopt;
  std::string name = lower_text(fmt::format("{}-{}", path_file_name(*grand), path_file_name(*parent)));
  // Every character that is not an ASCII letter, digit or "_" becomes one
  // "-", a multi-byte character included.
  std::string out;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the character's length, so "é" (0xC3 0xA9) is skipped as a whole and
    // yields one "-". A stray continuation byte counts as length 1. A sequence cut short at the
    // end moves `i` past the size, which ends the loop.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 && (std::isalnum(c) || c == '_')) out += static_cast<char>(c);
    else out += '-';
    i += len;
  }
  // Compose wants a project name to begin with a letter or digit: "_app" becomes "app", and a name
  // made only of separators gives none.
  size_t start = out.find_first_not_of("-_");
  if (start == std::string::npos) return std::nullopt;
  return out.substr(start);
}

Env terminal_env(const Location& loc, const Task& task) {
  Env env{{"PORT", std::to_string(task.port)}, {"ZENTA_TASK_ID", task.id}};
  if (auto name = compose_project_name(loc, task)) env.emplace_back("COMPOSE_PROJECT_NAME", *name);
  return env;
}

std::string wrap_login_script(const std::vector<std::string>& steps) {
  // PATH is set inside the script because the login shell's profile files run first and could
  // replace a value set from outside. The steps are joined with ";", so a failed install does not
  // keep the agent from starting. The final exec leaves a usable shell once the agent ends.
  std::vector<std::string> all{"export PATH=\"$HOME/.zenta/bin:$PATH\""};
  all.insert(all.end(), steps.begin(), steps.end());
  all.emplace_back("exec \"${SHELL:-bash}\" -l");
  return fmt::format("{}", fmt::join(all, "; "));
}

std::string powershell_program() {
  if (auto p = find_on_path("pwsh")) return *p;
  return "powershell.exe";
}

std::optional<std::string> browser_env(const Location& loc) {
  // An empty BROWSER counts as unset.
  if (auto own = env_text("BROWSER"); own && !own->empty()) return std::nullopt;
  auto dd = data_dir(loc);
  if (!dd) return std::nullopt;
  return fmt::format("{}/bin/zenta-open", dd->in_location);
}

std::pair<std::string, std::string> wslenv_env(const Env& env) {
  // "/u" shares a variable only from Windows into the distribution. An existing "FOO/p" is kept in
  // front: "FOO/p:PORT/u:...". `env` must already hold its optional variables, since they are
  // listed only when found there.
  std::string existing = env_text("WSLENV").value_or("");
  std::string list = "PORT/u:ZENTA_TASK_ID/u:ZENTA_PROMPT/u:ZENTA_STATUS_FILE/u:ZENTA_AGENT/u";
  auto has = [&](std::string_view name) {
    for (const auto& [k, v] : env)
      if (k == name) return true;
    return false;
  };
  if (has("COMPOSE_PROJECT_NAME")) list += ":COMPOSE_PROJECT_NAME/u";
  if (has("BROWSER")) list += ":BROWSER/u";
  return {"WSLENV", existing.empty() ? list : fmt::format("{}:{}", existing, list)};
}

// --- Command line -------------------------------------------------------------------

bool claude_session_exists(const Location& loc, std::string_view task_id) {
  // The id travels as the script's "$1" and never becomes part of its text. ls fails when the
  // pattern matches no file, and a failed run also counts as no session.
  if (loc.kind == LocationKind::wsl)
    return run_wsl_sh(loc.distro, "ls \"$HOME\"/.claude/projects/*/\"$1\".jsonl >/dev/null 2>&1",
                      {std::string(task_id)})
        .ok();
  auto home = loc.kind == LocationKind::windows ? windows_profile_dir() : home_dir();
  if (!home) return false;
  // The error_code overloads keep a missing projects folder from throwing; the loop then does not
  // run and the answer is false.
  std::error_code ec;
  std::string file = fmt::format("{}.jsonl", task_id);
  for (fs::directory_iterator it(fs::path(*home) / ".claude" / "projects", ec), end; !ec && it != end;
       it.increment(ec)) {
    // A separate code is needed: an error on one candidate stored in `ec` would end the loop
    // before the remaining folders were checked.
    std::error_code e2;
    if (fs::is_regular_file(it->path() / file, e2)) return true;
  }
  return false;
}

bool copilot_session_exists(const Location& loc, std::string_view task_id) {
  if (loc.kind == LocationKind::wsl)
    return run_wsl_sh(loc.distro,
                      "for f in \"${COPILOT_HOME:-$HOME/.copilot}\"/session-state/\"$1\"*; do [ -e \"$f\" ] && "
                      "exit 0; done; exit 1",
                      {std::string(task_id)})
        .ok();
  auto dir = hooks::copilot_folder(loc);
  if (!dir) return false;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(*dir) / "session-state", ec), end; !ec && it != end; it.increment(ec)) {
    // A prefix is enough here, so a file or folder that carries the id followed by a suffix
    // matches too.
    if (utf8_repair(it->path().filename().string()).starts_with(task_id)) return true;
  }
  return false;
}

namespace {

// The status file the hooks write, as the location sees it; none when the
// data folder cannot be had. A status left by an earlier run is removed.
std::optional<std::string> prepare_status_file(const Location& loc, std::string_view task_id) {
  auto dd = data_dir(loc);
  // The id becomes a file name, so only a v4 UUID is accepted. With none returned, the launch goes
  // on without status reporting.
  if (!dd || !is_uuid_v4(task_id)) return std::nullopt;
  std::error_code ec;
  fs::create_directories(join_path(dd->on_host, "status"), ec);
  if (ec) return std::nullopt;
  fs::remove(join_path(dd->on_host, fmt::format("status/{}", task_id)), ec);
  return join_location_path(loc, join_location_path(loc, dd->in_location, "status"), task_id);
}

// A TOML string for a value inside the Codex notify list: a literal string
// when it can be one, else a basic string with escapes.
std::string toml_string(std::string_view s) {
  bool literal = true;
  for (char c : s)
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) literal = false;
  if (literal) return fmt::format("'{}'", s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Ends the notify command unless the payload's thread (its "thread-id") has
// a session file in Codex's folder. A payload without a thread id is taken
// as the user's, as older versions sent.
constexpr std::string_view kCodexOwnThreadTest =
    "t=$(printf \"%s\" \"$1\" | sed -n \"s/.*\\\"thread-id\\\":\\\"\\([^\\\"]*\\)\\\".*/\\1/p\"); "
    "if [ -n \"$t\" ]; then for f in \"${CODEX_HOME:-$HOME/.codex}\"/sessions/*/*/*/rollout-*\"$t\".jsonl; do "
    "[ -e \"$f\" ] || exit 0; break; done; fi; ";

// Returns the options with a leading space, ready to follow "codex". Each -c value is shell-quoted
// as a whole, around TOML that has quotes of its own.
Result<std::string> codex_options(const Location& loc, std::string_view task_id) {
  const LocationKind k = loc.kind;
  std::string notify;
  if (k == LocationKind::windows) {
    // Codex appends its JSON payload as a last argument, which PowerShell joins to the command
    // text; the closing "#" turns it into a comment. This form sets the status but writes no turn
    // file.
    notify =
        "notify=['powershell.exe','-NoProfile','-NonInteractive','-Command','if ($env:ZENTA_STATUS_FILE) { "
        "Set-Content -NoNewline -LiteralPath $env:ZENTA_STATUS_FILE -Value done }; exit 0 #']";
  } else {
    // In the script below, "$0" is the turn file and "$1" is the payload. The payload goes to a
    // .tmp file and is then renamed, so a reader never finds it half written. The script sits in a
    // TOML literal string, so it must not contain a single quote; its shell quoting is double
    // throughout. Its pieces are passed as format arguments because their braces would otherwise
    // be read as placeholders.
    auto turn = hooks::turn_file_path(loc, task_id);
    if (!turn) return std::move(turn).take_error();
    // Codex also notifies for the threads it starts on its own (the
    // request that names the thread, for one), early in the user's turn:
    // only a thread that keeps a session file is the user's, and only its
    // turn may say done and fill the turn file.
    notify = fmt::format("notify=['sh','-c','{}{}',{}]", kCodexOwnThreadTest,
                         "printf \"%s\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; [ -n \"$ZENTA_STATUS_FILE\" ] "
                         "&& printf done > \"$ZENTA_STATUS_FILE\"; exit 0",
                         toml_string(turn->in_location));
  }
  return fmt::format(" -c {} -c {} -c {} -c {}", shell_quote(k, notify),
                     shell_quote(k, "tui.notifications=['approval-requested']"),
                     shell_quote(k, "tui.notification_method='bel'"),
                     shell_quote(k, "tui.notification_condition='always'"));
}

Result<std::string> antigravity_program(const Location& loc) {
  auto dd = data_dir(loc);
  if (!dd) return std::move(dd).take_error();
  std::error_code ec;
  fs::create_directories(dd->on_host, ec);
  if (ec) return fail(os_error_text(ec.value()));
  constexpr std::string_view content = "{\"notifications\": true}\n";
  std::string host = join_path(dd->on_host, "agy-settings.json");
  // Written only when absent or different, so repeated launches leave the file alone.
  if (auto old = read_file(host); !old || *old != content) {
    if (auto st = atomic_write(host, content, 0600); !st) return std::move(st).take_error();
  }
  // The result is the start of a command line, with the path already quoted; the caller appends
  // its options after it.
  return "agy --settings " + shell_quote(loc.kind, join_location_path(loc, dd->in_location, "agy-settings.json"));
}

}  // namespace

Result<LaunchCommand> agent_command_line(const Project& project, const Task& task, bool resume, bool shared,
                                         bool claude_usage) {
  if (task.draft) return fail("tarefa ainda não começou");
  const Location& loc = project.location;
  const LocationKind k = loc.kind;
  const bool windows = k == LocationKind::windows;

  std::optional<std::string> status;
  // The shell gets no status file, and the later dereference of agent_program's result relies on
  // that.
  if (task.agent != Agent::shell) status = prepare_status_file(loc, task.id);

  bool by_id = false;
  if (task.own_session && (task.agent == Agent::claude || task.agent == Agent::copilot)) {
    by_id = true;
    // For sessions named by the task id, what is on disk overrides the caller's flag. A started
    // task whose session was never saved thus begins anew, with its prompt and its dependency
    // step, because both look at this updated value. Keep this ahead of pass_prompt.
    resume = task.agent == Agent::claude ? claude_session_exists(loc, task.id) : copilot_session_exists(loc, task.id);
  }
  const bool pass_prompt = !resume && !task.prompt.empty() && task.agent != Agent::shell;
  // "--" keeps a prompt such as "-v is broken" from being read as an option. F serves agents that
  // take the prompt as an option's value, joined by "=" for the same reason.
  const std::string T = windows ? "-- $p" : "-- \"$p\"";
  auto F = [&](std::string_view option) {
    return windows ? fmt::format("\"{}=$p\"", option) : fmt::format("{}=\"$p\"", option);
  };

  std::optional<std::string> agent_cmd;
  switch (task.agent) {
    case Agent::claude: {
      auto settings = hooks::write_claude_task_settings(loc, task.id, claude_usage);
      if (!settings) return std::move(settings).take_error();
      std::string S;
      // An id with a saved session resumes it, an id without one creates it under that id, and a
      // task without its own session continues the folder's latest.
      if (by_id && resume) S = fmt::format("--resume {} ", task.id);
      else if (by_id) S = fmt::format("--session-id {} ", task.id);
      else if (resume) S = "--continue ";
      std::string c = "claude " + S + "--settings " + shell_quote(k, *settings);
      if (!resume && pass_prompt) c += " " + T;
      agent_cmd = c;
      break;
    }
    case Agent::codex: {
      // When another task runs codex in the same folder, "--last" could pick that task's session,
      // so plain "codex resume" lets the user choose.
      if (resume && shared) {
        agent_cmd = "codex resume";
        break;
      }
      auto O = codex_options(loc, task.id);
      if (!O) return std::move(O).take_error();
      if (resume) agent_cmd = "codex" + *O + " resume --last";
      else if (pass_prompt) agent_cmd = "codex" + *O + " " + T;
      else agent_cmd = "codex" + *O;
      break;
    }
    case Agent::gemini:
      // The latest session may belong to the other task in the folder, so a shared resume starts
      // without choosing one.
      if (resume && shared) agent_cmd = "gemini";
      else if (resume) agent_cmd = "gemini --resume latest";
      else if (pass_prompt) agent_cmd = "gemini " + F("--prompt-interactive");
      else agent_cmd = "gemini";
      break;
    case Agent::opencode:
      if (resume && shared) agent_cmd = "opencode";
      else if (resume) agent_cmd = "opencode --continue";
      else if (pass_prompt) agent_cmd = "opencode " + F("--prompt");
      else agent_cmd = "opencode";
      break;
    case Agent::copilot: {
      std::string C;
      // One flag serves both an existing and a new session; here `resume` only decides whether the
      // prompt is passed.
      if (by_id) C = fmt::format("copilot --session-id={}", task.id);
      else if (resume && shared) C = "copilot --resume";
      else if (resume) C = "copilot --continue";
      else C = "copilot";
      if (pass_prompt) C += " " + F("--interactive");
      agent_cmd = C;
      break;
    }
    case Agent::antigravity: {
      auto A = antigravity_program(loc);
      if (!A) return std::move(A).take_error();
      if (resume && shared) agent_cmd = *A;
      else if (resume) agent_cmd = *A + " --continue";
      else if (pass_prompt) agent_cmd = *A + " " + F("--prompt-interactive");
      else agent_cmd = *A;
      break;
    }
    case Agent::shell: break;
  }

  std::vector<std::string> steps;
  // This step comes first, so that neither the install nor the agent inherits the prompt. Older
  // PowerShell, and the Legacy mode, pass embedded double quotes to programs unescaped, so
  // backslashes before a quote are doubled and the quote gets one more: a "b" becomes a \"b\", and
  // \" becomes \\\".
  if (pass_prompt)
    steps.emplace_back(windows ? "$p = $env:ZENTA_PROMPT; Remove-Item Env:ZENTA_PROMPT; if "
                                 "($PSVersionTable.PSVersion -lt [version]'7.3' -or $PSNativeCommandArgumentPassing "
                                 "-eq 'Legacy') { $p = $p -replace '(\\\\*)\"', '$1$1\\\"' }"
                               : "p=$ZENTA_PROMPT; unset ZENTA_PROMPT");
  if (task.install_deps && !resume) {
    // A task with several repositories gets one step for each that has a package.json; otherwise
    // the task folder alone is checked.
    if (!task.repos.empty() && !task.in_project) {
      for (const auto& r : task.repos)
        if (auto c = install_deps_command(loc, task, r.dir)) steps.push_back(*c);
    } else if (auto c = package_manager_command(loc, task.worktree)) {
      steps.push_back(*c);
    }
  }
  if (agent_cmd) steps.push_back(*agent_cmd);

  LaunchCommand out;
  out.env = terminal_env(loc, task);
  if (windows) {
    // PowerShell terminals do not go through wrap_login_script, so the bin folder is put on PATH
    // here.
    if (auto dd = data_dir(loc)) out.env.emplace_back("PATH", fmt::format("{}\\bin;{}", dd->on_host, path_var()));
  }
  if (pass_prompt) out.env.emplace_back("ZENTA_PROMPT", task.prompt);
  if (status) {
    out.env.emplace_back("ZENTA_STATUS_FILE", *status);
    out.env.emplace_back("ZENTA_AGENT", std::string(*agent_program(task.agent)));
  }
  if (k == LocationKind::wsl) {
    // BROWSER has to be added before wslenv_env reads the list, or it would not cross into the
    // distribution.
    if (auto b = browser_env(loc)) out.env.emplace_back("BROWSER", *b);
    out.env.push_back(wslenv_env(out.env));
  }

  switch (k) {
    case LocationKind::local:
      out.program = user_shell();
      out.args = {"-lic", wrap_login_script(steps)};
      out.cwd = task.worktree;
      break;
    case LocationKind::wsl:
      out.program = kWslExe;
      // The start folder goes through --cd because it is a path inside the distribution; `cwd`
      // stays unset.
      out.args = {"-d", loc.distro, "--cd", task.worktree, "--exec", wsl_login_shell(loc.distro), "-lic",
                  wrap_login_script(steps)};
      break;
    case LocationKind::windows:
      out.program = powershell_program();
      // -NoExit keeps the terminal open after the agent, as the final exec does elsewhere.
      // -Command must come last, since PowerShell takes everything after it as the command; with
      // no steps it is left out.
      out.args = {"-NoLogo", "-NoExit"};
      if (!steps.empty()) {
        out.args.emplace_back("-Command");
        out.args.push_back(fmt::format("{}", fmt::join(steps, "; ")));
      }
      out.cwd = task.worktree;
      break;
  }
  return out;
}

}  // namespace zenta::agents
