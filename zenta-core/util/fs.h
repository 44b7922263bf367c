// File helpers shared by every module that writes files other processes read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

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
// (not widened by a later chmod). Errors are the failing step's os error text.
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

}  // namespace zenta
