/*
 * Connects the page's terminal commands to the app's terminal sessions. Writes and resizes arrive
 * with a terminal id, while activity records and screens are keyed by task, so both first look up
 * the owning task. A terminal without a task skips that bookkeeping, and its request still reaches
 * the session.
 */
#include "apps/desktop/lib/terminal_commands.h"

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/app/activity.h"
#include "apps/desktop/lib/commands.h"

namespace zenta::app {

// The map runs from task to terminal, so this searches it linearly. The returned id is a copy,
// usable after the lock is released.
std::optional<std::string> task_of_terminal(App& app, const std::string& term_id) {
  auto ids = app.terminal_ids.lock();
  for (const auto& [task, term] : *ids)
    if (term == term_id) return task;
  return std::nullopt;
}

Status pty_write(App& app, const std::string& term_id, std::string_view data) {
  if (counts_as_input(data)) {
    if (auto task = task_of_terminal(app, term_id)) {
      // The user is at the keyboard: the bus forgets how many requests this
      // task has sent.
      reset_message_counter(app, *task);
      // Noted before the bytes are written, so the recorded time precedes any output they cause;
      // the status watcher compares the two.
      auto act = app.activity.lock();
      if (auto it = act->find(*task); it != act->end()) note_input(it->second, data, Clock::now());
    }
  }
  return app.terminals.write_terminal(term_id, data);
}

Status resize_terminal(App& app, const std::string& term_id, uint16_t cols, uint16_t rows) {
  // A refused size returns before either the screen or the session changes.
  if (auto st = pty::check_terminal_size(cols, rows); !st) return st;
  if (auto task = task_of_terminal(app, term_id)) {
    auto screens = app.screens.lock();
    // The screen takes rows first, the session columns first: 80 columns by 24 rows is resize(24,
    // 80) here.
    if (auto it = screens->find(*task); it != screens->end()) it->second.resize(rows, cols);
  }
  return app.terminals.resize_session(term_id, cols, rows);
}

void terminal_commands(CommandList& l) {
  struct Write {
    std::string id, data;
  };
  l.add("pty_write", Runs::inline_main, kApp, keys(key("id", &Write::id), key("data", &Write::data)),
        [](Env& env, const Write& a) { return null_or(pty_write(*env.app, a.id, a.data)); });

  struct Resize {
    std::string id;
    uint16_t cols, rows;
  };
  l.add("pty_resize", Runs::inline_main, kApp,
        keys(key("id", &Resize::id), key("cols", &Resize::cols), key("rows", &Resize::rows)),
        [](Env& env, const Resize& a) { return null_or(resize_terminal(*env.app, a.id, a.cols, a.rows)); });

  struct Shown {
    std::string id;
    uint64_t bytes;
  };
  l.add("pty_shown", Runs::inline_main, kApp, keys(key("id", &Shown::id), key("bytes", &Shown::bytes)),
        [](Env& env, const Shown& a) {
          env.app.load()->terminals.acknowledge_output(a.id, a.bytes);
          return json_null();
        });

  struct Kill {
    std::string id;
  };
  l.add("pty_kill", Runs::inline_main, kApp, keys(key("id", &Kill::id)), [](Env& env, const Kill& a) {
    env.app.load()->terminals.kill_terminal(a.id);
    return json_null();
  });
}

}  // namespace zenta::app
