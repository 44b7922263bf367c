// The one run-time state object of the program. Setup builds it once, after
// state.json was loaded and repaired; it lives until the process ends. It
// holds no logic: each part sits behind its own lock, and code takes them one
// at a time except in these fixed orders:
//   - a terminal's exit: terminal_ids, then screens; after both are released,
//     status_files, activity and statuses one at a time;
//   - get_state: statuses, then bus;
//   - delete_task and remove_project: state, then bus;
//   - the status watcher: activity, then statuses.
// `starting` and `state` are never held together. A command that changes
// `state` saves it (change_state) before it releases the lock, so saves
// reach the file in the order of the changes.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "apps/desktop/bus/state.h"
#include "apps/desktop/lib/activity.h"
#include "apps/desktop/lib/locked.h"
#include "platform/bridge.h"
#include "zenta-core/helper/client.h"
#include "zenta-core/state/state.h"
#include "zenta-pty/screen.h"
#include "zenta-pty/sessions.h"

namespace zenta::app {

template <class V>
using TaskMap = std::unordered_map<std::string, V>;  // keyed by task id

// The pull-request state thread's queue and flags; its caches are added by
// the code that runs the thread.
struct PrStatusState {
  std::deque<std::string> queue;  // task ids waiting for a check
  bool running = false;
};

struct App {
  App(std::filesystem::path state_path, AppState state, platform::Services services)
      : state_path(std::move(state_path)), state(std::move(state)), services(std::move(services)) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::filesystem::path state_path;
  Locked<AppState> state;
  Locked<TaskMap<std::filesystem::path>> status_files;
  Locked<TaskMap<std::string>> statuses;  // "working", "waiting", "idle", "done"
  Locked<ActivityMap> activity;
  Locked<TaskMap<std::string>> terminal_ids;
  Locked<TaskMap<pty::Screen>> screens;  // visible text of each agent terminal
  Locked<BusState> bus;
  // The handle to the running application (events, notifications, the
  // window). Set once when App is built and never changed, so it needs no lock.
  const platform::Services services;
  Locked<std::unordered_set<std::string>> starting;  // tasks whose task_start runs
  Locked<PrStatusState> pr_status;
  // The running task_changes and task_diff queries (each with its own lock),
  // so that a newer query of another task cancels the older.
  QueryRegistry changes_query;
  QueryRegistry diff_query;
  std::atomic<bool> english{false};  // the page speaks English
  // The terminal sessions, with their own locks inside. Declared last so that
  // they end first: their reader and exit callbacks reach every part above.
  pty::TerminalSessions terminals;
};

// Sends an event to the page; does nothing when the shell gave no emitter.
void emit(App& app, std::string_view event, std::string payload_json);

// The update the last update_check offered, kept for update_install.
struct UpdateOffer {
  std::string version;
  std::string notes;
};
using PendingUpdate = Locked<std::optional<UpdateOffer>>;

}  // namespace zenta::app
