// File helpers shared by every module that writes files other processes read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {

// "<description> (os error <n>)": how an operating-system failure reads.
std::string os_error_text(int err);

// All of `data` to `fd`, resuming after interruptions and short writes. A
// write that makes no progress is an I/O error rather than a spin.
Status write_all(int fd, std::string_view data);

// Writes `data` to `tmp`, flushes it to disk, renames it over `target` and
// flushes the folder, so a crash leaves either the old or the new content,
// never an empty or partial file. The temporary file is created with `mode`
// (not widened by a later chmod) and exclusively: a regular file left there
// by an earlier failed write is replaced, anything else (a link planted
// there, say) makes the write fail rather than be followed. Errors are the
// failing step's os error text.
Status atomic_write(const std::filesystem::path& target, const std::filesystem::path& tmp,
                    std::string_view data, mode_t mode = 0644);

// Same, with the temporary file named `<target>.tmp`.
Status atomic_write(const std::filesystem::path& target, std::string_view data,
                    mode_t mode = 0644);

// Writes `data` as the file `name` in the folder open at `dir`, in the same
// steps as above, for files that programs other than this one also write
// (notes): the temporary file gets a hidden name of its own, created
// exclusively, so no stray file or link of a fixed name is ever written
// through, and it is removed again when a step fails. It is created with
// `mode` under the file-creation mask, or with exactly `mode` when `exact`
// (a file replacing another keeps that one's bits). Gives the metadata of the
// file as written; errors are the failing step's os error text.
Result<struct stat> atomic_write_at(int dir, std::string_view name, std::string_view data, mode_t mode,
                                    bool exact = false);

// Reads a whole file. The error is the os error text.
Result<std::string> read_file(const std::filesystem::path& path);

// At most `limit` bytes from `fd`, fewer when the file ends first. The error
// is the os error text.
Result<std::string> read_at_most(int fd, size_t limit);

// A file read behind the user's back, opened for reading by its name in the
// folder open at `dir` only when that name is a regular file: a symbolic
// link is never followed, a device, folder or socket is never opened, and a
// pipe put there after the check cannot block the open or the reads.
struct RegularFile {
  UniqueFd fd;              // open when the name is a regular file
  struct stat st {};        // its metadata, read from the descriptor
  bool other_kind = false;  // the name is there but is no regular file
  int err = 0;              // otherwise the os error (ENOENT: nothing has the name)
};
RegularFile open_regular_at(int dir, const char* name);


// --- Folders other processes may have tampered with ---------------------------
//
// Folders such as ~/.zenta/bus are writable by every program the user runs,
// agents included. What the program reads or writes there is reached from a
// folder descriptor one name at a time, never through a symbolic link, and
// only regular files are read, never more than a stated size; so a link, a
// pipe or a device put in place of a file can neither send a write elsewhere
// nor block or flood a read. `name` is always one path component; writes go
// through atomic_write_at.

enum class FileKind : uint8_t { regular, folder, missing, other };

// The kind of `name` in `dir`, the entry itself (a link is `other`).
FileKind kind_at(int dir, std::string_view name);

// Opens the folder `name` in `dir` without following a link; with `make`, a
// missing one is created with `mode` first. A link or a file in its place
// fails with the os error text (ELOOP, ENOTDIR).
Result<UniqueFd> open_folder_at(int dir, std::string_view name, bool make = false, mode_t mode = 0755);

// Opens the folder `path`: down to its `depth`-th parent as the path says
// (the user's own layout, links and all), then each of its last `depth`
// names as open_folder_at does. With `make`, missing folders are created.
// ("~/.zenta/bus/<id>/out" with depth 2: the task's folder and its `out`
// are never links.)
Result<UniqueFd> open_folder_tail(const std::filesystem::path& path, size_t depth, bool make = false);

struct RegularRead {
  FileKind kind = FileKind::missing;  // `regular` only when bytes were read
  std::string bytes;                  // at most `limit` of them
  bool whole = true;                  // false: the file holds more than `limit` bytes
};

// Reads the regular file `name` in `dir` as open_regular_at opens it, at
// most `limit` bytes. Anything else gives its kind and no bytes. Errors are
// other os failures.
Result<RegularRead> read_regular_at(int dir, std::string_view name, size_t limit);

// Removes `name` from `dir` when it is a regular file; true when it went.
bool remove_regular_at(int dir, std::string_view name);

struct FolderEntry {
  std::string name;
  FileKind kind;
};
// The entries of the folder `dir` (without "." and ".."), in listing order.
Result<std::vector<FolderEntry>> list_folder(int dir);

}  // namespace zenta
