// Editing the JSON configuration files of other programs (the agents' own
// settings): read with key order kept, refused when a number in them could
// not be written back exactly, compared before writing so an unchanged file
// is left alone, and written atomically with its permission bits kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/json/json.h"
#include "zenta-core/state/location.h"
#include "zenta-core/util/result.h"

namespace zenta::hooks {

// The home folder under which agent configuration folders are looked for,
// as this process opens it: the profile folder for windows, HOME here, the
// distribution's home in its network-share form for wsl.
Result<std::string> agent_config_home(const Location& loc);

inline constexpr const char* kNumberRefused = "settings.json has a number Zenta cannot rewrite exactly";

// Refuses text with a run of more than 15 digits outside strings: such a
// number may not survive a trip through a double.
Status check_json_numbers(std::string_view text);

// Deep equality; objects compare by keys whatever their order, numbers by
// kind and value (1 and 1.0 differ).
bool json_equal(const json::Value& a, const json::Value& b);

// The pretty form other programs' files are written in: two spaces per
// level, one final newline. Floating numbers keep the text they were read
// with, so nothing a number said changes.
std::string write_settings_json(const json::Value& v);
// The same without the final newline.
std::string write_pretty(const json::Value& v);
// Compact, for comparisons of a value's text.
std::string write_compact(const json::Value& v);

// Small builders for the values the installers add.
json::Value jtext(std::string_view s);
json::Value juint(uint64_t n);
json::Value jbool(bool b);
json::Value jobject(std::vector<json::Member> members);
json::Value jarray(std::vector<json::Value> items);

// Members of an object by key (the first one), nullptr when absent.
json::Value* find_member(json::Value& obj, std::string_view key);
// Sets a key: replaced in its place, else added last.
void set_member(json::Value& obj, std::string_view key, json::Value v);
// Removes every member with this key; the others keep their order.
void erase_member(json::Value& obj, std::string_view key);

// The value under "hooks", when there is one.
const json::Value* hooks_entry(const json::Value& obj);
json::Value* hooks_entry(json::Value& obj);

// Our own hook entries: objects whose "command" text names ZENTA_STATUS_FILE.
bool is_own_hook_entry(const json::Value& v);
void drop_own_hook_entries(std::vector<json::Value>& list);
// Takes our entries out of a Gemini-style hooks object; groups and events
// that held only ours go away with them.
void remove_own_hooks(json::Value& hooks);

// Reads a settings file for an edit: missing or blank is an empty object;
// numbers are checked; a byte-order mark is dropped; the root must be an
// object (else `not_object`).
Result<json::Value> read_settings_for_edit(const std::filesystem::path& path, std::string_view not_object);
// Its two halves: the file's text (empty when there is none), and the
// checks and the parse of a text.
Result<std::string> read_settings_text(const std::filesystem::path& path);
Result<json::Value> parse_settings_for_edit(std::string_view text, std::string_view not_object);

// The one atomic write for agent files, serialised process-wide. Follows a
// symbolic link to its target, refuses a file without any write bit
// ("{} is read-only"), keeps an existing file's permission bits and gives a
// new one `new_mode` from its creation on.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t new_mode = 0600);

// Reads a file whole as UTF-8 text; invalid UTF-8 is an error.
Result<std::string> read_text(const std::filesystem::path& path);

}  // namespace zenta::hooks
