/*
 * Works out where a task's bus files lie and puts helper scripts into the `bin` of a data folder.
 * Paths are built in pairs from one relative path: one form for programs inside the location, one
 * for this process to open. Installing into a distribution uses both, writing through the host
 * form and then running chmod inside on the other. The script texts are constants that callers
 * pass in by name, so the writers know nothing of their content.
 */
#include "zenta-core/hooks/scripts.h"

#include <filesystem>

#include <fmt/format.h>

#include "zenta-core/exec/run.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/uuid.h"

namespace zenta::hooks {

namespace fs = std::filesystem;

// `rel_posix` is relative and written with "/". For windows, "bus/turns/x.json" becomes
// bus\turns\x.json in `in_location` only; `on_host` keeps the slashes.
static Result<BothPaths> under_data(const Location& loc, std::string_view rel_posix) {
  auto dd = data_dir(loc);
  if (!dd) return std::move(dd).take_error();
  std::string inside = dd->in_location;
  // The location's own separator for what its programs read; "/" is what
  // join_path gives for this process's side.
  if (loc.kind == LocationKind::windows) {
    std::string rel(rel_posix);
    for (char& c : rel)
      if (c == '/') c = '\\';
    inside = join_location_path(loc, inside, rel);
  } else {
    inside = join_location_path(loc, inside, rel_posix);
  }
  return BothPaths{inside, join_path(dd->on_host, rel_posix)};
}

Result<BothPaths> task_bus_dir(const Location& loc, std::string_view task_id) {
  if (!is_uuid_v4(task_id)) return fail(fmt::format("id de tarefa inválido: {}", task_id));
  return under_data(loc, fmt::format("bus/{}", task_id));
}

// The file lies in the shared bus/turns folder, not in the task's own bus/<id>, so clearing that
// folder does not remove it.
Result<BothPaths> turn_file_path(const Location& loc, std::string_view task_id) {
  if (!is_uuid_v4(task_id)) return fail(fmt::format("id de tarefa inválido: {}", task_id));
  return under_data(loc, fmt::format("bus/turns/{}.json", task_id));
}

// The usage copy goes through a temporary file of this run's own, so two
// status lines drawn at once cannot interleave their bytes in one file.
const std::string_view kStatuslineScript =
    "#!/bin/sh\n"
    "# zenta-statusline: the Claude Code status line Zenta sets for its tasks. It keeps the plan usage\n"
    "# Claude Code reports (5-hour session and week) for Zenta's status bar, then shows the user's\n"
    "# own status line, if they have one, with the same input.\n"
    "r=\"$1\"\n"
    "t=\"$r/usage/.in.$$\"\n"
    "mkdir -p \"$r/usage\" && cat > \"$t\" || exit 0\n"
    "if grep -q '\"rate_limits\"' \"$t\"; then\n"
    "  cp \"$t\" \"$r/usage/claude.json.tmp.$$\" && mv \"$r/usage/claude.json.tmp.$$\" \"$r/usage/claude.json\"\n"
    "fi\n"
    "[ -s \"$r/statusline-user\" ] && sh \"$r/statusline-user\" < \"$t\"\n"
    "rm -f \"$t\" \"$r/usage/claude.json.tmp.$$\"\n"
    "exit 0\n";

// Tries the two install folders in turn and ends with code 2 when neither has bash. Each test is a
// line of its own because cmd expands %ZENTA_BASH% when it reads a line or a bracketed block, so a
// value set within a block would not be seen there. %~dp0 ends in a backslash, so "%~dp0zenta" is
// the `zenta` file beside this one.
const std::string_view kZentaCmd =
    "@echo off\r\n"
    "setlocal\r\n"
    "set \"ZENTA_BASH=%ProgramFiles%\\Git\\bin\\bash.exe\"\r\n"
    "if not exist \"%ZENTA_BASH%\" set \"ZENTA_BASH=%LocalAppData%\\Programs\\Git\\bin\\bash.exe\"\r\n"
    "if not exist \"%ZENTA_BASH%\" (\r\n"
    "  echo zenta: Git Bash not found; install Git for Windows 1>&2\r\n"
    "  exit /b 2\r\n"
    ")\r\n"
    "\"%ZENTA_BASH%\" \"%~dp0zenta\" %*\r\n";

// Only web addresses and paths that exist are handed on: an opener takes an
// option-like or made-up text as whatever it looks like.
const std::string_view kZentaOpen =
    "#!/bin/sh\n"
    "# zenta-open: BROWSER of the terminals Zenta opens in WSL. Web addresses go to the\n"
    "# Windows browser, existing files and folders to the Explorer; nothing else is opened.\n"
    "for a in \"$@\"; do\n"
    "  case \"$a\" in\n"
    "    http://*|https://*)\n"
    "      r=$(command -v rundll32.exe) || r=/mnt/c/Windows/System32/rundll32.exe\n"
    "      \"$r\" url.dll,FileProtocolHandler \"$a\" >/dev/null 2>&1 ;;\n"
    "    *)\n"
    "      [ -e \"$a\" ] || continue\n"
    "      case \"$a\" in -*) a=\"./$a\" ;; esac\n"
    "      w=$(wslpath -w \"$a\" 2>/dev/null) || continue\n"
    "      e=$(command -v explorer.exe) || e=/mnt/c/Windows/explorer.exe\n"
    "      \"$e\" \"$w\" >/dev/null 2>&1 ;;\n"
    "  esac\n"
    "done\n"
    "exit 0\n";

Status install_bin_scripts(std::string_view distro, const DataDir& dd,
                           const std::vector<std::pair<std::string, std::string_view>>& scripts) {
  // Held until the return, so the chmod is covered as well as the writes.
  auto lock = lock_scripts_mutex();
  std::error_code ec;
  fs::create_directories(join_path(dd.on_host, "bin"), ec);
  if (ec) return fail(os_error_text(ec.value()));
  std::vector<std::string> written;
  for (const auto& [name, text] : scripts) {
    std::string host = join_path(dd.on_host, "bin/" + name);
    // A file that is absent or cannot be read counts as different and is written.
    if (auto old = read_file(host); old && *old == text) continue;
    if (auto st = atomic_write(host, text, 0755); !st) return st;
    // The inside form, because chmod runs in the distribution and could not use the host path.
    written.push_back(dd.in_location + "/bin/" + name);
  }
  // With nothing new, no command is started in the distribution.
  if (written.empty()) return {};
  // The paths go in as arguments and are expanded by "$@", so a blank in one does not split it.
  auto r = run_wsl_sh(distro, "chmod +x \"$@\"", written);
  if (!r) return std::move(r).take_error();
  return {};
}

Status write_local_script(const std::string& path, std::string_view text) {
  if (auto st = atomic_write(path, text, 0755); !st) return st;
  // A script of an older run may have lost its execute bits.
  std::error_code ec;
  // Sets the bits exactly, whatever the umask. `ec` keeps the call from throwing, and the result
  // is success once the text is in place.
  fs::permissions(path, fs::perms(0755), ec);
  return {};
}

}  // namespace zenta::hooks
