#include "apps/desktop/lib/status_watch.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/app/crash.h"
#include "apps/desktop/lib/terminal_spawn.h"
#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta::app {

namespace fs = std::filesystem;

namespace {

struct Found {
  std::string task_id;
  Judgement judged;
};

// The agent bus serves the `zenta` command from here, first in every pass and
// on this thread, so that a request typed into a terminal is seen by the same
// pass that classifies it.
void run_bus_pump(App& app) { bus_pump(app); }

bool fresh(Instant t, Instant now) { return now - t < kOutputFresh; }

// The user's input (an Enter, a keystroke) came after the hook's report:
// output that starts well after it, and is still coming, means the agent
// took the input and went back to work.
bool resumed_after(const TaskActivity& a, Instant input, Instant now) {
  return a.last_output > input + kReactionGrace && fresh(a.last_output, now);
}

std::optional<ColumnRule> rule_of(std::string_view status) {
  if (status == "working") return ColumnRule::working;
  if (status == "waiting") return ColumnRule::waiting;
  if (status == "done") return ColumnRule::done;
  return std::nullopt;
}

// Step 1 of a pass: status files that changed since they were last read.
// Claude Code terminals keep no activity record: their text is a result as
// it stands.
constexpr size_t kStatusFileLimit = 4096;

void read_status_files(App& app, Instant now, std::vector<Found>& results) {
  std::vector<std::pair<std::string, fs::path>> files;
  {
    auto map = app.status_files.lock();
    files.assign(map->begin(), map->end());
  }
  for (auto& [task_id, path] : files) {
    std::error_code ec;
    fs::file_time_type mtime = fs::last_write_time(path, ec);
    if (ec) continue;
    {
      auto act = app.activity.lock();
      auto it = act->find(task_id);
      if (it != act->end() && it->second.hook_text && it->second.status_time == mtime) continue;
    }
    // The hooks write a word; a link, a pipe or a flood in its place is
    // nobody's status.
    auto dir = open_folder_tail(path.parent_path(), 1);
    if (!dir) continue;
    auto read = read_regular_at(dir->get(), path.filename().string(), kStatusFileLimit);
    if (!read || read->kind != FileKind::regular || !read->whole) continue;
    std::optional<std::string> text = status_text(read->bytes);
    if (!text) continue;
    auto act = app.activity.lock();
    auto it = act->find(task_id);
    if (it == act->end()) {
      results.push_back({task_id, {std::move(*text), true}});
      continue;
    }
    TaskActivity& a = it->second;
    a.hook_text = std::move(*text);
    a.status_time = mtime;
    a.hook_change = now;
    a.attention_since.reset();
    a.bell_pending = 0;
  }
}

void notify(App& app, const std::string& task_id, const std::string& status) {
  std::string title;
  {
    auto state = app.state.lock();
    if (!state->settings.notifications) return;
    for (const Task& t : state->tasks) {
      if (t.id == task_id) {
        title = t.title;
        break;
      }
    }
  }
  std::optional<std::string> body = notification_text(status, title, app.english.load());
  if (!body) return;
  // No window, or no answer, counts as not in front: better a notice too
  // many than an agent waiting unseen.
  if (app.services.main_window_focused && app.services.main_window_focused()) return;
  if (app.services.notify) app.services.notify("Zenta", std::move(*body));
}

void apply(App& app, const Found& r) {
  {
    auto ids = app.terminal_ids.lock();
    if (!ids->contains(r.task_id)) return;  // the terminal closed meanwhile
  }
  {
    auto statuses = app.statuses.lock();
    auto [it, fresh_entry] = statuses->try_emplace(r.task_id, r.judged.status);
    if (!fresh_entry) {
      if (it->second == r.judged.status) return;
      it->second = r.judged.status;
    }
  }
  emit_task_status(app, r.task_id, r.judged.status);

  if (r.judged.may_move && rule_of(r.judged.status)) {
    uint64_t now_secs = unix_now_secs();
    std::optional<TaskColumnEvent> moved;
    {
      auto state = app.state.lock();
      moved = move_card_for_status(*state, r.task_id, r.judged.status, now_secs);
      // A failed save leaves the move in memory; the next change saves it.
      if (moved) (void)persist_state(app.state_file, *state);
    }
    if (moved) emit_task_column(app, *moved);
  }

  if (r.judged.status == "waiting" || r.judged.status == "done") notify(app, r.task_id, r.judged.status);
}

}  // namespace

std::optional<Judgement> judge_activity(TaskActivity& a, std::optional<std::string_view> stored, Instant now) {
  // 1. A bell: the agent asks for the user.
  bool bell_due = a.bell_pending &&
                  !(a.antigravity && a.bell_seen && now - *a.bell_seen < kAntigravityBellDelay);
  if (bell_due) {
    a.bell_pending = 0;
    a.attention_since = now;
    return Judgement{"waiting", true};
  }
  // 2. Attention after a bell lasts until the user answers and the agent
  // goes on: an agent that waits keeps redrawing (a spinner, a blinking
  // prompt), so its output alone says nothing. A hook's report ends it too,
  // when its status file is read.
  if (a.attention_since) {
    bool answered = a.last_input && *a.last_input > *a.attention_since &&
                    a.last_output > *a.last_input + kReactionGrace;
    if (!answered) return std::nullopt;
    a.attention_since.reset();
    if (a.hook_text) {
      a.hook_text = "working";
      a.hook_change = now;
    }
    return Judgement{"working", true};
  }
  // 3. No hook has reported yet: output timing is all there is.
  if (!a.hook_text) {
    if (fresh(a.last_output, now)) return Judgement{"working", false};
    if (stored == "working") return Judgement{a.shell ? "idle" : "waiting", false};
    return std::nullopt;
  }
  // 4, 5. The user answered after the hook reported "done" or "waiting".
  const std::string& hook = *a.hook_text;
  std::optional<Instant> answer;
  if (hook == "done" && a.last_submit && *a.last_submit > a.hook_change) answer = a.last_submit;
  else if (hook == "waiting" && a.last_input && *a.last_input > a.hook_change) answer = a.last_input;
  if (answer) {
    if (resumed_after(a, *answer, now)) {
      a.hook_text = "working";
      a.hook_change = now;
      return Judgement{"working", true};
    }
    return Judgement{hook, true};
  }
  // 6. The hook's own word.
  return Judgement{hook, true};
}

std::optional<std::string> status_text(std::string_view file_content) {
  std::string_view t = trim(file_content);
  if (t.empty()) return std::nullopt;
  return utf8_repair(t);
}

std::optional<TaskColumnEvent> move_card_for_status(AppState& state, std::string_view task_id,
                                                    std::string_view status, uint64_t now_secs) {
  auto rule = rule_of(status);
  if (!rule) return std::nullopt;
  auto task = std::find_if(state.tasks.begin(), state.tasks.end(), [&](const Task& t) { return t.id == task_id; });
  if (task == state.tasks.end() || task->draft) return std::nullopt;
  auto project = std::find_if(state.projects.begin(), state.projects.end(),
                              [&](const Project& p) { return p.id == task->project_id; });
  if (project == state.projects.end()) return std::nullopt;
  const auto& cols = project->board.columns;
  auto target = std::find_if(cols.begin(), cols.end(), [&](const Column& c) { return c.rule == *rule; });
  if (target == cols.end()) return std::nullopt;

  bool changed = false;
  if (task->pinned) {
    // The user placed the card: a finished agent leaves it there, but one
    // that works or asks again takes it back.
    if (status == "done") return std::nullopt;
    task->pinned = false;
    changed = true;
  }
  if (task->column != target->id) {
    task->column = target->id;
    task->column_since = now_secs;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return task_column_payload(*task);
}

std::optional<std::string> notification_text(std::string_view status, std::string_view title, bool english) {
  std::string_view phrase;
  if (status == "waiting") phrase = english ? "is waiting for you" : "está esperando você";
  else if (status == "done") phrase = english ? "is done" : "terminou";
  else return std::nullopt;
  std::string_view name = title.empty() ? (english ? "New task" : "Nova tarefa") : title;
  return fmt::format("{} {}", name, phrase);
}

void status_watch_tick(App& app, Instant now) {
  std::vector<Found> results;
  read_status_files(app, now, results);
  {
    auto act = app.activity.lock();
    auto statuses = app.statuses.lock();
    for (auto& [task_id, a] : *act) {
      std::optional<std::string_view> stored;
      if (auto it = statuses->find(task_id); it != statuses->end()) stored = it->second;
      if (auto j = judge_activity(a, stored, now)) results.push_back({task_id, std::move(*j)});
    }
  }
  for (const Found& r : results) apply(app, r);
}

void status_watch_loop(App& app) {
  auto next = Clock::now();
  for (;;) {
    // A fixed cadence; a pass that overran does not make the next ones
    // run back to back to catch up.
    next = std::max(next + kStatusWatchPeriod, Clock::now());
    if (!app.status_watcher.wait_until(next)) return;  // App is ending
    // A failed pass is an internal error, but the watcher must keep
    // watching: log it and go on with the next one.
    try {
      run_bus_pump(app);
      status_watch_tick(app);
    } catch (...) {
      report_internal_error(current_exception_message());
    }
  }
}

}  // namespace zenta::app
