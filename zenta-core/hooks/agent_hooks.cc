/*
 * Installs and removes the small hooks through which coding agents report working, waiting or done
 * to Zenta, along with the skill text that teaches them the zenta command. A hook acts only when
 * ZENTA_AGENT names its agent and ZENTA_STATUS_FILE is set, and it overwrites that file with one
 * word. Settings shared with the user are parsed, edited and written back; Gemini's comments are
 * kept by making the same edit in the text and comparing the results. Files owned whole are just
 * written or deleted. Installers stop at their first error, while remove_agent_hooks goes on and
 * reports the collected errors together.
 */
#include "zenta-core/hooks/agent_hooks.h"

#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/run.h"
#include "zenta-core/exec/shell.h"
#include "zenta-core/hooks/jsonc.h"
#include "zenta-core/hooks/settings_file.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::hooks {

namespace fs = std::filesystem;
using json::Member;
using json::Value;

// Installed copies are recognised by strings in this text: install_skill_files looks for "name:
// zenta", and remove_skills for that and ZENTA_TASK_ID. A wording that drops either leaves copies
// that removal passes over. Other changes reach existing copies at the next install, because those
// then differ from this text.
const std::string_view kSkillText = R"(---
name: zenta
description: Talk to the other coding agents running in Zenta - send one a request, ask it a question, wait for its answer, list who can be reached. Use it whenever ZENTA_TASK_ID is set in the environment (a terminal opened by Zenta) and the user asks to message, ask, delegate to, wait for or check on another agent. Inside Zenta, other agent orchestrators cannot reach these agents.
---

# Zenta: agents linked to this one

You are running in a terminal opened by Zenta (`$ZENTA_TASK_ID` is set). The user links agents on Zenta's canvas; the `zenta` command reaches the agents linked to this one, each working in its own branch and terminal. Use it for anything about other agents here, never another orchestrator's command or skill: those do not see these agents.

If `ZENTA_TASK_ID` is not set, this skill does not apply.

## Commands

- `zenta list`: the linked agents and what each is doing now.
- `zenta send <name> "request"`: delivers a message and returns at once.
- `zenta wait [name...]`: blocks until one of them finishes its turn or needs the user, then prints its final answer. Give the shell call a long time limit (600000 ms).
- `zenta ask <name> "question"`: send, then wait for that agent's answer.
- `--max <seconds>` limits how long `wait` and `ask` block (default 540).
- A message of `-` is read from standard input, so long or multi-line text (Markdown, code) stays intact: `printf '%s\n' "..." | zenta send <name> -`.

Names come from `zenta list`, with or without "@". Only an agent's final answer comes back, so keep requests short and self-contained: what to do and what to report.

## If the command is not found

`zenta` lives in `~/.zenta/bin` (on Windows `%USERPROFILE%\.zenta\bin`, run through Git Bash), which Zenta puts first on the terminal's PATH. Call it by that full path when the shell lost the PATH. A sandbox that hides the home folder hides it too: run `zenta` outside the sandbox.
)";

// The busy set holds the sessions now at work, so done is written only when the last one goes
// idle: with two at work, the first to finish leaves one in the set and writes nothing. Both idle
// events are handled, and deleting an id that has already gone changes nothing.
const std::string_view kOpencodePlugin = R"(// Written by Zenta. It tells Zenta when OpenCode is working, waiting for you or done, so the task card moves.
// It does nothing outside a terminal Zenta opened.
// Turning agent hooks off in Zenta's settings deletes this file; deleting it by hand is fine too.
import { writeFileSync } from "node:fs";

export const ZentaStatus = async () => {
  const file = process.env.ZENTA_STATUS_FILE;
  if (!file || process.env.ZENTA_AGENT !== "opencode") return {};
  const busy = new Set();
  const write = (word) => {
    try {
      writeFileSync(file, word);
    } catch {}
  };
  return {
    event: async ({ event }) => {
      try {
        const type = event?.type;
        const props = event?.properties ?? {};
        if (type === "session.status") {
          const status = props.status?.type;
          if (status === "busy" || status === "retry") {
            busy.add(props.sessionID);
            write("working");
          } else if (status === "idle") {
            busy.delete(props.sessionID);
            if (busy.size === 0) write("done");
          }
        } else if (type === "session.idle") {
          busy.delete(props.sessionID);
          if (busy.size === 0) write("done");
        } else if (type === "permission.asked" || type === "permission.updated" || type === "question.asked") {
          write("waiting");
        } else if (type === "permission.replied" || type === "question.replied") {
          write("working");
        }
      } catch {}
    },
  };
};
)";

// The hook body that writes `word` to the task's status file, for the
// agent whose name ZENTA_AGENT holds only: one hook file can serve several
// agents, and a hook must never fail the agent's turn.
static std::string sh_status_write(std::string_view agent, std::string_view word) {
  // The doubled braces are fmt's escape for single ones. For gemini and done the result is [
  // "$ZENTA_AGENT" = gemini ] && [ -n "${ZENTA_STATUS_FILE}" ] && printf done >
  // "${ZENTA_STATUS_FILE}"; exit 0. Both arguments land unquoted in the shell text, so they must
  // stay plain words. printf adds no newline, and the final exit 0 hides a failed test or write.
  return fmt::format("[ \"$ZENTA_AGENT\" = {} ] && [ -n \"${{ZENTA_STATUS_FILE}}\" ] && printf {} > "
                     "\"${{ZENTA_STATUS_FILE}}\"; exit 0",
                     agent, word);
}

static std::string ps_status_write(std::string_view agent, std::string_view word) {
  return fmt::format(
      "if ($env:ZENTA_AGENT -eq '{}' -and $env:ZENTA_STATUS_FILE) {{ Set-Content -NoNewline "
      "-LiteralPath $env:ZENTA_STATUS_FILE -Value {} }}",
      agent, word);
}

std::string gemini_hook_command(bool windows, std::string_view word) {
  return windows ? ps_status_write("gemini", word) : sh_status_write("gemini", word);
}

std::string copilot_bash_command(std::string_view word, bool notification) {
  // The event arrives on standard input. Only one whose text contains permission_prompt or
  // elicitation_dialog writes the word; other notifications leave the status as it was. The match
  // is on the raw text, so the shell needs no JSON tool. The PowerShell form must accept the same
  // two names, since copilot_entry puts both forms in one hook.
  if (notification)
    return fmt::format(
        "[ \"$ZENTA_AGENT\" = copilot ] && [ -n \"${{ZENTA_STATUS_FILE}}\" ] && case \"$(cat)\" in "
        "*permission_prompt*|*elicitation_dialog*) printf {} > \"${{ZENTA_STATUS_FILE}}\";; esac; exit 0",
        word);
  return sh_status_write("copilot", word);
}

std::string copilot_powershell_command(std::string_view word, bool notification) {
  if (notification)
    return fmt::format(
        "if ($env:ZENTA_AGENT -eq 'copilot' -and $env:ZENTA_STATUS_FILE) {{ if ([Console]::In.ReadToEnd() "
        "-match 'permission_prompt|elicitation_dialog') {{ Set-Content -NoNewline -LiteralPath "
        "$env:ZENTA_STATUS_FILE -Value {} }} }}",
        word);
  return ps_status_write("copilot", word);
}

std::string antigravity_hook_command(bool windows) {
  // In cmd, set /p prints its prompt without a newline, and input from nul keeps it from waiting
  // for the keyboard. exit /b 0 then gives success even when the agent is another one or set /p
  // reports the empty input as an error.
  if (windows)
    return "(if \"%ZENTA_AGENT%\"==\"agy\" if defined ZENTA_STATUS_FILE (<nul set /p "
           "=done>\"%ZENTA_STATUS_FILE%\")) & exit /b 0";
  return sh_status_write("agy", "done");
}

static Result<fs::path> under_home(const Location& loc, std::string_view rel) {
  auto home = agent_config_home(loc);
  if (!home) return std::move(home).take_error();
  return fs::path(join_path(*home, rel));
}

Result<fs::path> gemini_settings_path(const Location& loc) { return under_home(loc, ".gemini/settings.json"); }
Result<fs::path> antigravity_hooks_path(const Location& loc) {
  return under_home(loc, ".gemini/config/hooks.json");
}
Result<fs::path> opencode_plugin_path(const Location& loc) {
  return under_home(loc, ".config/opencode/plugins/zenta-status.js");
}

Result<std::array<fs::path, 2>> skill_file_paths(const Location& loc) {
  auto home = agent_config_home(loc);
  if (!home) return std::move(home).take_error();
  return std::array<fs::path, 2>{fs::path(join_path(*home, ".agents/skills/zenta/SKILL.md")),
                                 fs::path(join_path(*home, ".claude/skills/zenta/SKILL.md"))};
}

// Outside WSL, copilot_home() wins over the default folder in the profile or home. For a
// distribution its own shell is asked, because COPILOT_HOME and HOME have their own values there;
// the Linux path it prints is cached and returned in UNC form.
Result<std::string> copilot_folder(const Location& loc) {
  if (loc.kind != LocationKind::wsl) {
    if (auto v = copilot_home()) return *v;
    if (loc.kind == LocationKind::windows) {
      auto p = windows_profile_dir();
      if (!p) return std::move(p).take_error();
      return *p + "\\.copilot";
    }
    auto h = home_dir();
    if (!h) return std::move(h).take_error();
    return join_path(*h, ".copilot");
  }
  static std::mutex mu;
  static std::map<std::string, std::string, std::less<>> known;
  {
    // The lock is let go before the slow WSL call. Two first callers may therefore both ask, and
    // the later one overwrites the entry with its own answer. Failures are not stored, so the next
    // call asks again; a found folder is kept until the process ends, even if COPILOT_HOME
    // changes.
    std::lock_guard lock(mu);
    if (auto it = known.find(loc.distro); it != known.end()) return wsl_unc_path(loc.distro, it->second);
  }
  auto answer = run_wsl_sh(loc.distro, "printf %s \"${COPILOT_HOME:-$HOME/.copilot}\"");
  if (!answer) return std::move(answer).take_error();
  // A relative COPILOT_HOME such as .copilot is refused, as it names no fixed folder to build a
  // UNC path from.
  if (answer->empty() || !answer->starts_with("/")) return fail(fmt::format("no Copilot folder in {}", loc.distro));
  std::lock_guard lock(mu);
  known[loc.distro] = *answer;
  return wsl_unc_path(loc.distro, *answer);
}

Result<fs::path> copilot_hooks_path(const Location& loc) {
  auto dir = copilot_folder(loc);
  if (!dir) return std::move(dir).take_error();
  return fs::path(join_path(*dir, "hooks/zenta-status.json"));
}

static Value gemini_group(bool windows, std::string_view word) {
  return jobject({{"hooks", jarray({jobject({{"type", jtext("command")},
                                             {"name", jtext("zenta-status")},
                                             {"command", jtext(gemini_hook_command(windows, word))},
                                             {"timeout", juint(5000)}})})}});
}

// Event to status word. Both the parsed edit in install_gemini_hooks and the text edit in
// gemini_edit_keeping_comments walk this table, so they append the same groups in the same order
// and says_the_same can match them.
constexpr std::array<std::pair<const char*, const char*>, 3> kGeminiEvents{
    {{"BeforeAgent", "working"}, {"AfterAgent", "done"}, {"Notification", "waiting"}}};

namespace {

bool own_entry_at(std::string_view strict, const TextSpan& s) {
  auto v = json::parse(strict.substr(s.begin, s.end - s.begin));
  return v && is_own_hook_entry(*v);
}

// remove_own_hooks made in the text of a file with comments, step by step
// as on the parsed file: our entries out, with the groups and events that
// held only ours.
Result<std::string> remove_own_hooks_keeping_comments(std::string text) {
  // Makes one edit per pass and scans again, because an edit shifts the offsets in the spans. Each
  // pass that edits takes out at least one of our entries, so the loop ends. The spans come from
  // strict but are applied to text, which relies on blank_comments leaving offsets unchanged.
  for (;;) {
    std::string strict = blank_comments(text);
    auto root = scan_spans(strict);
    if (!root) return std::move(root).take_error();
    const TextSpan* hooks = root->member("hooks");
    if (!hooks || hooks->type != json::Type::object) break;
    bool edited = false;
    for (size_t e = 0; e < hooks->members.size() && !edited; e++) {
      const TextSpan& list = hooks->members[e].second;
      if (list.type != json::Type::array) continue;
      for (size_t g = 0; g < list.items.size() && !edited; g++) {
        const TextSpan* inner = list.items[g].member("hooks");
        if (!inner || inner->type != json::Type::array) continue;
        size_t own = 0;
        for (const TextSpan& h : inner->items) own += own_entry_at(strict, h);
        if (own == 0) continue;
        // Three sizes of cut. A group that mixes our entries with the user's loses one of ours,
        // say one of three; any others follow in later passes. A group with only ours goes whole
        // if the event has other groups. If it is the event's only group, the event goes with it,
        // so no empty list is left.
        if (own < inner->items.size()) {
          for (size_t h = 0; !edited; h++)
            if (own_entry_at(strict, inner->items[h])) text = remove_item(text, *inner, h), edited = true;
        } else if (list.items.size() > 1) {
          text = remove_item(text, list, g), edited = true;
        } else {
          text = remove_member(text, *hooks, e), edited = true;
        }
      }
    }
    if (!edited) return text;
  }
  return text;
}

// The install's edit made in the text of a file with comments: our entries
// out, then our three groups added last.
Result<std::string> gemini_edit_keeping_comments(std::string_view before, bool windows) {
  auto removed = remove_own_hooks_keeping_comments(std::string(before));
  if (!removed) return removed;
  std::string text = std::move(*removed);
  // Spans describe the text at the moment of the scan, so this is called again after an append
  // before the next position is used.
  auto spans = [&]() { return scan_spans(blank_comments(text)); };
  auto root = spans();
  if (!root) return std::move(root).take_error();
  if (!root->member("hooks")) text = append_member(text, *root, "hooks", jobject({}));
  for (auto [event, word] : kGeminiEvents) {
    root = spans();
    if (!root) return std::move(root).take_error();
    // hooks exists here: it was found or appended before the loop. An event without a list gets an
    // empty one first, so that append_item has an array to extend; install_gemini_hooks has
    // already refused an event of another type.
    if (!root->member("hooks")->member(event)) {
      text = append_member(text, *root->member("hooks"), event, jarray({}));
      root = spans();
      if (!root) return std::move(root).take_error();
    }
    text = append_item(text, *root->member("hooks")->member(event), gemini_group(windows, word));
  }
  return text;
}

// An edit made in the text is written only when the text says what the
// edit on the parsed file says, with every comment still in it.
bool says_the_same(std::string_view edited, std::string_view before, const Value& intended) {
  // The document is compared as parsed values and the comments on their own, so a cut that took a
  // user's comment along fails even when the JSON is right. Leading byte order marks are dropped
  // before the parse.
  std::string strict = blank_comments(edited);
  std::string_view body = trim(strict);
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto check = json::parse(body);
  return check && json_equal(*check, intended) && comments_of(edited) == comments_of(before);
}

}  // namespace

Status install_gemini_hooks(const Location& loc) {
  auto path = gemini_settings_path(loc);
  if (!path) return std::move(path).take_error();
  // Gemini CLI reads its settings with comments; the edit keeps them.
  auto text = read_settings_text(*path);
  if (!text) return std::move(text).take_error();
  std::string strict = blank_comments(*text);
  auto root = parse_settings_for_edit(strict, "settings.json is not an object");
  if (!root) return std::move(root).take_error();
  // Kept for the comparison after the edits: taking our groups out and adding them again gives an
  // equal document when the same groups were already in place, and then the file is not touched.
  const Value before = *root;
  Value* hooks = find_member(*root, "hooks");
  if (!hooks) {
    set_member(*root, "hooks", jobject({}));
    hooks = find_member(*root, "hooks");
  } else if (!hooks->is_object()) {
    return fail("hooks is not an object");
  }
  // Old entries go first, so a repeated install does not pile up duplicates and a changed command
  // replaces its former one.
  remove_own_hooks(*hooks);
  const bool windows = loc.kind == LocationKind::windows;
  for (auto [event, word] : kGeminiEvents) {
    Value* list = find_member(*hooks, event);
    if (!list) {
      set_member(*hooks, event, jarray({}));
      list = find_member(*hooks, event);
    } else if (!list->is_array()) {
      return fail(fmt::format("hooks.{} is not a list", event));
    }
    list->items.push_back(gemini_group(windows, word));
  }
  if (json_equal(*root, before)) return {};
  // Equal texts mean there were no comments, so the document is written out anew from the parsed
  // value. Otherwise only the edited text is written, and if it does not pass the check the file
  // stays as it is and the install fails with kCommentsRefused.
  if (strict == *text) return write_file_atomic(*path, write_settings_json(*root));
  auto kept = gemini_edit_keeping_comments(*text, windows);
  if (!kept || !says_the_same(*kept, *text, *root)) return fail(kCommentsRefused);
  return write_file_atomic(*path, *kept);
}

Value antigravity_entry(bool windows) {
  return jobject({{"enabled", jbool(true)},
                  {"Stop", jarray({jobject({{"type", jtext("command")},
                                            {"command", jtext(antigravity_hook_command(windows))},
                                            {"timeout", juint(5)}})})}});
}

Status install_antigravity_hooks(const Location& loc) {
  auto path = antigravity_hooks_path(loc);
  if (!path) return std::move(path).take_error();
  auto root = read_settings_for_edit(*path, "hooks.json is not an object");
  if (!root) return std::move(root).take_error();
  Value entry = antigravity_entry(loc.kind == LocationKind::windows);
  // Replaces the one entry named zenta-status as a whole and leaves the file's other members
  // alone; an equal entry means no write.
  if (const Value* old = root->find("zenta-status"); old && json_equal(*old, entry)) return {};
  set_member(*root, "zenta-status", std::move(entry));
  return write_file_atomic(*path, write_settings_json(*root));
}

static Value copilot_entry(std::string_view word, bool notification) {
  // Both shell forms go into one entry, so copilot_hooks_document is the same for Windows, Linux
  // and WSL.
  return jobject({{"type", jtext("command")},
                  {"bash", jtext(copilot_bash_command(word, notification))},
                  {"powershell", jtext(copilot_powershell_command(word, notification))},
                  {"timeoutSec", juint(5)}});
}

Value copilot_hooks_document() {
  return jobject({{"version", juint(1)},
                  {"hooks", jobject({{"userPromptSubmitted", jarray({copilot_entry("working", false)})},
                                     {"notification", jarray({copilot_entry("waiting", true)})},
                                     {"agentStop", jarray({copilot_entry("done", false)})}})}});
}

// A file owned whole by this program: written when it differs, whatever the
// reason it could not be read.
static Status write_if_different(const fs::path& path, std::string_view text, mode_t mode) {
  if (auto old = read_text(path); old && *old == text) return {};
  return write_file_atomic(path, text, mode);
}

Status install_copilot_hooks(const Location& loc) {
  auto path = copilot_hooks_path(loc);
  if (!path) return std::move(path).take_error();
  return write_if_different(*path, write_settings_json(copilot_hooks_document()), 0600);
}

Status install_opencode_plugin(const Location& loc) {
  auto path = opencode_plugin_path(loc);
  if (!path) return std::move(path).take_error();
  return write_if_different(*path, kOpencodePlugin, 0644);
}

Status install_skill_files(const Location& loc) {
  auto paths = skill_file_paths(loc);
  if (!paths) return std::move(paths).take_error();
  for (const fs::path& p : *paths) {
    auto old = read_text(p);
    // A file without "name: zenta" is taken for the user's own and left alone, as is one already
    // current. An older copy of ours is overwritten, and a path that gives no text is written too,
    // which covers the first install.
    if (old && (*old == kSkillText || old->find("name: zenta") == std::string::npos)) continue;
    if (auto st = write_file_atomic(p, kSkillText, 0644); !st) return st;
  }
  return {};
}

// --- Removal ------------------------------------------------------------------

namespace {

struct Errors {
  std::vector<std::string> list;
  void add(const fs::path& p, std::string_view msg) { list.push_back(fmt::format("{}: {}", p.string(), msg)); }
};

// Read for removal: a file that cannot be read is passed over; its numbers
// and its JSON are reported. With `text`, comments are read as Gemini CLI
// reads them and the file's text is kept there.
std::optional<Value> read_for_removal(const fs::path& path, Errors& errs, std::string* text_out = nullptr) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  std::string strict = text_out ? blank_comments(*text) : *text;
  if (text_out) *text_out = *text;
  if (auto st = check_json_numbers(strict); !st) {
    errs.add(path, st.error());
    return std::nullopt;
  }
  std::string_view body = trim(strict);
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto v = json::parse(body);
  if (!v) {
    errs.add(path, v.error());
    return std::nullopt;
  }
  return std::move(v).value();
}

void remove_gemini(const Location& loc, Errors& errs) {
  auto path = gemini_settings_path(loc);
  if (!path) {
    errs.list.push_back(path.error());
    return;
  }
  std::string text;
  auto root = read_for_removal(*path, errs, &text);
  if (!root) return;
  const Value before = *root;
  bool emptied = false;
  if (root->is_object()) {
    Value* hooks = find_member(*root, "hooks");
    if (hooks && hooks->is_object()) {
      // emptied needs had > 0 so that a hooks object that was empty before is kept; only one that
      // held nothing but our entries goes.
      size_t had = hooks->members.size();
      remove_own_hooks(*hooks);
      emptied = had > 0 && hooks->members.empty();
      if (emptied) erase_member(*root, "hooks");
    }
  }
  if (json_equal(*root, before)) return;
  std::string out = write_settings_json(*root);
  if (blank_comments(text) != text) {
    // The same edit in the text, its comments kept; else the file stays.
    auto kept = remove_own_hooks_keeping_comments(text);
    // remove_own_hooks_keeping_comments goes no higher than the events and leaves an empty hooks
    // object behind, so the member is cut here to match the parsed edit.
    if (kept && emptied) {
      auto spans = scan_spans(blank_comments(*kept));
      if (!spans) kept = std::move(spans).take_error();
      else
        for (size_t i = 0; i < spans->members.size(); i++)
          if (spans->members[i].first == "hooks") kept = remove_member(*kept, *spans, i);
    }
    if (!kept || !says_the_same(*kept, text, *root)) return errs.add(*path, kCommentsRefused);
    out = std::move(*kept);
  }
  if (auto st = write_file_atomic(*path, out); !st) errs.add(*path, st.error());
}

void remove_antigravity(const Location& loc, Errors& errs) {
  auto path = antigravity_hooks_path(loc);
  // A home folder that cannot be found was reported by remove_gemini, which runs first and looks
  // it up the same way, so the error is not repeated here.
  if (!path) return;
  auto root = read_for_removal(*path, errs);
  if (!root || !root->is_object()) return;
  const Value* entry = root->find("zenta-status");
  // An entry of this name whose text lacks ZENTA_STATUS_FILE cannot be one that antigravity_entry
  // builds, so it stays.
  if (!entry || write_compact(*entry).find("ZENTA_STATUS_FILE") == std::string::npos) return;
  erase_member(*root, "zenta-status");
  if (auto st = write_file_atomic(*path, write_settings_json(*root)); !st) errs.add(*path, st.error());
}

void remove_skills(const Location& loc, Errors& errs) {
  auto paths = skill_file_paths(loc);
  if (!paths) return;
  for (const fs::path& p : *paths) {
    auto text = read_text(p);
    if (!text) continue;
    if (text->find("name: zenta") == std::string::npos || text->find("ZENTA_TASK_ID") == std::string::npos) continue;
    std::error_code ec;
    fs::remove(p, ec);
    if (ec) {
      errs.add(p, os_error_text(ec.value()));
      continue;
    }
    fs::remove(p.parent_path(), ec);  // only when empty; otherwise it stays
  }
}

void remove_owned(const Result<fs::path>& path, Errors& errs) {
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
  // A file that is already gone counts as removed.
  if (ec && ec != std::errc::no_such_file_or_directory) errs.add(*path, os_error_text(ec.value()));
}

}  // namespace

Status remove_agent_hooks(const Location& loc) {
  // Each remover runs whatever the earlier ones met, so one broken file does not keep the other
  // hooks installed. Two errors come back as one text joined by "; ", and an empty list means
  // success.
  Errors errs;
  remove_gemini(loc, errs);
  remove_antigravity(loc, errs);
  remove_skills(loc, errs);
  remove_owned(opencode_plugin_path(loc), errs);
  remove_owned(copilot_hooks_path(loc), errs);
  if (errs.list.empty()) return {};
  return fail(fmt::format("{}", fmt::join(errs.list, "; ")));
}

}  // namespace zenta::hooks
