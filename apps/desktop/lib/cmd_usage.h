// claude_usage: the plan usage that Claude Code last reported in any of the
// projects' locations, for the page's status bar.
#pragma once

#include <cstdint>
#include <string>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/usage/usage.h"

namespace zenta::app {

// nullopt when plan usage is off, no project location is looked at, or no
// usage file holds a window that has not reset yet. The state lock is held
// only while the locations are collected.
std::optional<UsageReport> claude_usage(App& app, uint64_t now_secs);

}  // namespace zenta::app
