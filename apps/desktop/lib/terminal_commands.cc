#include "apps/desktop/lib/terminal_commands.h"

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/lib/activity.h"

namespace zenta::app {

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
      auto act = app.activity.lock();
      if (auto it = act->find(*task); it != act->end()) note_input(it->second, data, Clock::now());
    }
  }
  return app.terminals.write_terminal(term_id, data);
}

Status resize_terminal(App& app, const std::string& term_id, uint16_t cols, uint16_t rows) {
  if (auto st = pty::check_terminal_size(cols, rows); !st) return st;
  if (auto task = task_of_terminal(app, term_id)) {
    auto screens = app.screens.lock();
    if (auto it = screens->find(*task); it != screens->end()) it->second.resize(rows, cols);
  }
  return app.terminals.resize_session(term_id, cols, rows);
}

namespace {
Result<std::string> null_or(Status s) {
  if (!s) return std::move(s).take_error();
  return json_null();
}
}  // namespace

Result<std::string> cmd_pty_write(Env& env) {
  return null_or(pty_write(*env.app, env.args.text("id"), env.args.text("data")));
}

Result<std::string> cmd_pty_resize(Env& env) {
  return null_or(resize_terminal(*env.app, env.args.text("id"), env.args.u16("cols"), env.args.u16("rows")));
}

Result<std::string> cmd_pty_shown(Env& env) {
  env.app->terminals.acknowledge_output(env.args.text("id"), env.args.u64("bytes"));
  return json_null();
}

Result<std::string> cmd_pty_kill(Env& env) {
  env.app->terminals.kill_terminal(env.args.text("id"));
  return json_null();
}

}  // namespace zenta::app
