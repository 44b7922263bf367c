// Every task card's pull request, kept fresh by one background thread.
//
// The page asks with task_pr_status for the project it shows. The command
// only queues the project's tasks that are due for a check and starts the
// thread when none runs; nothing runs on a timer. Checks are rationed: an
// open or draft pull request is asked about at most every 10 minutes, a
// merged or closed one every 6 hours, a task without one 10 minutes after a
// check that found none; whether gh is signed in is asked once per
// environment in 30 minutes, and an Azure CLI that needs the user is left
// alone for 10 minutes per organisation. Every gh call, like every az call,
// is killed with its tree when it has not answered within a minute, so a
// hung gh holds neither the thread nor the program's exit for longer.
//
// The thread takes one task at a time and asks about its branch in each
// repository where the branch was pushed: `gh pr list` on GitHub, `az repos
// pr list` on Azure DevOps. It stores, saves and sends ("task-pr") only a
// pull request that changed. It ends when the queue is empty; at most one
// runs, owned by App (joined before App ends).
//
// Failures inside the thread are never shown or logged (their texts may
// quote a remote address): they only decide what is stored. A partial check
// never stores merged, closed or none. A failure in one task does not stop
// the others.
//
// Locks: task_pr_status takes the state lock and inside it the PR-status
// lock to pick the tasks; the thread takes them one at a time, never both,
// and holds neither while a program runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/app/app.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

inline constexpr std::chrono::seconds kRecheckOpen{600};
inline constexpr std::chrono::seconds kRecheckDone{21600};  // merged or closed
inline constexpr std::chrono::seconds kRecheckNone{600};    // after a check that stored nothing
inline constexpr std::chrono::seconds kGhAuthMemory{1800};
inline constexpr std::chrono::seconds kAzCooldown{600};
inline constexpr std::chrono::seconds kGhLimit{60};

// Where the thread reads its times, and how long it lets one gh call take;
// tests move them.
struct PrClock {
  std::function<uint64_t()> unix_now = unix_now_secs;  // stored times
  std::function<std::chrono::steady_clock::time_point()> mono_now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds gh_limit = kGhLimit;
};

// Queues the project's started tasks with a branch that are due for a
// check and starts the thread when none runs. "projeto não encontrado".
Status task_pr_status(App& app, std::string_view project_id, const PrClock& clock = {});

// A task is due: its pull request is old enough (or it has none), and no
// check that stored nothing happened in the last 10 minutes.
bool due_for_pr_check(uint64_t now, const PrStatusState& s, const Task& task);

// One repository of a task as the thread sees it: its folder in the project
// and the folder where the task's branch is checked out.
struct PrPlace {
  Location project_side;
  Location task_side;
};

// The branches on origin of each project-side folder, asked once per run of
// the thread (`git for-each-ref refs/remotes/origin`; none when git fails).
class RemoteBranches {
 public:
  const std::set<std::string>& of(const Location& folder);

 private:
  std::map<std::string, std::set<std::string>> known_;
};

// The first of `places` whose project side has `branch` on origin.
const PrPlace* next_pushed_place(std::span<const PrPlace> places, std::string_view branch, RemoteBranches& remote);

// The first pull request of `gh pr list --json number,state,isDraft,url`:
// none for an empty list; "gh: resposta inesperada" for anything but a
// list, "gh: PR sem número" for an entry without a non-negative integer
// number.
Result<std::optional<PrInfo>> read_gh_pr_list(std::string_view text, uint64_t checked_at);

// The thread's loop; it clears `running` on every way out.
void pr_status_thread(App& app, const PrClock& clock);

}  // namespace zenta::app
