/*
 * Builds the JSON settings file that one agent launch is given, whose hooks report status, deliver
 * notices and save finished turns through files. The command builders produce shell text for the
 * location's platform, the JSON helpers wrap it, and write_claude_task_settings puts the parts
 * together and saves them. Two views of the same folders run through the code: this process writes
 * through `on_host` paths, while texts the agent will run carry `in_location` paths. Mixing them
 * up would break locations where the two differ.
 */
#include "zenta-core/hooks/claude_settings.h"

#include <filesystem>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/hooks/settings_file.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/quote.h"

namespace zenta::hooks {

namespace fs = std::filesystem;
using json::Value;

// The word goes in unquoted and printf takes it as its format, so it must be plain, with no
// spaces, % or shell characters; callers here pass "working", "waiting" or "done". Neither form
// writes a line feed after it.
std::string claude_status_command(LocationKind kind, std::string_view s, std::string_view word) {
  if (kind == LocationKind::windows)
    return fmt::format("powershell -NoProfile -Command \"Set-Content -NoNewline -Path {} -Value {}\"", ps_quote(s),
                       word);
  return fmt::format("printf {} > {}", word, sh_quote(s));
}

// Prints the notice and then deletes it, so each one is delivered once. With no file the command
// prints nothing and still succeeds.
std::string claude_notice_command(LocationKind kind, std::string_view n) {
  if (kind == LocationKind::windows) {
    std::string q = ps_quote(n);
    return fmt::format("powershell -NoProfile -Command \"if (Test-Path {0}) {{ Get-Content -Raw {0}; Remove-Item {0} }}\"",
                       q);
  }
  return fmt::format("f={}; if [ -f \"$f\" ]; then cat \"$f\"; rm -f \"$f\"; fi", sh_quote(n));
}

// Saves the hook's standard input beside the target and renames it, so take_turn_file, which reads
// only the final name, does not pick up a half-written turn. For "7.json" the text first goes to
// "7.json.tmp"; in the sh form a failed cat stops before mv.
std::string claude_turn_command(LocationKind kind, std::string_view t) {
  std::string tmp = std::string(t) + ".tmp";
  if (kind == LocationKind::windows)
    return fmt::format(
        "powershell -NoProfile -Command \"[IO.File]::WriteAllText({0}, (New-Object "
        "IO.StreamReader([Console]::OpenStandardInput(), [Text.Encoding]::UTF8)).ReadToEnd()); Move-Item -Force {0} "
        "{1}\"",
        ps_quote(tmp), ps_quote(t));
  return fmt::format("cat > {0} && mv {0} {1}", sh_quote(tmp), sh_quote(t));
}

static Value command_entry(std::string cmd) {
  return jobject({{"type", jtext("command")}, {"command", jtext(cmd)}});
}

// Gives an array of one group, [{"matcher": ..., "hooks": [...]}], holding all the commands;
// without a matcher the key is left out altogether.
static Value group(std::vector<std::string> cmds, std::optional<std::string_view> matcher = std::nullopt) {
  std::vector<Value> entries;
  for (auto& c : cmds) entries.push_back(command_entry(std::move(c)));
  std::vector<json::Member> m;
  if (matcher) m.push_back({"matcher", jtext(*matcher)});
  m.push_back({"hooks", jarray(std::move(entries))});
  return jarray({jobject(std::move(m))});
}

// The user's own status line from ~/.claude/settings.json: its command
// (unless it is ours) and its padding.
struct UserStatusLine {
  std::optional<std::string> command;
  std::optional<Value> padding;
};

static UserStatusLine user_status_line(const Location& loc) {
  UserStatusLine out;
  auto home = agent_config_home(loc);
  if (!home) return out;
  auto text = read_text(join_path(*home, ".claude/settings.json"));
  if (!text) return out;
  auto root = json::parse(*text);
  if (!root || !root->is_object()) return out;
  const Value* line = root->find("statusLine");
  if (!line || !line->is_object()) return out;
  if (const Value* pad = line->find("padding")) out.padding = *pad;
  // Our own command must not be taken for the user's, or it would be saved as the line to show
  // after ours. Padding is kept either way.
  if (const Value* cmd = line->find("command"); cmd && cmd->is_string() &&
                                                 cmd->text.find("zenta-statusline") == std::string::npos)
    out.command = cmd->text;
  return out;
}

// Installs the status-line script and the user's command beside it; nullopt
// when any of it fails, and the settings then go without a status line.
static std::optional<Value> status_line(const Location& loc) {
  auto dd = data_dir(loc);
  if (!dd) return std::nullopt;
  std::error_code ec;
  fs::create_directories(join_path(dd->on_host, "bin"), ec);
  if (ec) return std::nullopt;
  fs::create_directories(join_path(dd->on_host, "usage"), ec);
  if (ec) return std::nullopt;
  // In wsl the script is installed through the distribution; elsewhere this process writes it
  // directly.
  if (loc.kind == LocationKind::wsl) {
    if (!install_bin_scripts(loc.distro, *dd, {{"zenta-statusline", kStatuslineScript}})) return std::nullopt;
  } else if (!write_local_script(join_path(dd->on_host, "bin/zenta-statusline"), kStatuslineScript)) {
    return std::nullopt;
  }
  UserStatusLine user = user_status_line(loc);
  std::string user_file = join_path(dd->on_host, "statusline-user");
  // Brought up to date on each launch: when the user has no command of their own, or it cannot be
  // read, the saved one is removed so that an old line does not linger. A failed removal is
  // ignored.
  if (user.command) {
    if (!atomic_write(user_file, *user.command + "\n", 0600)) return std::nullopt;
  } else {
    fs::remove(user_file, ec);
  }
  std::string d = dd->in_location;
  // The script receives the data folder as its argument. Both paths are quoted separately, so a
  // folder with spaces still gives two words.
  std::vector<json::Member> m{{"type", jtext("command")},
                              {"command", jtext(fmt::format("sh {} {}", sh_quote(d + "/bin/zenta-statusline"),
                                                            sh_quote(d)))}};
  if (user.padding) m.push_back({"padding", *user.padding});
  return jobject(std::move(m));
}

Result<std::string> write_claude_task_settings(const Location& loc, std::string_view task_id, bool usage_line) {
  auto dd = data_dir(loc);
  if (!dd) return std::move(dd).take_error();
  std::error_code ec;
  for (const char* sub : {"status", "settings"}) {
    fs::create_directories(join_path(dd->on_host, sub), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  // The status file is named by the bare task id, so the hooks of different tasks write to
  // different files.
  std::string status = join_location_path(loc, join_location_path(loc, dd->in_location, "status"), task_id);
  auto turn = turn_file_path(loc, task_id);
  if (!turn) return std::move(turn).take_error();
  auto bus = task_bus_dir(loc, task_id);
  if (!bus) return std::move(bus).take_error();
  std::string notice = join_location_path(loc, bus->in_location, "notice");
  const LocationKind k = loc.kind;

  // A turn ends with Stop, but one cut short by an API error ends with
  // StopFailure and one the user interrupts with Esc with Interrupt; either
  // would otherwise leave the card working for good.
  auto turn_end = [&] {
    return group({claude_status_command(k, status, "done"), claude_turn_command(k, turn->in_location)});
  };
  Value root = jobject({});
  // Lets the agent run `zenta` commands without stopping for a permission prompt.
  set_member(root, "permissions", jobject({{"allow", jarray({jtext("Bash(zenta:*)"), jtext("Bash(zenta *)")})}}));
  // PostToolUse writes "working" again because a granted permission would otherwise leave the card
  // at "waiting". The matcher limits "waiting" to prompts that need an answer, so other
  // notifications do not overwrite "done". The notice is printed on UserPromptSubmit, whose hook
  // output the agent receives along with the prompt.
  set_member(root, "hooks",
             jobject({{"UserPromptSubmit",
                       group({claude_status_command(k, status, "working"), claude_notice_command(k, notice)})},
                      {"PostToolUse", group({claude_status_command(k, status, "working")})},
                      {"Notification", group({claude_status_command(k, status, "waiting")},
                                             "permission_prompt|elicitation_dialog")},
                      {"Stop", turn_end()},
                      {"StopFailure", turn_end()},
                      {"Interrupt", turn_end()}}));
  // The status line is optional: if it cannot be installed, the settings are still written and the
  // launch goes on. Windows is left out, as the command runs through sh.
  if (usage_line && k != LocationKind::windows) {
    if (auto line = status_line(loc)) set_member(root, "statusLine", std::move(*line));
  }
  std::string file = fmt::format("{}.json", task_id);
  if (auto st = atomic_write(join_path(dd->on_host, "settings/" + file), write_pretty(root), 0600); !st)
    return std::move(st).take_error();
  // For task 7 this deletes "7.json" directly in the data folder, and only after "settings/7.json"
  // has been written; a failure here does not matter to the result.
  fs::remove(join_path(dd->on_host, file), ec);
  return join_location_path(loc, join_location_path(loc, dd->in_location, "settings"), file);
}

}  // namespace zenta::hooks
