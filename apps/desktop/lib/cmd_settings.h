// Saving the settings the page's settings panel sends.
#pragma once

#include <string>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Replaces the whole record (keys the page left out are defaults, not the
// settings in force) and keeps the process-wide Claude-usage flag in step
// with it; a failed save changes neither.
Result<std::string> save_settings(App& app, const Settings& settings);

}  // namespace zenta::app
