// Starting child processes: our own small runner over posix_spawn.
//
// Every child gets its own process group, so a time limit or a kill ends the
// whole tree it started. Pipes are opened close-on-exec, so one child never
// inherits another's ends (a leaked write end would keep a reader waiting for
// an end of file that never comes). SIGPIPE is ignored in this process once
// the first child is spawned, and reset to its default in every child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenta-core/util/result.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {

using EnvPair = std::pair<std::string, std::string>;

// What a child's standard stream is connected to.
enum class Stdio : uint8_t { inherit, null, pipe };

struct Command {
  // Looked up on the application's PATH when it holds no "/".
  std::string program;
  std::vector<std::string> args;
  // Working folder; empty keeps the application's own.
  std::string cwd;
  // Changes to the inherited environment, applied in order: a value sets the
  // variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stdio in = Stdio::null;
  Stdio out = Stdio::pipe;
  Stdio err = Stdio::pipe;

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& set_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  Command& unset_env(std::string name) {
    env.emplace_back(std::move(name), std::nullopt);
    return *this;
  }
};

// A wait status as waitpid gives it.
struct ExitStatus {
  int raw = 0;

  bool exited() const;
  int code() const;    // meaningful when exited()
  int signal() const;  // the ending signal, 0 when it exited
  // Success means a normal exit with code 0; a signal counts as failure.
  bool success() const { return exited() && code() == 0; }
  // "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string text() const;
};

// A running child. Its pipe ends are the ones the command asked for. A child
// that goes out of scope before it was reaped is killed with its process
// group and reaped, so no process outlives the value that owns it.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const { return pid_ <= 0; }

  // Blocks until the child ends.
  Result<ExitStatus> wait();
  // The status when the child has ended, nullopt while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Sends `sig` to the child's whole process group; nothing once reaped.
  void kill(int sig = SIGKILL);

  UniqueFd in, out, err;

 private:
  Error lost(int err);
  pid_t pid_ = -1;
};

// Starts the command. The error is the system's text ("<description> (os
// error N)") of the failed start: program not found, not executable, working
// folder missing.
Result<Child> spawn(const Command& cmd);

// A finished process with everything it wrote.
struct ProcessOutput {
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
  ExitStatus status;
};

// Reads the child's output and error pipes (those it has) together until both
// end, so a child that fills one while the other is read cannot stall, then
// reaps it. With a deadline, reaching it kills the child's process group,
// reaps it and gives nullopt.
Result<std::optional<ProcessOutput>> collect_output(
    Child& child, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// spawn + collect_output, for a command whose output and error are piped
// (they are forced to be) and whose input is empty.
Result<ProcessOutput> run_collect(Command cmd);
// The same with a time limit: nullopt when it ran out (the tree is killed).
Result<std::optional<ProcessOutput>> run_collect_for(Command cmd, std::chrono::milliseconds limit);

// Ignores SIGPIPE for this process, once. Writes to a dead child's pipe then
// fail with EPIPE instead of ending the application. spawn calls it.
void ignore_sigpipe();

}  // namespace zenta
