// The open terminals of the program, keyed by the page's terminal id. Each
// session is a child program on a pseudo-terminal with a reader thread
// ("pty-read-<id>") that streams its output and a waiter thread
// ("pty-wait-<id>") that notices its end. The library knows nothing of tasks
// or the page: it takes a size, a command and two callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/util/launch.h"
#include "zenta-core/util/result.h"

namespace zenta::pty {

// Output is held back while more than this many bytes handed to the page are
// not acknowledged.
inline constexpr uint64_t kFlowLimit = 1 << 20;

// The largest side of a terminal. No screen shows more, and every cell costs
// memory here (the screen copy) and in the page, so one call cannot make the
// program allocate gigabytes.
inline constexpr uint16_t kMaxTerminalSide = 1000;
// Refuses a size beyond it: "tamanho de terminal grande demais: {cols} x
// {rows} (no máximo 1000 x 1000)". Sessions check it on open and resize;
// callers that allocate by the size check it first.
Status check_terminal_size(uint16_t cols, uint16_t rows);

// Output waiting in the terminal is gathered into chunks of at most this
// many bytes; the reader never waits for more than is already there, so an
// echo is handed on alone and at once.
inline constexpr size_t kChunkLimit = 64 << 10;

// Called on the reader thread with each chunk of output, in order.
using OutputFn = std::function<void(std::string chunk)>;

// How a session ended, given once to the exit callback on the waiter thread.
struct ExitInfo {
  std::optional<uint32_t> code;  // exit code, 128 + signal; none when waiting failed
  // A newer open under the same id ended this session: the id and whatever
  // the caller keyed by it belong to the newer session now.
  bool replaced = false;
};
using ExitFn = std::function<void(ExitInfo)>;

class TerminalSessions {
 public:
  TerminalSessions();
  // Kills every session and waits for their threads, so no callback runs
  // after the owner is gone.
  ~TerminalSessions();
  TerminalSessions(const TerminalSessions&) = delete;
  TerminalSessions& operator=(const TerminalSessions&) = delete;

  // Starts `cmd` on a new pseudo-terminal of max(cols,2) x max(rows,2). A
  // session already open under `id` is ended first (see end_session).
  Status open_session(const std::string& id, uint16_t cols, uint16_t rows,
                      const LaunchCommand& cmd, OutputFn on_output, ExitFn on_exit);

  // Queues the bytes for the terminal and returns at once; what the terminal
  // cannot take now is written by the session's own writer thread. Bytes
  // that would not fit in the queue are refused whole, before any is written,
  // so the program never sees half of a paste.
  Status write_terminal(const std::string& id, std::string_view bytes);
  Status resize_session(const std::string& id, uint16_t cols, uint16_t rows);
  // The page has shown `bytes` more bytes of output.
  void acknowledge_output(const std::string& id, uint64_t bytes);
  // Ends the program; an id that is not open is remembered so that its
  // pending open fails.
  void kill_terminal(const std::string& id);
  void kill_all_terminals();
  bool is_terminal_open(const std::string& id);

  // Kills the session under `id` (if any) and waits until its reader and
  // waiter have finished, its exit callback included (told `replaced`); also
  // waits for an earlier session of the id that ended by itself and is still
  // calling back.
  void end_session(const std::string& id);

  // Waits until every thread the library started has finished.
  void wait_idle();

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace zenta::pty
