// The application's side of the WSL git helper: one long-lived helper
// process per distribution, fed with queries over the frame protocol.
//
// Identical requests in flight are merged into one; waiters share its
// answer. A helper that ends is started again on the next request, after
// pauses of 1, 4 and 15 s between counted failures, and given up on for the
// rest of the process after four. Cancel tokens let a newer query (another
// task's) stop the waits of an older one.
//
// Lock order: registry, then a helper's lock, then its session's state lock.
// The state lock is never held while a frame is written, a process is
// waited for or an answer is delivered.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zenta-core/exec/process.h"
#include "zenta-core/helper/protocol.h"
#include "zenta-core/util/result.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {

struct HelperLimits {
  using ms = std::chrono::milliseconds;
  ms pause[3] = {ms(1000), ms(4000), ms(15000)};  // before a start after 1, 2, 3 failures
  uint64_t request_ms = 30000;                    // sent with every request
  ms wait{180'000};                               // a waiter then stops the helper
  ms start{60'000};                               // for the helper's "hello"
  ms reset_after{600'000};                        // a session this old resets the count
  ms stopped_slice{5000};                         // waits after a stop
  ms kill_after{2000};                            // an ending helper is then killed
};

// What an answer is: its parts, or a failure with the helper's message.
struct HelperFailed {
  HelperFailure kind;
  std::string message;
};
using HelperAnswer = std::variant<std::vector<std::string>, HelperFailed>;

// Where the answer of one request lands. Done without an answer means the
// session ended before the helper answered.
struct ReplySlot {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  std::optional<HelperAnswer> answer;
};

struct PendingRequest {
  HelperRequest request;
  std::shared_ptr<ReplySlot> slot;
  uint64_t waiters = 1;
};

// One running helper process.
struct HelperSession {
  std::chrono::steady_clock::time_point started;
  std::mutex state_lock;
  std::optional<std::string> end_text;  // set once the session has ended
  std::unordered_map<uint64_t, PendingRequest> pending;
  std::unordered_map<HelperRequest, uint64_t, HelperRequestHash> in_flight;
  std::atomic<uint64_t> next_id{1};
  std::mutex child_lock;
  Child child;
  std::mutex stdin_lock;
  UniqueFd stdin_fd;  // closed once the session ends
};

// The start command of a helper, or why there is none.
using HelperLauncher = std::function<Result<Command>()>;

// One per distribution, alive until the process ends.
struct GitHelper {
  explicit GitHelper(HelperLauncher launch, HelperLimits lim = {})
      : launcher(std::move(launch)), limits(lim) {}
  HelperLauncher launcher;
  HelperLimits limits;
  std::mutex lock;
  std::string last_failure;
  std::shared_ptr<HelperSession> session;
  uint64_t failures = 0;
  bool given_up = false;
};

// A request on the wire, not yet waited to its end. Dropping it releases
// its waiter (and cancels the request when it was the last one).
class PendingHandle {
 public:
  PendingHandle(std::shared_ptr<HelperSession> s, std::shared_ptr<ReplySlot> slot, uint64_t id)
      : session_(std::move(s)), slot_(std::move(slot)), id_(id) {}
  PendingHandle(PendingHandle&& o) noexcept = default;
  PendingHandle& operator=(PendingHandle&& o) noexcept;
  PendingHandle(const PendingHandle&) = delete;
  PendingHandle& operator=(const PendingHandle&) = delete;
  ~PendingHandle();

  const std::shared_ptr<HelperSession>& session() const { return session_; }
  const std::shared_ptr<ReplySlot>& slot() const { return slot_; }
  uint64_t id() const { return id_; }
  bool released() const { return !session_; }
  void release();

 private:
  std::shared_ptr<HelperSession> session_;
  std::shared_ptr<ReplySlot> slot_;
  uint64_t id_;
};

// The client's own error text (start failures, giving up).
struct HelperError {
  std::string text;
};

// What helper_send, helper_wait and helper_batch hand back.
using HelperOutcome = std::variant<PendingHandle, std::vector<std::string>, HelperFailed, HelperError>;

// Shared by the waits of one query; once cancelled, stays cancelled.
struct CancelToken {
  std::atomic<bool> cancelled{false};
  std::mutex lock;
  std::vector<std::weak_ptr<ReplySlot>> slots;
};
using CancelTokenPtr = std::shared_ptr<CancelToken>;

CancelTokenPtr new_cancel_token();

// The latest query of one kind: another task's query cancels it, the same
// task's shares its token.
struct QueryRegistry {
  std::mutex lock;
  std::optional<std::pair<std::string, CancelTokenPtr>> latest;
};

CancelTokenPtr begin_query(QueryRegistry& registry, std::string_view task_id);

// The helpers of one run, one per distribution: each created on first use
// with install_git_helper as its launcher and kept until the registry ends,
// which closes the idle ones as shutdown does. Its lock is taken before a
// helper's.
class HelperRegistry {
 public:
  HelperRegistry() = default;
  HelperRegistry(const HelperRegistry&) = delete;
  HelperRegistry& operator=(const HelperRegistry&) = delete;
  ~HelperRegistry() { shutdown(); }

  std::shared_ptr<GitHelper> helper_for(std::string_view distro);
  // Puts a helper of one's own making in (tests use it to run a stand-in
  // helper with short limits).
  void put(std::string_view distro, std::shared_ptr<GitHelper> helper);
  // Closes every idle helper's standard input so it ends by itself; waits
  // for nothing.
  void shutdown();

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<GitHelper>, std::less<>> helpers_;
};

// The git calls on a wsl location take the Location alone and reach the
// helpers through the registry in use: its owner (the application, a test)
// puts it in use for as long as this guard lives. The newest guard alive
// wins; when it ends, the one before it serves again, in whatever order
// they end.
class HelperRegistryInUse {
 public:
  explicit HelperRegistryInUse(HelperRegistry& registry);
  HelperRegistryInUse(const HelperRegistryInUse&) = delete;
  HelperRegistryInUse& operator=(const HelperRegistryInUse&) = delete;
  ~HelperRegistryInUse();

 private:
  HelperRegistry* registry_;
};

// The distribution's helper in the registry in use. With none in use the
// call gets a helper of its own that never starts: its queries fail.
std::shared_ptr<GitHelper> git_helper_for(std::string_view distro);

HelperOutcome helper_send(GitHelper& helper, const HelperRequest& request, const CancelTokenPtr& token);
HelperOutcome helper_wait(GitHelper& helper, const HelperRequest& request, HelperOutcome sent,
                          const CancelTokenPtr& token);
// Every request is on the wire before the first answer is awaited.
std::vector<HelperOutcome> helper_batch(GitHelper& helper, const std::vector<HelperRequest>& requests,
                                        const CancelTokenPtr& token);
// The answer's first part as text (invalid UTF-8 replaced, trailing white
// space removed; empty when there are no parts), or the user's error text.
Result<std::string> helper_query(std::string_view distro, const HelperRequest& request);

// The Portuguese text for a failed outcome; `folder` names the repository.
std::string helper_error_message(const HelperOutcome& outcome, std::string_view folder);

void release_helper_request(PendingHandle& handle);
// Kills the session's process when it still runs.
void stop_helper(HelperSession& session);

}  // namespace zenta
