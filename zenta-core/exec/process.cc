#include "zenta-core/exec/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "zenta-core/util/fs.h"

extern char** environ;

namespace zenta {

bool ExitStatus::exited() const { return WIFEXITED(raw); }
int ExitStatus::code() const { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
int ExitStatus::signal() const { return WIFSIGNALED(raw) ? WTERMSIG(raw) : 0; }

std::string ExitStatus::text() const {
  if (exited()) return fmt::format("exit status: {}", code());
  int sig = signal();
  const char* abbrev = sigabbrev_np(sig);
  if (abbrev) return fmt::format("signal: {} (SIG{})", sig, abbrev);
  return fmt::format("signal: {}", sig);
}

Child::Child(Child&& o) noexcept
    : in(std::move(o.in)), out(std::move(o.out)), err(std::move(o.err)), pid_(std::exchange(o.pid_, -1)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    Child old(std::move(*this));  // killed and reaped when this block ends
    in = std::move(o.in);
    out = std::move(o.out);
    err = std::move(o.err);
    pid_ = std::exchange(o.pid_, -1);
  }
  return *this;
}

Child::~Child() {
  if (pid_ <= 0) return;
  kill(SIGKILL);
  int st;
  while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
}

Error Child::lost(int err) {
  // Reaped elsewhere: the pid may be reused, so never signal it again.
  if (err == ECHILD) pid_ = -1;
  return fail(os_error_text(err));
}

Result<ExitStatus> Child::wait() {
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return lost(errno);
  }
  pid_ = -1;
  return ExitStatus{st};
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (pid_ <= 0) return fail(os_error_text(ECHILD));
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return std::optional<ExitStatus>();
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return lost(errno);
  }
  pid_ = -1;
  return std::optional<ExitStatus>(ExitStatus{st});
}

void Child::kill(int sig) {
  // The leader is not reaped yet, so its group id cannot have been reused.
  if (pid_ <= 0) return;
  if (::kill(-pid_, sig) < 0) ::kill(pid_, sig);
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

namespace {

// posix_spawn's attribute and file-action objects, freed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

std::vector<std::string> merged_env(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; e++) env.emplace_back(*e);
  for (const auto& [name, value] : cmd.env) {
    std::erase_if(env, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

}  // namespace

Result<Child> spawn(const Command& cmd) {
  ignore_sigpipe();
  SpawnSetup s;
  UniqueFd child_ends[3];
  UniqueFd parent_ends[3];
  const Stdio modes[3] = {cmd.in, cmd.out, cmd.err};
  for (int fd = 0; fd < 3; fd++) {
    if (modes[fd] == Stdio::null) {
      posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (modes[fd] == Stdio::pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) < 0) return fail(os_error_text(errno));
      // Standard input: the child reads p[0]; output streams: it writes p[1].
      child_ends[fd].reset(fd == 0 ? p[0] : p[1]);
      parent_ends[fd].reset(fd == 0 ? p[1] : p[0]);
      posix_spawn_file_actions_adddup2(&s.actions, child_ends[fd].get(), fd);
    }
  }
  if (!cmd.cwd.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, cmd.cwd.c_str());

  sigset_t def, mask;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&s.attr, &def);
  posix_spawnattr_setsigmask(&s.attr, &mask);
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  std::vector<char*> envp;
  char** env = environ;
  if (!cmd.env.empty()) {
    env_store = merged_env(cmd);
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  int rc = cmd.program.find('/') == std::string::npos
               ? posix_spawnp(&pid, cmd.program.c_str(), &s.actions, &s.attr, argv.data(), env)
               : posix_spawn(&pid, cmd.program.c_str(), &s.actions, &s.attr, argv.data(), env);
  if (rc != 0) return fail(os_error_text(rc));
  Child child(pid);
  child.in = std::move(parent_ends[0]);
  child.out = std::move(parent_ends[1]);
  child.err = std::move(parent_ends[2]);
  return child;
}

Result<std::optional<ProcessOutput>> collect_output(
    Child& child, std::optional<std::chrono::steady_clock::time_point> deadline) {
  using clock = std::chrono::steady_clock;
  ProcessOutput result;
  UniqueFd* fds[2] = {&child.out, &child.err};
  std::string* bufs[2] = {&result.out, &result.err};

  auto timed_out = [&]() -> Result<std::optional<ProcessOutput>> {
    child.kill(SIGKILL);
    child.out.reset();
    child.err.reset();
    auto st = child.wait();
    if (!st) return std::move(st).take_error();
    return std::optional<ProcessOutput>();
  };
  auto ms_left = [&]() -> int {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
  };

  char chunk[65536];
  for (;;) {
    pollfd pfd[2];
    int idx[2];
    nfds_t n = 0;
    for (int i = 0; i < 2; i++) {
      if (!*fds[i]) continue;
      pfd[n] = {fds[i]->get(), POLLIN, 0};
      idx[n++] = i;
    }
    if (n == 0) break;
    int timeout = ms_left();
    if (deadline && timeout == 0 && clock::now() >= *deadline) return timed_out();
    int r = ::poll(pfd, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (r == 0) {
      if (deadline && clock::now() >= *deadline) return timed_out();
      continue;
    }
    for (nfds_t k = 0; k < n; k++) {
      if (!pfd[k].revents) continue;
      int i = idx[k];
      ssize_t got = ::read(fds[i]->get(), chunk, sizeof chunk);
      if (got > 0) bufs[i]->append(chunk, static_cast<size_t>(got));
      // A read error ends that stream and keeps what was read.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) fds[i]->reset();
    }
  }

  if (deadline) {
    // The pipes ended; the child may still linger (it closed them early).
    for (;;) {
      auto st = child.try_wait();
      if (!st) return std::move(st).take_error();
      if (*st) {
        result.status = **st;
        return std::optional<ProcessOutput>(std::move(result));
      }
      if (clock::now() >= *deadline) return timed_out();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  auto st = child.wait();
  if (!st) return std::move(st).take_error();
  result.status = *st;
  return std::optional<ProcessOutput>(std::move(result));
}

Result<ProcessOutput> run_collect(Command cmd) {
  cmd.in = Stdio::null;
  cmd.out = cmd.err = Stdio::pipe;
  auto child = spawn(cmd);
  if (!child) return std::move(child).take_error();
  auto out = collect_output(*child);
  if (!out) return std::move(out).take_error();
  return std::move(**out);
}

Result<std::optional<ProcessOutput>> run_collect_for(Command cmd, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  cmd.in = Stdio::null;
  cmd.out = cmd.err = Stdio::pipe;
  auto child = spawn(cmd);
  if (!child) return std::move(child).take_error();
  return collect_output(*child, deadline);
}

}  // namespace zenta
