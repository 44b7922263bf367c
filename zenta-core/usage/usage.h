// The plan usage Claude Code reports: its status-line command receives the
// session record with the plan's rate limits on standard input; our
// status-line script keeps the latest such record as usage/claude.json in
// the data folder of each location, and the page's status bar reads it back
// through these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/state/state.h"

namespace zenta {

// One usage window: how much of it is used and when it starts over.
struct UsageWindow {
  double used = 0;          // percent, 0..100
  uint64_t resets_at = 0;   // Unix seconds
  bool operator==(const UsageWindow&) const = default;
};

// The reply of claude_usage when there is something to report.
struct UsageReport {
  std::optional<UsageWindow> session;  // "five_hour"
  std::optional<UsageWindow> week;     // "seven_day"
  uint64_t updated = 0;                // modification time of the file read
  bool operator==(const UsageReport&) const = default;
};

// The locations whose data folders may hold a usage file: the projects' in
// their order, Windows ones left out, each location_key (one data folder
// per key) once.
std::vector<Location> usage_locations(const std::vector<Project>& projects);

// A usage record read against the time `now` (Unix seconds): a window is kept
// when its numbers are there and its reset is still ahead. nullopt when the
// text is no JSON object with a "rate_limits" object, or neither window is
// valid. `updated` is left 0 for the caller.
std::optional<UsageReport> parse_usage_record(std::string_view text, uint64_t now);

// The newest of these usage files (the first at equal modification times)
// read against `now`, with its modification time as `updated`.
std::optional<UsageReport> read_usage_files(const std::vector<std::string>& paths, uint64_t now);

// Looks at usage/claude.json in each location's data folder; the newest file
// wins (the first found at equal times). Every missing, unreadable or broken
// file is skipped; nothing is an error.
std::optional<UsageReport> read_usage_report(const std::vector<Location>& locations, uint64_t now);

// {"session":…,"week":…,"updated":N}, compact, or "null".
std::string usage_report_json(const std::optional<UsageReport>& report);

}  // namespace zenta
