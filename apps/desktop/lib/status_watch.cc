#include "apps/desktop/lib/status_watch.h"

#include <thread>

#include "apps/desktop/lib/crash.h"

namespace zenta::app {

void status_watch_tick(App&) {
  // The bus pump and the classification of agent terminals run here.
}

void status_watch_loop(App& app) {
  for (;;) {
    auto next = std::chrono::steady_clock::now() + kStatusWatchPeriod;
    // A failed pass is an internal error, but the watcher must keep
    // watching: log it and go on with the next tick.
    try {
      status_watch_tick(app);
    } catch (...) {
      report_internal_error(current_exception_message());
    }
    std::this_thread::sleep_until(next);
  }
}

}  // namespace zenta::app
