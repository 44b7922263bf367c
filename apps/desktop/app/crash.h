// The crash log: every internal error that ends a thread (an exception that
// escapes a command body or a thread, std::terminate, a fatal signal) is
// appended to crash.log in the data folder, and crash.new marks that an entry
// was written since the page last asked. The next start reports it once.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zenta::app {

// The three paths, formatted once, so that the signal handler builds nothing.
struct CrashFiles {
  char log[PATH_MAX] = {};     // crash.log
  char old[PATH_MAX] = {};     // crash.old.log
  char marker[PATH_MAX] = {};  // crash.new
};
CrashFiles crash_files(const std::filesystem::path& data_dir);

// A log bigger than this is moved to crash.old.log before the next entry.
inline constexpr long kCrashLogLimit = 65536;

// "[{time}] Zenta {version} · thread {thread} · {place}\n{message}\n\n"
std::string crash_entry(uint64_t unix_secs, std::string_view thread, std::string_view place,
                        std::string_view message);

// Rotates the log when it is too big, appends the entry with one write, and
// writes the marker. Ignores every file error. Async-signal-safe.
void append_crash_entry(const CrashFiles& files, const char* entry, size_t len);

// The name the log gives the calling thread: its full name when it was named,
// "main" on the program's main thread, "?" for an unnamed thread.
// Async-signal-safe; writes at most 127 bytes and a NUL into `out`.
void crash_thread_name(char (&out)[128]);

// Installs the hook for the rest of the run: std::terminate and the fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) write an entry, then the
// handler that was there before runs. Call once, from the main thread.
void install_crash_hook(const std::filesystem::path& data_dir);

// Records an error that ended a command body or a thread without ending the
// program (what an escaped exception becomes), and prints it to stderr.
// Without an installed hook it only prints.
void report_internal_error(std::string_view message,
                           std::source_location where = std::source_location::current());

// The message of the exception being handled: what() of a std::exception,
// else "?". Call only inside a catch block.
std::string current_exception_message();

// The crash_report command: consumes the marker and gives the last entry with
// the log's path, or nothing when no entry is waiting.
std::optional<std::string> crash_report(const std::filesystem::path& data_dir);

}  // namespace zenta::app
