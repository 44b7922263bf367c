// Typing into agent terminals the way a user pastes, and reading their screens.
#include <thread>

#include "apps/desktop/bus/bus.h"
#include "apps/desktop/app/crash.h"
#include "zenta-core/util/thread_name.h"

namespace zenta::app {

namespace {

std::optional<std::string> task_of(App& app, const std::string& term_id) {
  auto ids = app.terminal_ids.lock();
  for (const auto& [task, term] : *ids)
    if (term == term_id) return task;
  return std::nullopt;
}

bool screen_shows_prompt(App& app, const std::string& term_id) {
  auto task = task_of(app, term_id);
  return task && detect_approval_prompt(terminal_screen_text(app, *task));
}

void press_enter(App& app, const std::string& term_id, const std::string& pasted, bool prompt_before) {
  std::this_thread::sleep_for(kEnterDelay);
  // Enter on a prompt that appeared meanwhile would answer it (often with
  // its default, "yes"). A paste that itself holds a prompt phrase cannot
  // be told from one, and neither can the words of a prompt the screen
  // already showed (an answered approval stays on it), so those are sent
  // as usual.
  bool prompt = !prompt_before && screen_shows_prompt(app, term_id) && !detect_approval_prompt(pasted);
  if (!prompt) (void)app.terminals.write_terminal(term_id, "\r");
}

}  // namespace

bool type_into_terminal(App& app, const std::string& term_id, std::string_view text) {
  std::string pasted = paste_text(text);
  if (pasted.size() > kPasteLimit) return false;
  bool prompt_before = screen_shows_prompt(app, term_id);
  if (!app.terminals.write_terminal(term_id, "\x1b[200~" + pasted + "\x1b[201~")) return false;
  // Without a thread there is no Enter: the paste waits in the agent's input
  // line, which is where a user's unfinished paste would be too.
  (void)app.enter_presses.start([&app, term_id, pasted = std::move(pasted), prompt_before] {
    set_thread_name("bus-enter");
    try {
      press_enter(app, term_id, pasted, prompt_before);
    } catch (...) {
      report_internal_error(current_exception_message());
    }
  });
  return true;
}

void wait_for_enter_keys(App& app) { app.enter_presses.join_all(); }

std::string terminal_screen_text(App& app, const std::string& task_id) {
  auto screens = app.screens.lock();
  auto it = screens->find(task_id);
  return it == screens->end() ? std::string() : it->second.text();
}

}  // namespace zenta::app
