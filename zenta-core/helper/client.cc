/*
 * Keeps one long-lived git helper process per distribution and multiplexes requests over its
 * pipes. `helper_send` starts or reuses a session, files the request under an id and writes it; a
 * detached reader thread matches replies to ids and wakes `helper_wait` through a shared slot.
 * Equal requests in flight share one slot, counted by `waiters`. When the process ends, the reader
 * stores `end_text` and wakes the open slots without an answer, and their waiters send again.
 * `state_lock`, `stdin_lock` and `child_lock` guard separate parts of a session, so a slow pipe
 * write does not hold up reply matching.
 */
#include "zenta-core/helper/client.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "zenta-core/exec/run.h"
#include "zenta-core/helper/install.h"
#include "zenta-core/util/text.h"

namespace zenta {

using clock_type = std::chrono::steady_clock;

namespace {

// The last bytes the helper wrote to its standard error.
struct StderrTail {
  // Guards `bytes` and `done`, which the collector thread writes and the reader thread reads when
  // it composes the end text.
  std::mutex lock;
  std::condition_variable cv;
  std::string bytes;
  bool done = false;
};

// The reader tells a waiting start whether the helper said "hello".
struct Handshake {
  enum State { waiting, hello, closed };
  std::mutex lock;
  std::condition_variable cv;
  State state = waiting;

  // The first result sticks: the reader's final `closed` does not overwrite an earlier `hello`.
  void set(State s) {
    {
      std::lock_guard g(lock);
      if (state == waiting) state = s;
    }
    cv.notify_all();
  }
};

constexpr size_t kStderrKeep = 2048;

// Reads until the pipe ends or fails. The pipe must be drained even when nobody wants the text, or
// a talkative helper would block on a full pipe.
void collect_stderr_tail(UniqueFd fd, std::shared_ptr<StderrTail> tail) {
  char buf[1024];
  for (;;) {
    ssize_t r = ::read(fd.get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    std::lock_guard g(tail->lock);
    tail->bytes.append(buf, static_cast<size_t>(r));
    // Cuts from the front, so the latest 2048 bytes remain: 2000 kept plus 1024 new drops the
    // oldest 976.
    if (tail->bytes.size() > kStderrKeep) tail->bytes.erase(0, tail->bytes.size() - kStderrKeep);
  }
  fd.reset();
  {
    std::lock_guard g(tail->lock);
    tail->done = true;
  }
  tail->cv.notify_all();
}

// An empty `answer` is the no-answer mark: the session ended before a reply, and the waiter should
// send again. `done` is set under the slot's lock so a waiter cannot miss the wake-up between its
// test and its wait.
void deliver_answer(ReplySlot& slot, std::optional<HelperAnswer> answer) {
  {
    std::lock_guard g(slot.lock);
    slot.answer = std::move(answer);
    slot.done = true;
  }
  slot.cv.notify_all();
}

void write_helper_request(HelperSession& session, const std::vector<std::string>& parts) {
  // One lock around the whole frame keeps frames of concurrent callers from mixing. After the
  // input has been closed nothing is written.
  std::lock_guard g(session.stdin_lock);
  // A failed write is ignored: the reader notices a dead helper.
  if (session.stdin_fd) (void)write_frame(session.stdin_fd.get(), parts);
}

// The first message must be our "hello" of version 1. Anything else fails
// the start; the text says why, or quotes what the helper printed instead
// (a shell's "not found", say).
bool handshake(HelperSession& session, FrameReader& in, UniqueFd& out, std::string& text) {
  char len[4];
  auto got = in.read_full(len, 4);
  size_t n = got ? *got : 0;
  auto raw = [&] {
    std::string bytes(len, n);
    // Closing its input first lets a program that is not our helper end, so
    // the read below sees its last words or the end instead of waiting.
    {
      std::lock_guard g(session.stdin_lock);
      session.stdin_fd.reset();
    }
    char more[kStderrKeep];
    auto m = in.read_some(more, sizeof more);
    if (m) bytes.append(more, *m);
    out.reset();
    return std::string(trim(decode_output(bytes)));
  };
  // Fewer than 4 bytes means the output ended early. A length of 1024 or more is not taken for a
  // hello, and refusing it here avoids waiting for a body that may never come.
  if (n < 4 || frame_length(len) >= 1024) {
    text = raw();
    return false;
  }
  auto msg = read_frame_body(in, frame_length(len));
  if (msg) {
    if (auto* hello = std::get_if<HelloMessage>(&*msg)) {
      if (hello->version == kHelperProtocol) return true;
      text = "outra versão do ajudante respondeu";
      return false;
    }
  }
  text = raw();
  return false;
}

// Removes the request from both maps under the lock, then delivers outside it. `in_flight` goes
// first because its key is read through `it`, which the second erase invalidates.
void finish_request(HelperSession& s, uint64_t id, HelperAnswer answer) {
  std::shared_ptr<ReplySlot> slot;
  {
    std::lock_guard g(s.state_lock);
    auto it = s.pending.find(id);
    if (it == s.pending.end()) return;  // released meanwhile: the late answer is dropped
    slot = it->second.slot;
    s.in_flight.erase(it->second.request);
    s.pending.erase(it);
  }
  deliver_answer(*slot, std::move(answer));
}

// Owns the session's reading side from the hello to the exit status. Its own `shared_ptr` keeps
// the session alive even when the caller that started it has given up. The order of the closing
// steps matters, as waiters and `start_session` rely on it.
void read_helper_replies(UniqueFd out, std::shared_ptr<HelperSession> session,
                         std::shared_ptr<StderrTail> tail, std::shared_ptr<Handshake> hs,
                         HelperLimits limits) {
  pthread_setname_np(pthread_self(), "git-helper");
  FrameReader in(out.get());
  std::string text;
  if (handshake(*session, in, out, text)) {
    hs->set(Handshake::hello);
    for (;;) {
      auto m = read_helper_message(in);
      if (!m) {
        text = m.error();
        break;
      }
      // An empty message is the end of the stream; `text` stays empty, so the end text falls back
      // to standard error or the exit code.
      if (!*m) break;
      if (auto* ok = std::get_if<OkMessage>(&**m))
        finish_request(*session, ok->id, std::move(ok->parts));
      else if (auto* f = std::get_if<FailMessage>(&**m))
        finish_request(*session, f->id, HelperFailed{f->kind, std::move(f->message)});
      // A later "hello" of our helper is ignored.
    }
  }
  // Closing the read end as well means a helper blocked on writing replies gets an error instead
  // of waiting for ever.
  out.reset();
  {
    std::lock_guard g(session->stdin_lock);
    session->stdin_fd.reset();
  }

  // The helper ends once its input is closed; one that does not is killed.
  std::optional<ExitStatus> status;
  auto begin = clock_type::now();
  bool killed = false;
  for (;;) {
    {
      // The lock is taken anew on each round and released during the sleep, so `stop_helper` can
      // get in between. Waiting and killing under one lock keeps a kill from hitting a process
      // already reaped.
      std::lock_guard g(session->child_lock);
      auto st = session->child.try_wait();
      // The status cannot be read, so the loop ends and the text shows "?" as the code.
      if (!st) break;
      if (*st) {
        status = **st;
        break;
      }
      if (!killed && clock_type::now() - begin > limits.kill_after) {
        session->child.kill();
        killed = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string err;
  {
    // The collector may still be reading the helper's last words.
    std::unique_lock l(tail->lock);
    // Bounded, because a process started by the helper may hold standard error open after the
    // helper itself has ended.
    tail->cv.wait_for(l, std::chrono::milliseconds(200), [&] { return tail->done; });
    err = std::string(trim(decode_output(tail->bytes)));
  }
  // Standard error says most about a failed start, then the protocol text, then the exit code.
  std::string end = !err.empty()    ? err
                    : !text.empty() ? text
                                    : fmt::format("{} terminou com código {}", kHelperName,
                                                  status && status->exited() ? std::to_string(status->code())
                                                                             : std::string("?"));
  std::unordered_map<uint64_t, PendingRequest> left;
  {
    // Storing `end_text` and emptying `pending` is one step under this lock. `helper_send` tests
    // `end_text` under the same lock before adding a request, so none can be filed after the swap
    // and wait for a reader that is gone.
    std::lock_guard g(session->state_lock);
    session->end_text = end;
    left.swap(session->pending);
    session->in_flight.clear();
  }
  for (auto& [id, p] : left) deliver_answer(*p.slot, std::nullopt);
  // Last, so that a start woken by `closed` finds `end_text` already set.
  hs->set(Handshake::closed);
}

// Launches the process, hands its output pipes to two detached threads and blocks until the hello,
// the end of the process or the start limit. A returned session has completed its handshake.
Result<std::shared_ptr<HelperSession>> start_session(const GitHelper& h) {
  auto cmd = h.launcher();
  if (!cmd) return std::move(cmd).take_error();
  cmd->in = cmd->out = cmd->err = Stdio::pipe;
  auto child = spawn(*cmd);
  if (!child) return std::move(child).take_error();

  auto s = std::make_shared<HelperSession>();
  s->started = clock_type::now();
  // The pipe ends are taken out before the rest of the child moves into the session, since each
  // has a different owner: the reader, the collector and the writers.
  UniqueFd out = std::move(child->out);
  UniqueFd err = std::move(child->err);
  s->stdin_fd = std::move(child->in);
  s->child = std::move(*child);
  auto tail = std::make_shared<StderrTail>();
  auto hs = std::make_shared<Handshake>();
  try {
    std::thread(collect_stderr_tail, std::move(err), tail).detach();
  } catch (const std::system_error&) {
    // Without a collector the end text simply has no standard error.
    tail->done = true;
  }
  try {
    std::thread(read_helper_replies, std::move(out), s, tail, hs, h.limits).detach();
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }

  {
    std::unique_lock l(hs->lock);
    if (!hs->cv.wait_for(l, h.limits.start, [&] { return hs->state != Handshake::waiting; })) {
      l.unlock();
      // The kill ends the output, so the reader thread wakes, reaps the process and finishes by
      // itself.
      stop_helper(*s);
      return fail("o WSL não respondeu a tempo");
    }
    if (hs->state == Handshake::hello) return s;
  }
  // `closed` is set after `end_text`, so the first round finds the text; the loop is bounded at
  // 300 times 10 ms, 3 seconds.
  for (int i = 0; i < 300; i++) {
    {
      std::lock_guard g(s->state_lock);
      if (s->end_text) return fail(*s->end_text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fail("o ajudante não iniciou");
}

void register_slot(CancelToken* token, const std::shared_ptr<ReplySlot>& slot) {
  if (!token) return;
  std::lock_guard g(token->lock);
  // Slots of finished requests are dropped here, so a token used for many requests does not grow
  // with them.
  std::erase_if(token->slots, [](const std::weak_ptr<ReplySlot>& w) { return w.expired(); });
  token->slots.push_back(slot);
}

bool is_cancelled(const CancelTokenPtr& token) { return token && token->cancelled.load(); }

// The registries in use, oldest first; the newest living one serves.
struct InUse {
  std::mutex lock;
  std::vector<HelperRegistry*> stack;
};

// Never destroyed: a detached thread may ask for a helper while static
// destructors run.
InUse& in_use() {
  static auto* u = new InUse;
  return *u;
}

}  // namespace

PendingHandle& PendingHandle::operator=(PendingHandle&& o) noexcept {
  if (this != &o) {
    // The handle's current request is released first; overwriting it would leave its `waiters`
    // count too high and the request would never be cancelled. The moved-from handle has no
    // session left, so its destructor does nothing.
    release();
    session_ = std::move(o.session_);
    slot_ = std::move(o.slot_);
    id_ = o.id_;
  }
  return *this;
}

PendingHandle::~PendingHandle() { release(); }

// Gives up one caller's share of a request, and may be called repeatedly. With two merged callers,
// `waiters` goes from 2 to 1 on the first release and nothing else happens; the second brings it
// to 0, removes the request and cancels it. An id no longer in `pending` was answered or its
// session ended, so no cancel is sent.
void PendingHandle::release() {
  if (!session_) return;
  auto session = std::move(session_);
  slot_.reset();
  bool last = false;
  {
    std::lock_guard g(session->state_lock);
    auto it = session->pending.find(id_);
    if (it == session->pending.end()) return;
    if (--it->second.waiters == 0) {
      session->in_flight.erase(it->second.request);
      session->pending.erase(it);
      last = true;
    }
  }
  // Written after `state_lock` is released: a full pipe would otherwise block the reader, which
  // needs that lock to finish requests.
  if (last) write_helper_request(*session, cancel_parts(id_));
}

void release_helper_request(PendingHandle& handle) { handle.release(); }

void stop_helper(HelperSession& session) {
  std::lock_guard g(session.child_lock);
  // Not reaped here: the reader collects the status for the end text.
  session.child.kill();
}

CancelTokenPtr new_cancel_token() { return std::make_shared<CancelToken>(); }

// Queries for the same task share one token. The first query for another task cancels the previous
// token and everything sent with it.
CancelTokenPtr begin_query(QueryRegistry& reg, std::string_view task_id) {
  std::lock_guard g(reg.lock);
  if (reg.latest && reg.latest->first == task_id) return reg.latest->second;
  if (reg.latest) {
    CancelToken& old = *reg.latest->second;
    // Set before the slots are taken: a slot registered after the swap gets no wake-up, but its
    // waiter tests the flag before it first sleeps.
    old.cancelled = true;
    std::vector<std::weak_ptr<ReplySlot>> slots;
    {
      std::lock_guard tg(old.lock);
      slots.swap(old.slots);
    }
    // Wake the waiters so they see the flag now, not at their deadline.
    for (auto& w : slots) {
      if (auto slot = w.lock()) {
        // With the slot's lock held, the waiter is either already asleep and gets the wake-up, or
        // has yet to test the flag.
        std::lock_guard sg(slot->lock);
        slot->cv.notify_all();
      }
    }
  }
  auto token = new_cancel_token();
  reg.latest.emplace(std::string(task_id), token);
  return token;
}

// Starts no process: the launcher runs on the first `helper_send`. It captures a copy of the name,
// since `distro` is just a view of the caller's text.
std::shared_ptr<GitHelper> HelperRegistry::helper_for(std::string_view distro) {
  std::lock_guard g(lock_);
  auto it = helpers_.find(distro);
  if (it != helpers_.end()) return it->second;
  std::string name(distro);
  auto h = std::make_shared<GitHelper>([name] { return install_git_helper(name); });
  helpers_.emplace(name, h);
  return h;
}

void HelperRegistry::put(std::string_view distro, std::shared_ptr<GitHelper> helper) {
  std::lock_guard g(lock_);
  helpers_[std::string(distro)] = std::move(helper);
}

// Closing the input asks each helper to end, and nothing here waits for it. The session's reader
// sees the end of the output and does the cleanup.
void HelperRegistry::shutdown() {
  std::lock_guard g(lock_);
  for (auto& [name, h] : helpers_) {
    // `helper_send` holds this lock through its pauses and the start, so waiting for it could
    // delay the shutdown by that long.
    std::unique_lock l(h->lock, std::try_to_lock);
    if (!l.owns_lock()) continue;  // busy starting: skipped
    auto session = std::move(h->session);
    l.unlock();
    if (!session) continue;
    std::lock_guard sg(session->stdin_lock);
    session->stdin_fd.reset();
  }
}

HelperRegistryInUse::HelperRegistryInUse(HelperRegistry& registry) : registry_(&registry) {
  auto& u = in_use();
  std::lock_guard g(u.lock);
  u.stack.push_back(registry_);
}

HelperRegistryInUse::~HelperRegistryInUse() {
  auto& u = in_use();
  std::lock_guard g(u.lock);
  // Searched by address rather than popped, so guards need not end in the reverse order of their
  // creation.
  u.stack.erase(std::find(u.stack.begin(), u.stack.end(), registry_));
}

std::shared_ptr<GitHelper> git_helper_for(std::string_view distro) {
  HelperRegistry* r = nullptr;
  {
    auto& u = in_use();
    std::lock_guard g(u.lock);
    if (!u.stack.empty()) r = u.stack.back();
  }
  // The registry's owner keeps it, and its guard, alive while its git calls run.
  if (r) return r->helper_for(distro);
  // Without a registry the caller still gets a helper object, whose launcher fails, so the problem
  // arrives as an ordinary error outcome.
  return std::make_shared<GitHelper>([]() -> Result<Command> { return fail("no git helper registry in use"); });
}

// Returns a handle to wait on, or a final outcome when cancelled or when starting has been given
// up. The loop repeats only when the session ends between the check under `h.lock` and the filing
// of the request.
HelperOutcome helper_send(GitHelper& h, const HelperRequest& request, const CancelTokenPtr& token) {
  for (;;) {
    std::shared_ptr<HelperSession> session;
    {
      std::lock_guard g(h.lock);
      if (h.session) {
        std::optional<std::string> ended;
        {
          std::lock_guard sg(h.session->state_lock);
          ended = h.session->end_text;
        }
        if (ended) {
          // A session that ran long enough wipes earlier failures before its own end is counted,
          // so the count restarts at 1 and occasional crashes far apart do not add up to giving
          // up.
          if (clock_type::now() - h.session->started >= h.limits.reset_after) h.failures = 0;
          h.session.reset();
          h.failures++;
          h.last_failure = *ended;
        }
      }
      // Held across the pauses and the start, so concurrent callers for the
      // same distribution wait for one start.
      while (!h.session) {
        // The first start has no pause; failures 1, 2 and 3 lead to `pause[0]`, `pause[1]` and
        // `pause[2]`. The fourth failure sets `given_up`, which stays set, so later calls return
        // the error at once.
        if (h.failures > 3) h.given_up = true;
        if (h.given_up)
          return HelperError{fmt::format(
              "a leitura do git no WSL parou depois de {} tentativas. Feche e abra a Zenta para tentar "
              "de novo. ({})",
              4, h.last_failure)};
        if (h.failures >= 1) std::this_thread::sleep_for(h.limits.pause[h.failures - 1]);
        auto started = start_session(h);
        if (started) {
          h.session = std::move(*started);
        } else {
          h.failures++;
          h.last_failure = started.error();
        }
      }
      session = h.session;
    }

    // Tested after the start, which may have taken long enough for the caller to lose interest.
    if (is_cancelled(token)) return HelperFailed{HelperFailure::cancelled, ""};

    std::unique_lock st(session->state_lock);
    if (session->end_text) continue;  // ended meanwhile: counted and restarted above
    // An equal request is already on its way, so this caller joins its slot and nothing is
    // written.
    auto merged = session->in_flight.find(request);
    if (merged != session->in_flight.end()) {
      auto p = session->pending.find(merged->second);
      if (p != session->pending.end()) {
        p->second.waiters++;
        auto slot = p->second.slot;
        register_slot(token.get(), slot);
        uint64_t id = merged->second;
        st.unlock();
        return PendingHandle(std::move(session), std::move(slot), id);
      }
    }
    uint64_t id = session->next_id.fetch_add(1);
    auto slot = std::make_shared<ReplySlot>();
    // Filed before it is written: a quick reply to an id not yet in `pending` would be dropped as
    // released.
    session->pending.emplace(id, PendingRequest{request, slot, 1});
    session->in_flight[request] = id;
    st.unlock();
    write_helper_request(*session, do_parts(id, h.limits.request_ms, request));
    register_slot(token.get(), slot);
    return PendingHandle(std::move(session), std::move(slot), id);
  }
}

// Blocks until the request has a result. An outcome that is not a handle is already final and is
// returned as it is.
HelperOutcome helper_wait(GitHelper& h, const HelperRequest& request, HelperOutcome sent,
                          const CancelTokenPtr& token) {
  for (;;) {
    auto* handle = std::get_if<PendingHandle>(&sent);
    if (!handle) return sent;
    auto slot = handle->slot();
    // Computed afresh for each round, so a request sent again gets the full wait.
    auto deadline = clock_type::now() + h.limits.wait;
    bool stopped = false;
    std::unique_lock l(slot->lock);
    while (!slot->done) {
      if (is_cancelled(token)) {
        l.unlock();
        handle->release();
        return HelperFailed{HelperFailure::cancelled, ""};
      }
      if (stopped) {
        // The deadline has passed by now, so `wait_until` would return at once and spin; short
        // slices wait for the reader's no-answer mark instead.
        slot->cv.wait_for(l, h.limits.stopped_slice);
      } else {
        slot->cv.wait_until(l, deadline);
        if (!slot->done && clock_type::now() >= deadline) {
          // The helper hangs: stop it, and the ended session wakes us with
          // the no-answer mark so the request goes to a new helper.
          l.unlock();
          stop_helper(*handle->session());
          l.lock();
          stopped = true;
        }
      }
    }
    // Copied, not moved: callers merged onto the same request read the same slot.
    std::optional<HelperAnswer> answer = slot->answer;
    l.unlock();
    handle->release();
    if (!answer) {
      // The ended session is found by its `end_text` and replaced there, so the request goes to a
      // new one.
      sent = helper_send(h, request, token);
      continue;
    }
    if (auto* parts = std::get_if<std::vector<std::string>>(&*answer)) return std::move(*parts);
    return std::get<HelperFailed>(std::move(*answer));
  }
}

std::vector<HelperOutcome> helper_batch(GitHelper& h, const std::vector<HelperRequest>& requests,
                                        const CancelTokenPtr& token) {
  std::vector<HelperOutcome> sent;
  sent.reserve(requests.size());
  // The requests are all written before the first wait, so the helper has the whole batch at hand.
  // Results come back in the order of `requests`.
  for (const auto& r : requests) sent.push_back(helper_send(h, r, token));
  std::vector<HelperOutcome> out;
  out.reserve(requests.size());
  for (size_t i = 0; i < requests.size(); i++)
    out.push_back(helper_wait(h, requests[i], std::move(sent[i]), token));
  return out;
}

std::string helper_error_message(const HelperOutcome& outcome, std::string_view folder) {
  if (auto* e = std::get_if<HelperError>(&outcome)) return e->text;
  auto* f = std::get_if<HelperFailed>(&outcome);
  // Neither an error nor a failure, so there is no message.
  if (!f) return "";
  switch (f->kind) {
    case HelperFailure::gone:
      return fmt::format("a pasta desta tarefa não existe mais ({}). Apague a tarefa para tirá-la da lista",
                         folder);
    case HelperFailure::not_a_repository:
      return fmt::format("a pasta desta tarefa não é mais um repositório git ({})", folder);
    case HelperFailure::timed_out:
      return fmt::format("o git demorou demais em {} e foi interrompido. Tente de novo", folder);
    case HelperFailure::cancelled: return "consulta cancelada";
    case HelperFailure::refused:
    // These two kinds share the general text below, which carries the helper's own message.
    case HelperFailure::git: break;
  }
  return fmt::format("git failed: {}", f->message);
}

Result<std::string> helper_query(std::string_view distro, const HelperRequest& request) {
  // By convention of the callers the first argument is the folder; here it serves for the error
  // text alone.
  std::string folder = request.args.empty() ? std::string() : request.args[0];
  auto h = git_helper_for(distro);
  // A token nobody else holds, so this query is not cancelled when the page moves to another task.
  auto token = new_cancel_token();
  auto out = helper_wait(*h, request, helper_send(*h, request, token), token);
  if (auto* parts = std::get_if<std::vector<std::string>>(&out))
    return parts->empty() ? std::string() : std::string(trim_end(utf8_repair((*parts)[0])));
  return fail(helper_error_message(out, folder));
}

}  // namespace zenta
