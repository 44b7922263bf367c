// Markdown notes are plain `.md` files lying directly in a project's folder
// or in a started task's folder. Nothing about them is stored: the folder's
// content is the list of notes, a note's file name is its identity, and its
// modification time, written as a stamp, is its version. This file holds what
// every notes operation shares: which folder a request addresses, the rule a
// note name must pass, the listing and its order, a note as the page sees it,
// and the stamp.
//
// Errors are the page's codes themselves ("MD_GONE", "MD_NAME", ...); the
// commands reply with them unchanged and the page translates them.
//
// Every file step works inside the folder by name, one path component (the
// name rule forbids "/", "\" and a leading "."), and never follows a symbolic
// link at a note's name: a note is a regular file of the folder itself.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/state/location.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

inline constexpr const char* kMdName = "MD_NAME";
inline constexpr const char* kMdExists = "MD_EXISTS";
inline constexpr const char* kMdGone = "MD_GONE";
inline constexpr const char* kMdIo = "MD_IO";
inline constexpr const char* kMdNotStarted = "MD_NOT_STARTED";
inline constexpr const char* kMdEncoding = "MD_ENCODING";
inline constexpr const char* kMdChanged = "MD_CHANGED";

// Longest note name, in UTF-8 bytes after trimming.
inline constexpr size_t kMdNameLimit = 120;

// The folder one request addresses.
struct MdFolder {
  std::string host;   // as this process opens it (the network-share form for wsl)
  std::string dir;    // in the location's own terms: the task's worktree or the project's path
  Location location;  // a copy of the project's; only its kind is used afterwards
};

// One note as the page sees it: {"name", "path"}.
struct MdEntry {
  std::string name;
  std::string path;  // dir, the location's separator and the name
  bool operator==(const MdEntry&) const = default;
};

// The folder of a project (no task id) or of a task, found by id alone; the
// project supplies the location even for a task of another project. Called
// with the state lock held; copies what it needs, so the lock can go before
// any file is touched. "MD_GONE" when either id is unknown, "MD_NOT_STARTED"
// for a draft, which has no folder yet.
Result<MdFolder> md_folder(const AppState& s, std::string_view project_id,
                           const std::optional<std::string>& task_id);

// The name with Unicode white space trimmed from both ends (a view of the
// argument) when it is 1 to 120 bytes, does not start with ".", holds none of
// the control characters or " * / : < > ? \ |, is valid UTF-8 and ends in
// ".md" in any letter case; else "MD_NAME".
Result<std::string_view> md_check_name(std::string_view name);

// The note names of a folder: regular files (as the listing says, without
// following links) whose names are valid UTF-8, pass the name rule and are
// already trimmed (a name with white space at an end would address another
// file once a command trims it). Sorted by lower-cased form, byte by byte,
// stable for names equal but for case. "MD_GONE" when the folder cannot be
// listed.
Result<std::vector<std::string>> md_scan(const std::string& host);
// The same over an open folder.
Result<std::vector<std::string>> md_scan_at(int dir);

// The display path: dir without slashes or backslashes at its end, "\" for
// a windows location or "/", then the name.
MdEntry md_entry(const MdFolder& f, std::string_view name);

// Nanoseconds since the Unix epoch in decimal; "0" before 1970; none for a
// time whose nanosecond part is out of range. Only ever compared as text.
std::optional<std::string> md_stamp(const struct timespec& mtime);
inline std::optional<std::string> md_stamp(const struct stat& st) { return md_stamp(st.st_mtim); }

}  // namespace zenta::app
