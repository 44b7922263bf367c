#include "apps/desktop/lib/terminal_spawn.h"

#include <utility>

#include "apps/desktop/app/activity.h"
#include "zenta-core/json/json.h"
#include "zenta-core/state/state.h"

namespace zenta::app {

namespace {

// Whether the task's agent terminal is still `term_id`: a newer terminal of
// the task takes over its activity and screen.
bool is_agent_terminal(App& app, const std::string& task_id, const std::string& term_id) {
  auto ids = app.terminal_ids.lock();
  auto it = ids->find(task_id);
  return it != ids->end() && it->second == term_id;
}

pty::OutputFn output_handler(App& app, std::string term_id, platform::ChannelPtr channel,
                             std::optional<std::string> task_id, bool track_activity) {
  return [&app, term_id = std::move(term_id), channel = std::move(channel), task_id = std::move(task_id),
          track_activity](std::string chunk) {
    if (task_id && is_agent_terminal(app, *task_id, term_id)) {
      if (track_activity) {
        auto act = app.activity.lock();
        if (auto it = act->find(*task_id); it != act->end()) note_output(it->second, chunk, Clock::now());
      }
      auto screens = app.screens.lock();
      if (auto it = screens->find(*task_id); it != screens->end()) it->second.feed(chunk);
    }
    // A page that has gone is no reason to stop reading.
    if (channel) channel->send_bytes(std::move(chunk));
  };
}

pty::ExitFn exit_handler(App& app, std::string term_id, std::optional<std::string> task_id) {
  return [&app, term_id = std::move(term_id), task_id = std::move(task_id)](pty::ExitInfo info) {
    // A newer terminal under the same id ended this one: the page's id, and
    // the task's entries, are the newer terminal's now.
    if (info.replaced) return;
    emit(app, "pty-exit", pty_exit_payload(term_id, info.code));
    if (!task_id) return;
    {
      auto ids = app.terminal_ids.lock();
      auto it = ids->find(*task_id);
      if (it == ids->end() || it->second != term_id) return;
      ids->erase(it);
      app.screens.lock()->erase(*task_id);
    }
    app.status_files.lock()->erase(*task_id);
    app.activity.lock()->erase(*task_id);
    (*app.statuses.lock())[*task_id] = "idle";
    emit_task_status(app, *task_id, "idle");
  };
}

}  // namespace

std::string pty_exit_payload(std::string_view term_id, std::optional<uint32_t> code) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(term_id);
  w.key("code");
  if (code) w.uint(*code);
  else w.null();
  w.end_object();
  return out;
}

void emit_task_status(App& app, std::string_view task_id, std::string_view status) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("task_id");
  w.string(task_id);
  w.key("status");
  w.string(status);
  w.end_object();
  emit(app, "task-status", std::move(out));
}

Status spawn_terminal(App& app, const std::string& term_id, const LaunchCommand& cmd, uint16_t cols,
                      uint16_t rows, platform::ChannelPtr on_data,
                      const std::optional<std::string>& task_id, bool track_activity) {
  // Refused before anything is allocated by the size or an old session ends.
  if (auto st = pty::check_terminal_size(cols, rows); !st) return st;
  // An old session under this id ends, its exit handling done, before the
  // task's entries are made for the new one.
  app.terminals.end_session(term_id);

  // What the task had before, so that a failed open can give a terminal of
  // the task that still runs its bookkeeping back.
  bool tracked = task_id && track_activity;
  std::optional<TaskActivity> old_activity;
  std::optional<std::string> old_term;
  std::optional<pty::Screen> old_screen;
  if (tracked) {
    auto act = app.activity.lock();
    auto [it, fresh] = act->try_emplace(*task_id);
    if (!fresh) old_activity = it->second;
    it->second = fresh_activity();
  }
  if (task_id) {
    {
      auto ids = app.terminal_ids.lock();
      auto [it, fresh] = ids->try_emplace(*task_id, term_id);
      if (!fresh) old_term = std::exchange(it->second, term_id);
    }
    auto screens = app.screens.lock();
    if (auto node = screens->extract(*task_id)) old_screen = std::move(node.mapped());
    screens->insert_or_assign(*task_id, pty::Screen(rows, cols));
  }

  Status opened = app.terminals.open_session(term_id, cols, rows, cmd,
                                             output_handler(app, term_id, std::move(on_data), task_id, track_activity),
                                             exit_handler(app, term_id, task_id));
  if (opened || !task_id) return opened;

  bool restore = old_term && *old_term != term_id && app.terminals.is_terminal_open(*old_term);
  if (tracked) {
    auto act = app.activity.lock();
    if (restore && old_activity) (*act)[*task_id] = std::move(*old_activity);
    else act->erase(*task_id);
  }
  {
    auto ids = app.terminal_ids.lock();
    auto it = ids->find(*task_id);
    if (it != ids->end() && it->second == term_id) {
      if (restore) it->second = *old_term;
      else ids->erase(it);
    }
  }
  auto screens = app.screens.lock();
  if (restore && old_screen) screens->insert_or_assign(*task_id, std::move(*old_screen));
  else screens->erase(*task_id);
  return opened;
}

void mark_task_started(App& app, const std::string& term_id, const std::string& task_id,
                       std::chrono::milliseconds delay) {
  if (!app.started_marks.wait_for(delay)) return;  // App is ending
  if (!app.terminals.is_terminal_open(term_id)) return;
  auto state = app.state.lock();
  for (Task& t : state->tasks) {
    if (t.id == task_id) {
      t.started = true;
      break;
    }
  }
  (void)persist_state(app.state_file, *state);
}

void start_started_mark(App& app, std::string term_id, std::string task_id) {
  // No thread: the task is marked by a later terminal that stays open.
  (void)app.started_marks.start([&app, term_id = std::move(term_id), task_id = std::move(task_id)] {
    mark_task_started(app, term_id, task_id);
  });
}

}  // namespace zenta::app
