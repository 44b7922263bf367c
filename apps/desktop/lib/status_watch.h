// The status watcher: one detached thread that wakes every 700 ms for the
// whole run.
#pragma once

#include <chrono>

#include "apps/desktop/lib/app.h"

namespace zenta::app {

inline constexpr std::chrono::milliseconds kStatusWatchPeriod{700};

// One pass over the agent terminals.
void status_watch_tick(App& app);

// Never returns: ticks, then sleeps out the rest of the period.
[[noreturn]] void status_watch_loop(App& app);

}  // namespace zenta::app
