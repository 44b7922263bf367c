// Changing the saved state: the one way a command locks the state, changes
// it and saves. The change is saved once, before the lock is released, so
// saves reach the file in the order of the changes. When the change or its
// save fails, memory is put back exactly as it was before, the undo steps
// run and the page is told nothing; the command answers the error. When it
// is saved, the page gets the change's events, once each, with no lock held.
//
// Work outside the state (folders, branches, process-wide flags) is either
// done after the save (`then`) or undone when the save fails (`undo`).
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/app/app.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

class Change {
 public:
  explicit Change(AppState& state) : state(state) {}
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  AppState& state;  // locked for the whole change

  // The edit found nothing to change: the state is not saved again.
  void unchanged() { save_ = false; }
  // Sent to the page once saved, after the lock is released.
  void emit(std::string event, std::string payload) { emits_.emplace_back(std::move(event), std::move(payload)); }
  // Runs with the state lock still held once saved: for parts that are only
  // ever taken after the state lock (the bus).
  void saved(std::function<void(const AppState&)> step) { saved_.push_back(std::move(step)); }
  // Runs once saved, after the lock is released and the events were sent.
  void then(std::function<void()> step) { then_.push_back(std::move(step)); }
  // Runs when the change or its save failed, after memory was put back and
  // the lock released; the last registered first.
  void undo(std::function<void()> step) { undo_.push_back(std::move(step)); }

 private:
  friend Status apply_change(App& app, const std::function<Status(Change&)>& edit);
  bool save_ = true;
  std::vector<std::pair<std::string, std::string>> emits_;
  std::vector<std::function<void(const AppState&)>> saved_;
  std::vector<std::function<void()>> then_, undo_;
};

// Locks the state, runs `edit` (Change& -> Result<T>) and saves once; the
// result is the edit's, or the save's error. An edit that fails leaves the
// state as it found it, whatever it changed first.
template <class F>
auto change_state(App& app, F&& edit) -> std::invoke_result_t<F&, Change&>;

// What change_state does, for an edit that only succeeds or fails.
Status apply_change(App& app, const std::function<Status(Change&)>& edit);

template <class F>
auto change_state(App& app, F&& edit) -> std::invoke_result_t<F&, Change&> {
  std::optional<std::invoke_result_t<F&, Change&>> out;
  Status done = apply_change(app, [&](Change& c) -> Status {
    out.emplace(edit(c));
    if (!*out) return fail(out->error());
    return {};
  });
  if (!done) return std::move(done).take_error();
  return std::move(*out);
}

}  // namespace zenta::app
