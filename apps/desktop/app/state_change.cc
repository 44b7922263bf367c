/*
 * Runs an edit against the locked state with a copy kept aside, puts that copy back when the edit
 * or the save fails, and starts follow-up work once the lock is free.
 */
#include "apps/desktop/app/state_change.h"

#include <ranges>

namespace zenta::app {

Status apply_change(App& app, const std::function<Status(Change&)>& edit) {
  std::optional<Change> change;
  Status done;
  {
    auto s = app.state.lock();
    AppState before = clone_app_state(*s);
    change.emplace(*s);
    done = edit(*change);
    // After unchanged() only the file write is skipped; saved steps, events and then steps still
    // run.
    if (done && change->save_) done = persist_state(app.state_file, *s);
    if (!done) {
      *s = std::move(before);
    } else {
      for (const auto& step : change->saved_) step(*s);
    }
  }
  if (!done) {
    for (const auto& step : std::views::reverse(change->undo_)) step();
    return done;
  }
  for (auto& [event, payload] : change->emits_) emit(app, event, std::move(payload));
  for (const auto& step : change->then_) step();
  return done;
}

}  // namespace zenta::app
