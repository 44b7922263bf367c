/*
 * Reads, changes and writes back JSON settings that belong to other programs. Text is checked and
 * parsed into a value tree, the member helpers and builders change that tree in place, and a
 * writer turns it into text again for the atomic write. The tree keeps members in file order and
 * floating numbers as they were written, so parts nobody touched keep their order and their
 * numbers. Comparing and writing are separate calls: the write function itself does not look at
 * whether the bytes changed.
 */
#include "zenta-core/hooks/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "zenta-core/exec/paths.h"
#include "zenta-core/exec/env.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::hooks {

namespace fs = std::filesystem;
using json::Type;
using json::Value;

Result<std::string> agent_config_home(const Location& loc) {
  switch (loc.kind) {
    case LocationKind::windows: return windows_profile_dir();
    case LocationKind::wsl: {
      auto home = wsl_home(loc.distro);
      if (!home) return std::move(home).take_error();
      return wsl_unc_path(loc.distro, *home);
    }
    case LocationKind::local: break;
  }
  return home_dir();
}

// Counts digits in a row; a sign, point or exponent letter starts the count again.
// 123456789.123456789 passes as two runs of 9, while 1234567890123456 is refused at its 16th
// digit. Digits inside strings do not count, so long ids in quotes are fine.
Status check_json_numbers(std::string_view text) {
  bool in_string = false, escaped = false;
  int run = 0;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      run = 0;
    } else if (c >= '0' && c <= '9') {
      if (++run > 15) return fail(kNumberRefused);
    } else {
      run = 0;
    }
  }
  return {};
}

bool json_equal(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::null: return true;
    case Type::boolean: return a.boolean == b.boolean;
    case Type::unsigned_integer: return a.uint == b.uint;
    case Type::negative_integer: return a.sint == b.sint;
    // Compares the parsed number, not its text, so 1.0 equals 1.00.
    case Type::floating: return a.real == b.real;
    case Type::string: return a.text == b.text;
    case Type::array:
      if (a.items.size() != b.items.size()) return false;
      for (size_t i = 0; i < a.items.size(); i++)
        if (!json_equal(a.items[i], b.items[i])) return false;
      return true;
    case Type::object:
      if (a.members.size() != b.members.size()) return false;
      for (const auto& m : a.members) {
        // With distinct keys, equal counts and every key of `a` found in `b` leave no room for an
        // extra key in `b`.
        const Value* other = b.find(m.key);
        if (!other || !json_equal(m.value, *other)) return false;
      }
      return true;
  }
  return false;
}

// `depth` is the level of the line the value starts on: children go one deeper and the closing
// bracket returns to it. In compact form `newline` adds nothing, so both forms share this one
// walk.
static void write_value(std::string& out, const Value& v, bool pretty, size_t depth) {
  auto newline = [&](size_t d) {
    if (!pretty) return;
    out += '\n';
    out.append(2 * d, ' ');
  };
  switch (v.type) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += v.boolean ? "true" : "false"; return;
    case Type::unsigned_integer: out += std::to_string(v.uint); return;
    case Type::negative_integer: out += std::to_string(v.sint); return;
    // Written from `text`, not `real`, so a floating value must carry its text; one made by hand
    // without it would leave a gap in the output.
    case Type::floating: out += v.text; return;
    case Type::string: json::append_string(out, v.text); return;
    case Type::array:
      // Empty containers stay on one line in the pretty form too.
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t i = 0; i < v.items.size(); i++) {
        if (i) out += ',';
        newline(depth + 1);
        write_value(out, v.items[i], pretty, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    case Type::object:
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (size_t i = 0; i < v.members.size(); i++) {
        if (i) out += ',';
        newline(depth + 1);
        json::append_string(out, v.members[i].key);
        out += pretty ? ": " : ":";
        write_value(out, v.members[i].value, pretty, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
  }
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

std::string write_settings_json(const Value& v) { return write_pretty(v) + "\n"; }

std::string write_compact(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

Value jtext(std::string_view s) {
  Value v;
  v.type = Type::string;
  v.text = std::string(s);
  return v;
}
Value juint(uint64_t n) {
  Value v;
  v.type = Type::unsigned_integer;
  v.uint = n;
  return v;
}
Value jbool(bool b) {
  Value v;
  v.type = Type::boolean;
  v.boolean = b;
  return v;
}
// Takes the members as given, in order, without looking for repeated keys.
Value jobject(std::vector<json::Member> members) {
  Value v;
  v.type = Type::object;
  v.members = std::move(members);
  return v;
}
Value jarray(std::vector<Value> items) {
  Value v;
  v.type = Type::array;
  v.items = std::move(items);
  return v;
}

// The pointer leads into `obj.members`: adding or erasing a member may move the values, so look it
// up again afterwards.
Value* find_member(Value& obj, std::string_view key) {
  for (auto& m : obj.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

void set_member(Value& obj, std::string_view key, Value v) {
  if (Value* old = find_member(obj, key)) {
    *old = std::move(v);
    return;
  }
  obj.members.push_back(json::Member{std::string(key), std::move(v)});
}

void erase_member(Value& obj, std::string_view key) {
  std::erase_if(obj.members, [&](const json::Member& m) { return m.key == key; });
}

// Gives nullptr for a value that is not an object, so callers need no type check of their own
// first.
const Value* hooks_entry(const Value& obj) { return obj.is_object() ? obj.find("hooks") : nullptr; }
Value* hooks_entry(Value& obj) { return obj.is_object() ? find_member(obj, "hooks") : nullptr; }

// Matches the marker anywhere in the command. An entry added by an installer must contain it, or a
// later removal will not find it.
bool is_own_hook_entry(const Value& v) {
  if (!v.is_object()) return false;
  const Value* cmd = v.find("command");
  return cmd && cmd->is_string() && cmd->text.find("ZENTA_STATUS_FILE") != std::string::npos;
}

void drop_own_hook_entries(std::vector<Value>& list) { std::erase_if(list, is_own_hook_entry); }

// Walks three levels: event, group, and the group's inner "hooks" list. A group goes only if
// taking our entries out emptied it; one holding [ours, theirs] stays with theirs. Groups without
// entries and event lists that were empty beforehand are left as they are.
void remove_own_hooks(Value& hooks) {
  if (!hooks.is_object()) return;
  // Keys are gathered first and erased after the loop, because erasing from `hooks.members` while
  // walking it would invalidate the iteration.
  std::vector<std::string> emptied;
  for (auto& [key, list] : hooks.members) {
    if (!list.is_array() || list.items.empty()) continue;
    std::erase_if(list.items, [](Value& group) {
      Value* inner = hooks_entry(group);
      if (!inner || !inner->is_array() || inner->items.empty()) return false;
      drop_own_hook_entries(inner->items);
      return inner->items.empty();
    });
    if (list.items.empty()) emptied.push_back(key);
  }
  for (const auto& k : emptied) erase_member(hooks, k);
}

Result<std::string> read_text(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return text;
  if (!valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<std::string> read_settings_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::string();
  return read_text(path);
}

Result<Value> read_settings_for_edit(const fs::path& path, std::string_view not_object) {
  auto text = read_settings_text(path);
  if (!text) return std::move(text).take_error();
  return parse_settings_for_edit(*text, not_object);
}

Result<Value> parse_settings_for_edit(std::string_view text, std::string_view not_object) {
  std::string_view body = trim(text);
  if (body.empty()) return jobject({});
  if (auto st = check_json_numbers(body); !st) return std::move(st).take_error();
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // json::parse refuses a leading byte-order mark, so it has to be gone by this point.
  auto v = json::parse(body);
  if (!v) return std::move(v).take_error();
  // `not_object` is the caller's complete error message, so each can name its own file.
  if (!v->is_object()) return fail(std::string(not_object));
  return v;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t new_mode) {
  // One lock for all paths, shared by every call in this process; other processes are not held
  // back by it.
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  // Resolved so that the link's target is replaced and the link itself stays. This fails for a
  // file that does not exist yet, and then the path is used as given.
  fs::path real = fs::canonical(path, ec);
  if (ec) real = path;
  mode_t mode = new_mode;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    // Replacing a file by rename needs write permission on the folder only, so without this test a
    // file set to 0444 would be overwritten all the same.
    if ((st.st_mode & 0222) == 0) return fail(fmt::format("{} is read-only", real.string()));
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    mode = st.st_mode & 07777;
  }
  long nanos = 0;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() > 0) nanos = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000);
  // Placed beside the target, so both are on one file system, as an atomic rename requires. The
  // process id keeps two processes from sharing a name.
  fs::path tmp = real.parent_path() / fmt::format(".zenta-{}-{}.tmp", ::getpid(), nanos);
  // Created with its final bits: atomic_write opens the temporary file with
  // them, so the new content is never readable by more users than the old.
  Status w = atomic_write(real, tmp, bytes, mode);
  if (!w) {
    // Clears what a failed write may have left; `ec` keeps this from throwing, and the write's own
    // error is what the caller gets.
    fs::remove(tmp, ec);
    return w;
  }
  // The umask may have narrowed the bits of the new file; an existing file's
  // own bits are what it keeps.
  ::chmod(real.c_str(), mode);
  return {};
}

}  // namespace zenta::hooks
