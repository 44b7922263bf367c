#include "zenta-pty/sessions.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "zenta-core/util/fs.h"
#include "zenta-core/util/thread_name.h"
#include "zenta-core/util/unique_fd.h"
#include "zenta-pty/pty.h"

namespace zenta::pty {

namespace {

// After the program has ended, a background process may still hold its
// terminal and keep printing: this much more reaches the page, no more.
constexpr size_t kDrainBudget = 262144;
constexpr int kDrainPollMs = 50;
// A killed program gets SIGHUP, as when a terminal window closes, and this
// long to end before SIGKILL.
constexpr auto kKillGrace = std::chrono::seconds(1);
// Input the program does not read is queued up to this much; beyond it a
// write fails rather than growing without end.
constexpr size_t kWriteQueueLimit = 8 << 20;
// How often a writer waiting for the terminal looks whether its session ended.
constexpr int kWriterPollMs = 200;
// Remembered kills of ids that were not open; the set is emptied beyond this.
constexpr size_t kKilledLimit = 512;

struct OutputFlow {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t pending = 0;  // bytes handed to the page and not acknowledged
  bool stopped = false;  // killed or ended; never cleared
};

void signal_stop(OutputFlow& flow) {
  {
    std::lock_guard lock(flow.mu);
    flow.stopped = true;
  }
  flow.cv.notify_all();
}

// The master's input side. Writes never block their caller: what the
// terminal cannot take at once waits in `queue` for the writer thread.
struct Writer {
  std::mutex mu;
  std::shared_ptr<UniqueFd> master;  // non-blocking
  std::string queue;
  bool flushing = false;  // a writer thread runs
  bool closed = false;    // the session has ended: drop what is queued
};

// Counts down as the reader and the waiter finish, for end_session.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  int left = 2;
  // True for the call that finished the last of the two.
  bool count_down() {
    bool last;
    {
      std::lock_guard lock(mu);
      last = --left == 0;
    }
    cv.notify_all();
    return last;
  }
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return left == 0; });
  }
};

struct Session {
  std::shared_ptr<UniqueFd> master;  // for resizing; shared with the writer
  std::shared_ptr<Writer> writer;
  UniqueFd kill_pidfd;  // the killer: separate from the waiter's child handle
  UniqueFd kill_event;  // tells the waiter to escalate after the grace time
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<Latch> done;
  bool replaced = false;  // under the session map's lock
};

}  // namespace

struct TerminalSessions::Shared {
  std::mutex map_mu;
  std::unordered_map<std::string, std::shared_ptr<Session>> map;
  // Sessions that have left the map but whose reader or exit callback still
  // runs, by id: a new open under the id waits for them too.
  std::unordered_map<std::string, std::vector<std::shared_ptr<Latch>>> lingering;
  std::mutex killed_mu;  // taken after map_mu
  std::unordered_set<std::string> killed;
  // Every thread the library started and that has not finished yet.
  std::mutex threads_mu;
  std::condition_variable threads_cv;
  int threads = 0;

  // Starts a detached thread that is counted until `body` has returned and
  // everything it captured is gone. Throws std::system_error like std::thread.
  template <class F>
  void start_thread(std::shared_ptr<Shared> self, F body) {
    {
      std::lock_guard lock(threads_mu);
      ++threads;
    }
    try {
      std::thread([self = std::move(self), body = std::move(body)]() mutable {
        body();
        { auto gone = std::move(body); }
        std::lock_guard lock(self->threads_mu);
        if (--self->threads == 0) self->threads_cv.notify_all();
      }).detach();
    } catch (...) {
      std::lock_guard lock(threads_mu);
      if (--threads == 0) threads_cv.notify_all();
      throw;
    }
  }
};

namespace {

using SharedPtr = std::shared_ptr<TerminalSessions::Shared>;

std::string not_open(const std::string& id) { return fmt::format("terminal {} is not open", id); }

void kill_session(Session& s) {
  signal_stop(*s.flow);
  (void)signal_process(s.kill_pidfd.get(), SIGHUP);
  uint64_t one = 1;
  (void)!write(s.kill_event.get(), &one, sizeof one);
}

// Counts one of the session's two threads as done; the last one takes the
// session off the lingering list.
void finish(TerminalSessions::Shared& shared, const std::string& id, const std::shared_ptr<Latch>& done) {
  if (!done->count_down()) return;
  std::lock_guard lock(shared.map_mu);
  auto it = shared.lingering.find(id);
  if (it == shared.lingering.end()) return;
  std::erase(it->second, done);
  if (it->second.empty()) shared.lingering.erase(it);
}

// Reads what the terminal holds now, up to `cap` bytes. A pseudo-terminal
// hands over a few KiB per read while a fast program keeps it full; further
// reads on the non-blocking master take what is waiting and stop at the first
// that finds nothing. Returns the bytes gathered, or what the first read gave
// (0 or -1 with errno) when it found none; an end or error met later shows
// again at the next read.
ssize_t read_waiting(int fd, char* buf, size_t cap) {
  size_t got = 0;
  while (got < cap) {
    ssize_t n = read(fd, buf + got, cap - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got > 0 ? static_cast<ssize_t>(got) : n;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void run_reader(int master, int exit_end, OutputFlow& flow, const OutputFn& on_output) {
  std::vector<char> buf(kChunkLimit);
  bool draining = false;
  size_t budget = 0;
  while (true) {
    pollfd fds[2] = {{master, POLLIN, 0}, {exit_end, POLLIN, 0}};
    if (poll(fds, 2, draining ? kDrainPollMs : -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bool master_ready = fds[0].revents != 0;
    if (!draining && fds[1].revents != 0) {
      draining = true;
      budget = kDrainBudget;
      if (!master_ready) return;
    } else if (!master_ready) {
      if (draining) return;
      continue;
    }
    size_t want = draining ? std::min(kChunkLimit, budget) : kChunkLimit;
    ssize_t n = read_waiting(master, buf.data(), want);
    // The master is non-blocking for the writer's sake; another reader of
    // the same description cannot exist, but a spurious wake-up can.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;
    if (draining) budget -= static_cast<size_t>(n);
    if (on_output) on_output(std::string(buf.data(), static_cast<size_t>(n)));
    std::unique_lock lock(flow.mu);
    flow.pending += static_cast<uint64_t>(n);
    while (flow.pending > kFlowLimit && !flow.stopped) flow.cv.wait(lock);
  }
}

// Waits for the child to end. A kill asked meanwhile (the event) gives it
// the grace time after its SIGHUP, then SIGKILL.
std::optional<uint32_t> wait_child(int pidfd, int kill_event) {
  using namespace std::chrono;
  std::optional<steady_clock::time_point> deadline;
  bool escalated = false;
  while (true) {
    int timeout = -1;
    if (deadline && !escalated) {
      auto left = duration_cast<milliseconds>(*deadline - steady_clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(left, 0));
    }
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {kill_event, POLLIN, 0}};
    int n = poll(fds, escalated ? 1 : 2, timeout);
    if (n < 0 && errno != EINTR) break;  // wait below without escalation
    if (n > 0 && fds[0].revents) break;
    if (n > 0 && fds[1].revents) {
      uint64_t v;
      (void)!read(kill_event, &v, sizeof v);
      if (!deadline) deadline = steady_clock::now() + kKillGrace;
    }
    if (deadline && !escalated && steady_clock::now() >= *deadline) {
      (void)signal_process(pidfd, SIGKILL);
      escalated = true;
    }
  }
  auto code = wait_process(pidfd);
  if (!code) return std::nullopt;
  return *code;
}

void run_flusher(const std::shared_ptr<Writer>& w) {
  std::unique_lock lock(w->mu);
  while (!w->closed && !w->queue.empty()) {
    ssize_t n = write(w->master->get(), w->queue.data(), w->queue.size());
    if (n > 0) {
      w->queue.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;  // the terminal is gone: nobody reads this
    int fd = w->master->get();
    lock.unlock();
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, kWriterPollMs);
    lock.lock();
  }
  w->queue.clear();
  w->flushing = false;
}

}  // namespace

TerminalSessions::TerminalSessions() : s_(std::make_shared<Shared>()) {}

TerminalSessions::~TerminalSessions() {
  kill_all_terminals();
  wait_idle();
}

void TerminalSessions::end_session(const std::string& id) {
  std::vector<std::shared_ptr<Latch>> waits;
  {
    std::lock_guard lock(s_->map_mu);
    if (auto l = s_->lingering.find(id); l != s_->lingering.end()) waits = l->second;
    if (auto it = s_->map.find(id); it != s_->map.end()) {
      it->second->replaced = true;
      kill_session(*it->second);
      waits.push_back(it->second->done);
    }
  }
  for (auto& done : waits) done->wait();
}

void TerminalSessions::wait_idle() {
  std::unique_lock lock(s_->threads_mu);
  s_->threads_cv.wait(lock, [&] { return s_->threads == 0; });
}

Status check_terminal_size(uint16_t cols, uint16_t rows) {
  if (cols <= kMaxTerminalSide && rows <= kMaxTerminalSide) return {};
  return fail(fmt::format("tamanho de terminal grande demais: {} x {} (no máximo {} x {})", cols, rows,
                          kMaxTerminalSide, kMaxTerminalSide));
}

Status TerminalSessions::open_session(const std::string& id, uint16_t cols, uint16_t rows,
                                      const LaunchCommand& cmd, OutputFn on_output, ExitFn on_exit) {
  if (auto st = check_terminal_size(cols, rows); !st) return st;
  // A second open under an id replaces the first, which must not keep
  // running out of reach of every kill.
  end_session(id);
  {
    std::lock_guard lock(s_->killed_mu);
    if (s_->killed.erase(id)) return fail(fmt::format("terminal {} was closed before it started", id));
  }

  auto spawned = spawn_on_pty(cmd, cols, rows);
  if (!spawned) return std::move(spawned).take_error();
  // Shared with the waiter, so that a waiter that could not be started does
  // not take the child handle with it.
  auto child = std::make_shared<UniqueFd>(std::move(spawned->pidfd));
  // From here on a failure must not leave the program running unreachable.
  auto abandon = [&](Error e) -> Status {
    (void)signal_process(child->get(), SIGKILL);
    (void)wait_process(child->get());
    return e;
  };
  auto master = std::make_shared<UniqueFd>(std::move(spawned->master));
  if (!*master) return abandon(fail("the terminal has no file descriptor"));
  auto reader_fd = dup_fd(master->get());
  if (!reader_fd) return abandon(std::move(reader_fd).take_error());
  int fl = fcntl(master->get(), F_GETFL);
  if (fl < 0 || fcntl(master->get(), F_SETFL, fl | O_NONBLOCK) < 0) return abandon(fail(os_error_text(errno)));
  int sp[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) < 0) return abandon(fail(os_error_text(errno)));
  UniqueFd reader_exit(sp[0]), waiter_exit(sp[1]);
  auto kill_pidfd = dup_fd(child->get());
  if (!kill_pidfd) return abandon(std::move(kill_pidfd).take_error());
  UniqueFd kill_event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!kill_event) return abandon(fail(os_error_text(errno)));
  auto waiter_event = dup_fd(kill_event.get());
  if (!waiter_event) return abandon(std::move(waiter_event).take_error());

  auto session = std::make_shared<Session>();
  session->master = master;
  session->writer = std::make_shared<Writer>();
  session->writer->master = master;
  session->kill_pidfd = std::move(*kill_pidfd);
  session->kill_event = std::move(kill_event);
  session->flow = std::make_shared<OutputFlow>();
  session->done = std::make_shared<Latch>();
  {
    std::lock_guard lock(s_->map_mu);
    auto& slot = s_->map[id];
    if (slot) {  // another open got in since end_session above
      slot->replaced = true;
      kill_session(*slot);
    }
    slot = session;
    std::lock_guard klock(s_->killed_mu);
    if (s_->killed.erase(id)) kill_session(*session);
  }

  auto flow = session->flow;
  auto done = session->done;
  auto forget = [&](const std::system_error& e) -> Status {
    {
      std::lock_guard lock(s_->map_mu);
      auto it = s_->map.find(id);
      if (it != s_->map.end() && it->second == session) s_->map.erase(it);
    }
    signal_stop(*flow);
    return abandon(fail(os_error_text(e.code().value())));
  };
  std::weak_ptr<Shared> weak = s_;
  try {
    s_->start_thread(s_, [id, fd = std::move(*reader_fd), exit_end = std::move(reader_exit), flow,
                          done, weak, on_output = std::move(on_output)]() mutable {
      set_thread_name(fmt::format("pty-read-{}", id));
      run_reader(fd.get(), exit_end.get(), *flow, on_output);
      fd.reset();
      exit_end.reset();
      on_output = nullptr;
      flow.reset();
      if (auto shared = weak.lock()) finish(*shared, id, done);
    });
  } catch (const std::system_error& e) {
    done->count_down();
    done->count_down();
    return forget(e);
  }
  try {
    s_->start_thread(s_, [id, child, event = std::move(*waiter_event),
                          exit_end = std::move(waiter_exit), flow, done, session, weak,
                          on_exit = std::move(on_exit)]() mutable {
      set_thread_name(fmt::format("pty-wait-{}", id));
      ExitInfo info;
      info.code = wait_child(child->get(), event.get());
      exit_end.reset();  // the reader drains what is left and ends
      signal_stop(*flow);
      if (auto shared = weak.lock()) {
        std::lock_guard lock(shared->map_mu);
        auto it = shared->map.find(id);
        if (it != shared->map.end() && it->second == session) {
          shared->map.erase(it);
          shared->lingering[id].push_back(done);
        }
        info.replaced = session->replaced;
      }
      {
        std::lock_guard lock(session->writer->mu);
        session->writer->closed = true;
      }
      session.reset();
      if (on_exit) on_exit(info);
      on_exit = nullptr;
      if (auto shared = weak.lock()) finish(*shared, id, done);
    });
  } catch (const std::system_error& e) {
    // The waiter's end of the exit pipe went with it, so the reader drains
    // what is left and ends.
    done->count_down();
    return forget(e);
  }
  return {};
}

Status TerminalSessions::write_terminal(const std::string& id, std::string_view bytes) {
  std::shared_ptr<Writer> w;
  {
    std::lock_guard lock(s_->map_mu);
    auto it = s_->map.find(id);
    if (it == s_->map.end()) return fail(not_open(id));
    w = it->second->writer;
  }
  // Whatever part of the bytes the terminal takes at once, the rest must fit
  // in the queue; bytes that might not are refused before any is written.
  if (bytes.size() > kWriteQueueLimit) return fail(os_error_text(EAGAIN));
  std::lock_guard lock(w->mu);
  if (w->flushing) {
    if (w->queue.size() + bytes.size() > kWriteQueueLimit) return fail(os_error_text(EAGAIN));
    w->queue.append(bytes);
    return {};
  }
  while (!bytes.empty()) {
    ssize_t n = write(w->master->get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      return fail(os_error_text(n < 0 ? errno : EIO));
    }
  }
  if (bytes.empty()) return {};
  w->queue.assign(bytes);
  w->flushing = true;
  try {
    s_->start_thread(s_, [w, id] {
      set_thread_name(fmt::format("pty-write-{}", id));
      run_flusher(w);
    });
  } catch (const std::system_error& e) {
    w->queue.clear();
    w->flushing = false;
    return fail(os_error_text(e.code().value()));
  }
  return {};
}

Status TerminalSessions::resize_session(const std::string& id, uint16_t cols, uint16_t rows) {
  if (auto st = check_terminal_size(cols, rows); !st) return st;
  std::lock_guard lock(s_->map_mu);
  auto it = s_->map.find(id);
  if (it == s_->map.end()) return fail(not_open(id));
  return resize_pty(it->second->master->get(), cols, rows);
}

void TerminalSessions::acknowledge_output(const std::string& id, uint64_t bytes) {
  std::lock_guard lock(s_->map_mu);
  auto it = s_->map.find(id);
  if (it == s_->map.end()) return;
  OutputFlow& flow = *it->second->flow;
  {
    std::lock_guard flock(flow.mu);
    flow.pending = flow.pending > bytes ? flow.pending - bytes : 0;
  }
  flow.cv.notify_all();
}

void TerminalSessions::kill_terminal(const std::string& id) {
  std::lock_guard lock(s_->map_mu);
  auto it = s_->map.find(id);
  if (it != s_->map.end()) {
    kill_session(*it->second);
    return;
  }
  std::lock_guard klock(s_->killed_mu);
  if (s_->killed.size() > kKilledLimit) s_->killed.clear();
  s_->killed.insert(id);
}

void TerminalSessions::kill_all_terminals() {
  std::lock_guard lock(s_->map_mu);
  for (auto& [id, session] : s_->map) kill_session(*session);
}

bool TerminalSessions::is_terminal_open(const std::string& id) {
  std::lock_guard lock(s_->map_mu);
  return s_->map.count(id) != 0;
}

}  // namespace zenta::pty
