// File helpers shared by every module that writes files other processes read.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "zenta-core/util/result.h"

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

// Reads a whole file. The error is the os error text.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace zenta
