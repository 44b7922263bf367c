// The status hooks each agent gets in its own configuration, the shared
// skill text that teaches agents the `zenta` command, and taking all of it
// out again. A hook writes "working", "waiting" or "done" into the file named
// by ZENTA_STATUS_FILE, and only in a terminal this program opened for that
// agent (ZENTA_AGENT names it), so hooks left in a user's global
// configuration stay silent elsewhere.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "zenta-core/json/json.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta::hooks {

// Fixed texts, compared byte for byte with what is on disk.
extern const std::string_view kSkillText;
extern const std::string_view kOpencodePlugin;

// Hook commands, by the shell that runs them.
std::string gemini_hook_command(bool windows, std::string_view word);
std::string copilot_bash_command(std::string_view word, bool notification);
std::string copilot_powershell_command(std::string_view word, bool notification);
std::string antigravity_hook_command(bool windows);

// Where each file lives, as this process opens it.
Result<std::filesystem::path> gemini_settings_path(const Location& loc);
Result<std::filesystem::path> antigravity_hooks_path(const Location& loc);
Result<std::filesystem::path> opencode_plugin_path(const Location& loc);
Result<std::filesystem::path> copilot_hooks_path(const Location& loc);
// ".agents/skills/zenta/SKILL.md", then ".claude/skills/zenta/SKILL.md".
Result<std::array<std::filesystem::path, 2>> skill_file_paths(const Location& loc);

// The Copilot folder: COPILOT_HOME, else ~/.copilot; for wsl the
// distribution's answer (kept per distribution) in its share form.
Result<std::string> copilot_folder(const Location& loc);

// The documents the installers write.
json::Value copilot_hooks_document();
json::Value antigravity_entry(bool windows);

// A settings file with comments is edited in its text, its comments kept;
// one that cannot be is left as it is, with this error.
inline constexpr const char* kCommentsRefused = "settings.json has comments Zenta cannot keep";
Status install_gemini_hooks(const Location& loc);
Status install_antigravity_hooks(const Location& loc);
Status install_copilot_hooks(const Location& loc);
Status install_opencode_plugin(const Location& loc);
// Writes the skill text where it is missing or is an older copy of ours;
// someone else's skill of the same path is left alone.
Status install_skill_files(const Location& loc);

// Takes our hooks, plugin, hook file and skill files out of the home folder
// of `loc`; the user's own entries stay. The error lists what could not be
// removed, "; " between the texts.
Status remove_agent_hooks(const Location& loc);

}  // namespace zenta::hooks
