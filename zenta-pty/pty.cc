#include "zenta-pty/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "zenta-core/util/fs.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace zenta::pty {

namespace {

int sys_pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Descriptors 0-2 of the child are made from these, so they must not be 0-2
// themselves (a process started with a closed stdin would hand out 0).
Result<UniqueFd> above_stdio(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  return dup_fd(fd.get());
}

std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The program as execve needs it: a name without "/" is looked up in the
// PATH the child will have, as a shell would.
std::string resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string_view path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : env)
    if (env_name(e) == "PATH") path = std::string_view(e).substr(5);
  while (true) {
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, program);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return {};
}

// Between fork and exec only async-signal-safe calls: the parent has other
// threads whose locks may be held in our copy of memory.
[[noreturn]] void exec_child(int slave, int report, const char* path, char* const* argv,
                             char* const* envp, const char* cwd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ignored signals stay ignored across exec; the program must start clean.
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  int err = 0;
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
      dup2(slave, 2) < 0 || (cwd && chdir(cwd) < 0)) {
    err = errno;
  } else {
    // Nothing of ours leaks into the program; the report pipe closes on exec.
    if (report > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u);
    syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
    execve(path, argv, envp);
    err = errno;
  }
  while (write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  _exit(127);
}

}  // namespace

std::vector<std::string> child_environment(const LaunchCommand& cmd) {
  std::vector<std::string> env;
  std::unordered_map<std::string, size_t> at;
  auto put = [&](std::string_view name, std::string_view value) {
    std::string entry = fmt::format("{}={}", name, value);
    auto [it, fresh] = at.emplace(std::string(name), env.size());
    if (fresh) env.push_back(std::move(entry));
    else env[it->second] = std::move(entry);
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    put(entry.substr(0, eq), entry.substr(eq + 1));
  }
  for (const auto& [name, value] : cmd.env) put(name, value);
  put("TERM", "xterm-256color");
  put("COLORTERM", "truecolor");
  return env;
}

Result<Spawned> spawn_on_pty(const LaunchCommand& cmd, uint16_t cols, uint16_t rows) {
  const Error no_pty = fail("could not open a pseudo terminal");
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master || grantpt(master.get()) < 0 || unlockpt(master.get()) < 0) return no_pty;
  char name[128];
  if (ptsname_r(master.get(), name, sizeof name) != 0) return no_pty;
  UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) return no_pty;
  auto high = above_stdio(std::move(slave));
  if (!high) return no_pty;
  slave = std::move(*high);
  struct termios tio;
  if (tcgetattr(slave.get(), &tio) == 0) {
    // Line editing of the cooked mode then erases whole UTF-8 characters.
    tio.c_iflag |= IUTF8;
    tcsetattr(slave.get(), TCSANOW, &tio);
  }
  if (!resize_pty(master.get(), cols, rows)) return no_pty;

  const Error no_start = fail(fmt::format("could not start {}", cmd.program));
  std::vector<std::string> env = child_environment(cmd);
  std::string path = resolve_program(cmd.program, env);
  if (path.empty()) return no_start;
  std::vector<std::string> args{cmd.program};
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) return fail(os_error_text(errno));
  UniqueFd report_read(p[0]);
  auto report = above_stdio(UniqueFd(p[1]));
  if (!report) return std::move(report).take_error();

  pid_t pid = fork();
  if (pid < 0) return fail(os_error_text(errno));
  if (pid == 0)
    exec_child(slave.get(), report->get(), path.c_str(), argv.data(), envp.data(),
               cmd.cwd ? cmd.cwd->c_str() : nullptr);

  // Only the child holds the slave now, so the master sees the end of the
  // program's terminal when the program and its heirs have gone.
  slave.reset();
  report->reset();
  UniqueFd pidfd(sys_pidfd_open(pid));
  int pidfd_err = errno;
  int child_err = 0;
  ssize_t n;
  while ((n = read(report_read.get(), &child_err, sizeof child_err)) < 0 && errno == EINTR) {
  }
  if (n > 0 || !pidfd) {
    if (n <= 0) kill(pid, SIGKILL);  // unreaped, so the pid is still ours
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n > 0) return no_start;
    return fail(os_error_text(pidfd_err));
  }
  return Spawned{std::move(master), std::move(pidfd), pid};
}

Status resize_pty(int master, uint16_t cols, uint16_t rows) {
  struct winsize ws {};
  ws.ws_row = clamp_size(rows);
  ws.ws_col = clamp_size(cols);
  if (ioctl(master, TIOCSWINSZ, &ws) < 0) return fail(os_error_text(errno));
  return {};
}

Status signal_process(int pidfd, int sig) {
  if (syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) < 0 && errno != ESRCH)
    return fail(os_error_text(errno));
  return {};
}

Result<uint32_t> wait_process(int pidfd) {
  siginfo_t info{};
  while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status);
  return static_cast<uint32_t>(128 + info.si_status);
}

Result<UniqueFd> dup_fd(int fd) {
  int n = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (n < 0) return fail(os_error_text(errno));
  return UniqueFd(n);
}

}  // namespace zenta::pty
