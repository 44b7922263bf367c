/*
 * Logs fatal signals, std::terminate and escaped errors, and gives the last entry back when asked.
 * install_crash_hook fills the global paths and saves the earlier handlers, which the two handlers
 * here then use. All three kinds of error end in append_crash_entry, whose marker file
 * crash_report later removes. The signal path builds its text in a fixed Buf while the others call
 * crash_entry, so a change to the entry's layout has to be made in both.
 */
#include "apps/desktop/app/crash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "apps/desktop/app/config.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"
#include "zenta-core/util/thread_name.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

// Everything the handlers need, set once by install_crash_hook.
CrashFiles g_files;
// Tells report_internal_error that g_files is filled, and keeps a second install from saving our
// own handlers as the earlier ones.
std::atomic<bool> g_installed{false};
char g_inherited_name[16];  // the main thread's kernel name, which unnamed threads inherit
std::terminate_handler g_prev_terminate = nullptr;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Indexed by signal number; only the entries for kSignals are filled.
struct sigaction g_prev_action[NSIG];
// Set once this thread logged its end, so the abort() that follows a
// terminate, or a sanitizer's abort after its report, logs nothing more.
thread_local volatile sig_atomic_t t_ending = 0;

void copy_path(char (&dst)[PATH_MAX], const fs::path& p) {
  std::string s = p.string();
  size_t n = std::min(s.size(), sizeof dst - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

// A fixed buffer that signal handlers can fill without allocating.
struct Buf {
  char data[2048];
  size_t len = 0;
  void add(const char* s, size_t n) {
    // Text that does not fit is cut off. len never passes the buffer size, so the subtraction
    // cannot wrap.
    n = std::min(n, sizeof data - len);
    std::memcpy(data + len, s, n);
    len += n;
  }
  void add(const char* s) { add(s, strlen(s)); }
  void add(std::string_view s) { add(s.data(), s.size()); }
  // Writes digits from the back of tmp: 907 stores 7, 0, 9 leftwards and adds "907". The do-while
  // makes 0 print as "0", and 24 bytes hold the 20 digits of the largest value.
  void add_num(uint64_t v) {
    char tmp[24];
    size_t i = sizeof tmp;
    do {
      tmp[--i] = char('0' + v % 10);
      v /= 10;
    } while (v);
    add(tmp + i, sizeof tmp - i);
  }
};

uint64_t now_secs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec < 0 ? 0 : uint64_t(ts.tv_sec);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

void on_fatal_signal(int sig, siginfo_t* info, void* ctx) {
  int saved = errno;
  if (!t_ending) {
    // Set before the logging starts, so a different fatal signal raised by the logging itself goes
    // straight to the earlier handler.
    t_ending = 1;
    char thread[128];
    crash_thread_name(thread);
    // A signal has no source position; the message names the signal.
    Buf b;
    b.add("[");
    b.add_num(now_secs());
    b.add("] Zenta ");
    b.add(kVersion);
    b.add(" \u00b7 thread ");
    b.add(thread);
    b.add(" \u00b7 ?:?\nfatal signal ");
    b.add_num(uint64_t(sig));
    b.add(" (");
    b.add(signal_name(sig));
    b.add(")\n\n");
    append_crash_entry(g_files, b.data, b.len);
  }
  // Hand over to whoever handled the signal before (the default action, or a
  // sanitizer's report).
  struct sigaction& prev = g_prev_action[sig];
  // Puts the earlier action back first, so a repeat of this signal no longer comes here.
  sigaction(sig, &prev, nullptr);
  errno = saved;
  // The two handler fields may share storage; SA_SIGINFO says which one is valid.
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, ctx);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when this handler returns
  }
}

void on_terminate() {
  t_ending = 1;
  std::string message = "terminate called without an active exception";
  // A bare throw with no active exception would call terminate again, hence the test.
  if (std::current_exception()) {
    try {
      throw;
    } catch (...) {
      message = current_exception_message();
    }
  }
  char thread[128];
  crash_thread_name(thread);
  std::string entry = crash_entry(now_secs(), thread, "?:?", message);
  append_crash_entry(g_files, entry.data(), entry.size());
  fmt::print(stderr, "Zenta: thread {} ended the program: {}\n", thread, message);
  if (g_prev_terminate) g_prev_terminate();
  // Reached when there was no earlier handler or it returned. The SIGABRT it raises finds t_ending
  // set and logs no second entry.
  std::abort();
}

}  // namespace

CrashFiles crash_files(const fs::path& data_dir) {
  CrashFiles f;
  copy_path(f.log, data_dir / "crash.log");
  copy_path(f.old, data_dir / "crash.old.log");
  copy_path(f.marker, data_dir / "crash.new");
  return f;
}

// The blank line at the end is needed: crash_report searches backwards for it to find where the
// last entry starts.
std::string crash_entry(uint64_t unix_secs, std::string_view thread, std::string_view place,
                        std::string_view message) {
  return fmt::format("[{}] Zenta {} \u00b7 thread {} \u00b7 {}\n{}\n\n", unix_secs, kVersion,
                     thread, place, message);
}

void append_crash_entry(const CrashFiles& files, const char* entry, size_t len) {
  struct stat st;
  // Checked before the append, so the log may pass the limit by one entry. The rename replaces any
  // older crash.old.log, leaving one past log at most.
  if (stat(files.log, &st) == 0 && st.st_size > kCrashLogLimit) rename(files.log, files.old);
  int fd = open(files.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // One write call per entry, so entries of threads failing together do
    // not interleave; loop only for the rare short write.
    size_t done = 0;
    while (done < len) {
      ssize_t n = write(fd, entry + done, len - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
  }
  // The marker stays empty, as its existence is the whole message. It is written even when the log
  // could not be opened.
  int m = open(files.marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m >= 0) close(m);
}

void crash_thread_name(char (&out)[128]) {
  auto put = [&](const char* s) {
    size_t n = strnlen(s, sizeof out - 1);
    std::memcpy(out, s, n);
    out[n] = 0;
  };
  if (const char* own = own_thread_name()) return put(own);
  // On Linux the main thread's id equals the process id. This comes before the kernel name, which
  // for the main thread would match the inherited one and end as "?".
  if (syscall(SYS_gettid) == getpid()) return put("main");
  char kernel[17] = {};
  if (prctl(PR_GET_NAME, kernel) == 0 && kernel[0] && strcmp(kernel, g_inherited_name) != 0) {
    return put(kernel);  // named by a library (GLib's workers, for one)
  }
  put("?");
}

void install_crash_hook(const fs::path& data_dir) {
  g_files = crash_files(data_dir);
  prctl(PR_GET_NAME, g_inherited_name);
  g_inherited_name[15] = 0;
  bool was = g_installed.exchange(true);
  // Going on would store on_terminate as its own predecessor, and it would then call itself
  // without end.
  if (was) return;  // paths updated; the handlers are already in place
  g_prev_terminate = std::set_terminate(on_terminate);

  // The main thread may overflow its stack; give its handler room to run.
  stack_t cur{};
  // Only fills a gap: an alternate stack that is already set stays. The buffer is static because
  // the kernel uses it after this function returns, and SA_ONSTACK below makes the handler run on
  // it.
  if (sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_DISABLE)) {
    static char alt[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt;
    ss.ss_size = sizeof alt;
    sigaltstack(&ss, nullptr);
  }
  for (int sig : kSignals) {
    struct sigaction sa{};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &g_prev_action[sig]);
  }
}

void report_internal_error(std::string_view message, std::source_location where) {
  char thread[128];
  crash_thread_name(thread);
  std::string place = fmt::format("{}:{}", where.file_name(), where.line());
  if (g_installed) {
    std::string entry = crash_entry(now_secs(), thread, place, message);
    append_crash_entry(g_files, entry.data(), entry.size());
  }
  fmt::print(stderr, "Zenta: internal error in thread {} at {}: {}\n", thread, place, message);
}

std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    // A thrown char pointer may be null, which std::string cannot be built from.
    return s ? s : "?";
  } catch (...) {
    return "?";
  }
}

std::optional<std::string> crash_report(const fs::path& data_dir) {
  std::error_code ec;
  // Removing the marker first makes the report a one-time thing, even if reading the log then
  // fails.
  if (!fs::remove(data_dir / "crash.new", ec) || ec) return std::nullopt;
  fs::path log = data_dir / "crash.log";
  auto text = read_file(log);
  if (!text.ok() || !valid_utf8(*text)) return std::nullopt;
  // Trimmed before the search, or the final blank line itself would match. "A\n\nB\n\n" becomes
  // "A\n\nB", the cut is at 1 and the last entry is "B".
  std::string_view all = trim_end(*text);
  size_t cut = all.rfind("\n\n");
  std::string_view last = cut == std::string_view::npos ? all : all.substr(cut + 2);
  return fmt::format("{}\n({})", trim(last), log.string());
}

}  // namespace zenta::app
