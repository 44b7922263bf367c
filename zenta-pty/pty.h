// Our own pseudo-terminal layer: a pair of a given size with a child program
// on its slave side (new session, controlling terminal, only 0, 1 and 2 open),
// resizing, and a child handle that is a process descriptor, so that a
// recycled pid is never signalled or waited for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zenta-core/util/launch.h"
#include "zenta-core/util/result.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta::pty {

// Fewer than two rows or columns confuse full-screen programs.
inline uint16_t clamp_size(uint16_t n) { return n < 2 ? 2 : n; }

struct Spawned {
  UniqueFd master;  // close-on-exec
  UniqueFd pidfd;   // the child, close-on-exec
  pid_t pid = -1;
};

// Opens a pair of max(rows,2) x max(cols,2) and starts `cmd` on it. Errors:
// "could not open a pseudo terminal", "could not start <program>" (a program
// not found, a folder that cannot be entered, an exec that failed).
Result<Spawned> spawn_on_pty(const LaunchCommand& cmd, uint16_t cols, uint16_t rows);

// The child's environment: ours, then `cmd.env` in order (a name given again
// replaces the earlier value), then the terminal's TERM and COLORTERM.
std::vector<std::string> child_environment(const LaunchCommand& cmd);

Status resize_pty(int master, uint16_t cols, uint16_t rows);

// Signals the process behind `pidfd`; a process that has already ended is no
// error.
Status signal_process(int pidfd, int sig);

// Reaps the child behind `pidfd` (which must have ended or will be waited
// for): its exit code, or 128 + the signal that ended it.
Result<uint32_t> wait_process(int pidfd);

// A second descriptor for the same open file, close-on-exec, above 2.
Result<UniqueFd> dup_fd(int fd);

}  // namespace zenta::pty
