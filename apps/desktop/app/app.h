// The one run-time state object of the program. Setup builds it once, after
// state.json was loaded and repaired; it lives until the process ends. It
// holds no logic: each part sits behind its own lock.
//
// Lock order. Code takes these locks one at a time, except where it holds
// one while taking another; then it takes them in this order and never the
// other way round (Locked checks it in debug builds):
//   starting, state, pr_status, terminal_ids, screens, status_files,
//   activity, statuses, bus; every other lock (refresh_throttle,
//   project_work, the query registries) is taken alone.
// The pairs taken together today: state then bus (delete_task and
// remove_project prune the bus inside the state lock, after a good save);
// state then pr_status (task_pr_status picks the tasks due for a check);
// statuses then bus (get_state reads the link views under the status map);
// activity then statuses (the status watcher). A command that changes
// `state` saves it (change_state) before it releases the lock, so saves
// reach the file in the order of the changes. Nothing types into a terminal,
// reads a screen or writes a file while holding the bus lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "apps/desktop/app/bus_state.h"
#include "apps/desktop/app/activity.h"
#include "apps/desktop/app/locked.h"
#include "apps/desktop/app/thread_group.h"
#include "apps/desktop/update/update.h"
#include "apps/desktop/voice/voice.h"
#include "platform/bridge.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/state/state.h"
#include "zenta-pty/screen.h"
#include "zenta-pty/sessions.h"

namespace zenta::app {

template <class V>
using TaskMap = std::unordered_map<std::string, V>;  // keyed by task id

// When each project's last sub-repository scan began: at most one scan per
// project every 20 seconds, however often the page asks.
class RefreshThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // True (and the time recorded) when no scan of `id` began less than 20
  // whole seconds before `now`.
  bool begin(const std::string& id, Clock::time_point now);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, Clock::time_point> last_;
};

// Git's worktree and branch work in one project's repositories, one piece at
// a time: `git worktree add`s that run together in one repository (and the
// branch commands, which read every worktree) fail on each other's half-made
// entries. Taken alone, never with another lock of App.
class ProjectWork {
 public:
  std::unique_lock<std::mutex> hold(const std::string& project_id);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// What the pull-request status thread and task_pr share (nothing of it is
// saved): the tasks waiting for a check, and what keeps checks rare.
struct PrStatusState {
  using Clock = std::chrono::steady_clock;
  std::deque<std::string> queue;  // task ids waiting for the thread; never one twice
  // Per location_key: whether `gh auth status` succeeded there, and when it was asked.
  std::unordered_map<std::string, std::pair<bool, Clock::time_point>> gh_auth;
  // Per "<location_key> <organization>": when the Azure CLI last failed in a
  // way only the user can mend (not installed, not signed in).
  std::unordered_map<std::string, Clock::time_point> az_cooldown;
  // Per task id: Unix seconds of the last check that stored no pull request.
  std::unordered_map<std::string, uint64_t> attempts;
  bool running = false;  // the thread runs; set and cleared with the queue in view
};

struct App {
  App(std::filesystem::path state_path, AppState state, platform::Services services)
      : state_file(std::move(state_path)), state(std::move(state), LockRank::state), services(std::move(services)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  StateFile state_file;  // saved through with the state lock held
  Locked<AppState> state{LockRank::state};
  Locked<TaskMap<std::filesystem::path>> status_files{LockRank::status_files};
  Locked<TaskMap<std::string>> statuses{LockRank::statuses};  // "working", "waiting", "idle", "done"
  Locked<ActivityMap> activity{LockRank::activity};
  Locked<TaskMap<std::string>> terminal_ids{LockRank::terminal_ids};
  Locked<TaskMap<pty::Screen>> screens{LockRank::screens};  // visible text of each agent terminal
  Locked<BusState> bus{LockRank::bus};
  // The handle to the running application (events, notifications, the
  // window). Set once when App is built and never changed, so it needs no lock.
  const platform::Services services;
  Locked<std::unordered_set<std::string>> starting{LockRank::starting};  // tasks whose task_start runs
  Locked<PrStatusState> pr_status{LockRank::pr_status};
  // The running task_changes and task_diff queries (each with its own lock):
  // a query for another task cancels the one still waiting in the same slot.
  QueryRegistry changes_query;
  QueryRegistry diff_query;
  // The WSL git helpers of this run, one per distribution, in use for the
  // git calls while App lives; shut down at exit.
  HelperRegistry git_helpers;
  HelperRegistryInUse git_helpers_in_use{git_helpers};
  RefreshThrottle refresh_throttle;  // project_refresh_git's sub-repository scans
  ProjectWork project_work;          // creating, starting and removing task folders
  std::atomic<bool> english{false};  // the page speaks English
  // The agent settings files the page was told Zenta left as they were
  // (agent and reason), so that it hears of each once per run.
  Locked<std::set<std::string>> hooks_refusals_told{LockRank::leaf};
  // Updates: where they come from, fixed at setup, and the offer the last
  // successful update_check made (none before the first), which
  // update_install copies out and never clears. Its lock is held only to
  // replace or copy the offer, never across the network.
  update::UpdateSource update_source;
  Locked<std::optional<update::UpdateOffer>> pending_update{LockRank::leaf};
  // Voice input: presets, sources and the processor test, fixed at setup;
  // its one changing part, the download flag, is atomic and needs no lock.
  voice::Voice voice;
  // The terminal sessions, with their own locks inside. Declared after the
  // parts above so that they end first: their reader and exit callbacks
  // reach every part above.
  pty::TerminalSessions terminals;
  // The pull-request status thread (at most one runs: the one `running`
  // stands for); it reaches the state and the PR-status state, so it is
  // joined before they end.
  ThreadGroup pr_status_thread;
  // The bus's Enter presses, each on a short-lived thread that reaches the
  // terminals: declared after them, so they are joined before anything they
  // use ends.
  ThreadGroup enter_presses;
  // The started marks: each waits out kStartedAfter in the group's wait,
  // which App's end cuts short, then reaches the terminals and the state.
  ThreadGroup started_marks;
  // The status watcher's one thread for the whole run. Declared last, so it
  // is joined first: its bus pump starts Enter presses and its passes reach
  // every part above.
  ThreadGroup status_watcher;
};

// Sends an event to the page; does nothing when the shell gave no emitter.
void emit(App& app, std::string_view event, std::string payload_json);

}  // namespace zenta::app
