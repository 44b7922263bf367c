// Reading git's numstat and status output into changed files, and bounding
// the diff text the page receives. Pure text work, no programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/json/json.h"

namespace zenta {

// One changed file of a task.
struct FileChange {
  std::string path;                // as git prints it; for a rename the new path
  std::optional<uint32_t> added;   // absent for binary files and unreadable counts
  std::optional<uint32_t> removed;
  std::string kind;                // "changed", "binary" or "new"
  std::optional<std::string> repo; // the sub-repository's dir; absent for one repository

  bool operator==(const FileChange&) const = default;
};

// For test failure messages.
void PrintTo(const FileChange& c, std::ostream* os);

// The longest diff text the page receives before the cut notice.
inline constexpr size_t DIFF_LIMIT = 400000;
inline constexpr std::string_view DIFF_CUT_NOTICE = "\n\n\u2026 diff cortado: grande demais para mostrar aqui.\n";

// Lines as git writes them: split at line feeds, one carriage return before a
// line feed dropped, no empty last line after a final line feed.
std::vector<std::string_view> split_git_lines(std::string_view text);

// A decimal unsigned 32-bit count: digits with one optional leading "+".
std::optional<uint32_t> parse_u32(std::string_view s);

// The path to show for one path as git printed it: quotes at the ends
// removed, "a/{old => new}/b" and "old => new" resolved to the new path.
std::string rename_target(std::string_view path);

// `git diff --numstat` lines, then the untracked files ("?? path") of
// `git status --porcelain=v1`; tracked status lines add nothing.
std::vector<FileChange> parse_numstat(std::string_view numstat, std::string_view status);

// A text longer than DIFF_LIMIT bytes is cut on a character boundary at or
// below the limit and gets the cut notice.
void cut_diff(std::string& text);

// The JSON object of one FileChange: path, added, removed, kind, then repo
// only when present.
void write_file_change(json::Writer& w, const FileChange& c);

}  // namespace zenta
