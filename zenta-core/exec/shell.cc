/*
 * Chooses login shells, looks programs up on PATH and starts programs for the user.
 * wsl_login_shell keeps its answers in login_shells, guarded by login_lock, and asks the
 * distribution with the lock released. open_with_system checks its target, cleans the environment
 * through launch_env and passes the command to spawn_detached, whose thread reaps the child.
 * run_vscode instead waits for its command, and is_not_found recognises a failed start by its
 * error text.
 */
#include "zenta-core/exec/shell.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/exec/env.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

extern char** environ;

namespace zenta {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// "/usr/bin/zsh" gives "zsh"; text without a slash comes back whole, and a trailing slash gives an
// empty name.
std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

// The error_code overload makes a missing or unreadable path count as false instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::string user_shell() {
  std::string shell = env_text("SHELL").value_or("");
  std::error_code ec;
  // An unset SHELL arrives here as empty text, which matches no name and so ends in "bash".
  if (one_of(base_name(shell), {"sh", "zsh", "ksh", "bash", "dash"}) && fs::exists(shell, ec)) return shell;
  return "bash";
}

namespace {

struct LoginShell {
  std::string shell;
  std::optional<clock_type::time_point> until;  // none: for the life of the process
};

std::mutex login_lock;
// Guarded by login_lock. std::less<> lets find take a string_view without building a string.
std::map<std::string, LoginShell, std::less<>> login_shells;

void remember(std::string_view distro, std::string shell, std::optional<clock_type::time_point> until) {
  std::lock_guard g(login_lock);
  login_shells[std::string(distro)] = LoginShell{std::move(shell), until};
}

// The shell answers "-lic" within the limit. Its output is read while it
// runs, so a chatty login script cannot fill the pipe and stall the probe;
// at the limit the probe is killed with everything it started.
bool probe_shell(std::string_view distro, const std::string& shell, std::chrono::milliseconds limit) {
  Command cmd;
  cmd.program = kWslExe;
  cmd.args = {"-d", std::string(distro), "--exec", shell, "-lic", "printf zenta-ok"};
  cmd.err = Stdio::null;
  auto child = spawn(cmd);
  if (!child) return false;
  auto out = collect_output(*child, clock_type::now() + limit);
  // The marker is searched for rather than compared, because login scripts may print text around
  // it. A collection error, a timeout and a missing marker all give false; the exit status is not
  // looked at.
  return out && *out && (*out)->out.find("zenta-ok") != std::string::npos;
}

}  // namespace

std::string wsl_login_shell(std::string_view distro) {
  return wsl_login_shell(distro, kLoginProbeLimit, kLoginRetryAfter);
}

std::string wsl_login_shell(std::string_view distro, std::chrono::milliseconds probe_limit,
                            std::chrono::milliseconds retry_after) {
  {
    // The lock covers only the lookup, so a slow distribution does not hold up callers asking
    // about another. Two threads may therefore probe the same one at once, and the later answer
    // replaces the earlier. An expired entry falls through to a new probe.
    std::lock_guard g(login_lock);
    auto it = login_shells.find(distro);
    if (it != login_shells.end() && (!it->second.until || *it->second.until > clock_type::now()))
      return it->second.shell;
  }
  auto answer = run_wsl_sh(distro, "getent passwd \"$(id -un)\" | cut -d: -f7");
  // This fallback is not remembered, so the next call asks the distribution again.
  if (!answer) return "bash";
  std::string shell(trim(*answer));
  std::string_view name = base_name(shell);
  // An answer that is not an absolute path to a listed shell, such as "/usr/bin/fish", settles on
  // bash for the life of the process.
  if (shell.empty() || shell.front() != '/' || !one_of(name, {"sh", "zsh", "ksh", "ash", "bash", "dash"})) {
    remember(distro, "bash", std::nullopt);
    return "bash";
  }
  // bash skips the probe, whose failure would only lead to bash again.
  if (name == "bash" || probe_shell(distro, shell, probe_limit)) {
    remember(distro, shell, std::nullopt);
    return shell;
  }
  // Until the expiry, callers get "bash" at once instead of waiting out the probe limit again.
  remember(distro, "bash", clock_type::now() + retry_after);
  return "bash";
}

std::optional<std::string> copilot_home() {
  auto v = env_text("COPILOT_HOME");
  if (!v || trim(*v).empty()) return std::nullopt;
  // The value is returned untrimmed; trimming only serves the blank test.
  return v;
}

std::string path_var() { return env_text("PATH").value_or(""); }

std::optional<std::string> find_on_path(std::string_view program) {
  std::string path = path_var();
  // A view into path, which must stay alive and unchanged during the loop. "/a::/b" tries /a,
  // skips the empty entry, then tries /b.
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    if (!entry.empty()) {
      for (const char* suffix : {".exe", ".cmd", ".bat"}) {
        fs::path candidate = fs::path(entry) / fmt::format("{}{}", program, suffix);
        if (is_regular(candidate)) return utf8_repair(candidate.string());
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> agent_program(Agent agent) {
  switch (agent) {
    case Agent::claude: return "claude";
    case Agent::codex: return "codex";
    case Agent::gemini: return "gemini";
    case Agent::opencode: return "opencode";
    case Agent::copilot: return "copilot";
    case Agent::antigravity: return "agy";
    case Agent::shell: break;
  }
  return std::nullopt;
}

bool agent_installed(Agent agent) {
  auto program = agent_program(agent);
  return program && find_on_path(*program).has_value();
}

bool parse_agent_names(std::string_view output, Agent agent) {
  auto program = agent_program(agent);
  if (!program) return false;
  while (true) {
    size_t nl = output.find('\n');
    // The whole line must match, so "codex-cli" does not count as codex. A last line without a
    // newline is compared before the loop gives up.
    if (trim(output.substr(0, nl)) == *program) return true;
    if (nl == std::string_view::npos) return false;
    output.remove_prefix(nl + 1);
  }
}

void launch_env(Command& cmd) {
  auto appdir_value = env_text("APPDIR");
  if (!appdir_value) return;
  std::string_view appdir = *appdir_value;
  while (!appdir.empty() && appdir.back() == '/') appdir.remove_suffix(1);
  // An APPDIR of "/" is trimmed to nothing, and an empty prefix would match every absolute path.
  if (appdir.empty()) return;
  // The check after the prefix keeps whole folder names apart: with /tmp/app, "/tmp/app/lib" is
  // inside and "/tmp/app2" is not.
  auto inside = [&](std::string_view entry) {
    return entry.substr(0, appdir.size()) == appdir &&
           (entry.size() == appdir.size() || entry[appdir.size()] == '/');
  };
  // Goes through the whole environment, not a fixed list of names, so APPDIR itself is removed as
  // well. A variable that is not valid UTF-8 is inherited as it stands.
  for (char** e = environ; e && *e; e++) {
    std::string_view var = *e;
    size_t eq = var.find('=');
    if (eq == std::string_view::npos || !valid_utf8(var)) continue;
    std::string_view name = var.substr(0, eq), value = var.substr(eq + 1);
    std::vector<std::string_view> kept;
    bool changed = false;
    while (true) {
      size_t colon = value.find(':');
      std::string_view entry = value.substr(0, colon);
      if (inside(entry))
        changed = true;
      else
        kept.push_back(entry);
      if (colon == std::string_view::npos) break;
      value.remove_prefix(colon + 1);
    }
    // With APPDIR=/tmp/app, "/tmp/app/lib:/usr/lib" becomes "/usr/lib". Changes apply in order, so
    // a cleaned value overrides one set on the command before this call.
    if (!changed) continue;
    if (kept.empty())
      cmd.unset_env(std::string(name));
    else
      cmd.set_env(std::string(name), fmt::format("{}", fmt::join(kept, ":")));
  }
}

Status spawn_detached(Command cmd) {
  cmd.in = cmd.out = cmd.err = Stdio::inherit;
  auto child = spawn(cmd);
  if (!child) return std::move(child).take_error();
  // The thread must own the Child: destroying it here, before it was reaped, would kill the
  // program just started. The lambda is mutable because wait changes the Child.
  std::thread([c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
  return {};
}

namespace {

bool is_web_address(std::string_view s) {
  auto starts = [&](std::string_view p) {
    if (s.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); i++)
      if (std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // Refuses control characters. Reading the bytes as unsigned lets those from 0x80 up pass, where
  // a signed char would be negative and fall below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Status open_with_system(std::string_view target) {
  std::error_code ec;
  // The error_code overload turns a failed file check into a refusal instead of an exception.
  bool path_ok = !target.empty() && target.front() != '-' && fs::exists(fs::path(target), ec);
  if (!is_web_address(target) && !path_ok)
    return fail(fmt::format("só dá para abrir um endereço http ou https ou uma pasta que existe ({})",
                            target));
  Command cmd;
  cmd.program = "xdg-open";
  cmd.args = {std::string(target)};
  launch_env(cmd);
  return spawn_detached(std::move(cmd));
}

std::optional<std::string> vscode_windows_path() {
  if (auto found = find_on_path("code")) return found;
  struct Place {
    const char* var;
    std::initializer_list<const char*> folders;
  };
  const Place places[] = {
      {"LOCALAPPDATA", {"Programs", "Microsoft VS Code"}},
      {"ProgramFiles", {"Microsoft VS Code"}},
      {"ProgramFiles(x86)", {"Microsoft VS Code"}},
  };
  for (const auto& p : places) {
    const char* base = std::getenv(p.var);
    if (!base) continue;
    fs::path candidate(base);
    // With LOCALAPPDATA=L this builds L/Programs/Microsoft VS Code/bin/code.cmd. The first regular
    // file wins, so the per-user folder comes before the shared ones.
    for (const char* f : p.folders) candidate /= f;
    candidate = candidate / "bin" / "code.cmd";
    if (is_regular(candidate)) return utf8_repair(candidate.string());
  }
  return std::nullopt;
}

Status run_vscode(Command cmd) {
  auto out = run_collect(std::move(cmd));
  if (!out) return std::move(out).take_error();
  if (out->status.success()) return {};
  std::string detail(first_chars(trim(utf8_repair(out->err)), 400));
  if (detail.empty()) detail = out->status.text();
  return fail(fmt::format("VS Code: {}", detail));
}

// Compares the whole text, so it matches only while the start error is passed on without a label
// or prefix.
bool is_not_found(std::string_view error_text) { return error_text == os_error_text(ENOENT); }

std::unique_lock<std::mutex> lock_scripts_mutex() {
  // Created on the first call and shared by all callers. The caller must keep the returned lock in
  // a variable while writing, since dropping it unlocks at once, and must not call again on the
  // same thread while holding it.
  static std::mutex scripts;
  return std::unique_lock(scripts);
}

}  // namespace zenta
