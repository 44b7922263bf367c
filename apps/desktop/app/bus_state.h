// The agent bus's run-time memory: which agent terminals can be reached and
// where their bus folders are, the requests typed and not yet answered, the
// pending `zenta ask` and `zenta wait` calls, what was seen for each
// requester, the loop guard's counters, queued notices and each link's
// totals and recent messages. It starts empty with the program and is never
// saved; one lock in App guards all of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zenta-core/state/location.h"

namespace zenta::app {

using BusClock = std::chrono::steady_clock;
using BusInstant = BusClock::time_point;

struct BusEndpoint {
  std::string agent_dir;  // the task's bus folder as the agent sees it (texts the agent reads)
  std::string host_dir;   // the same folder as this process opens it
  std::string turn_file;  // the task's turn file as this process opens it
  Location location;      // windows: "\" in paths shown to the agent, no Codex turn file
};

struct InFlightRequest {
  std::string requester;
  BusInstant typed_at;
  bool waiting_told = false;  // WaitingForUser already queued for this waiting period
  // Past this the target is free again even without an answer; a wait that
  // covers the request moves it later.
  BusInstant expires;
};

struct BusWaiter {
  std::string requester;
  std::string request_id;
  std::vector<std::string> targets;  // empty: any agent the requester has a request with
  BusInstant deadline;
};

struct BusAnswer {
  std::string target;
  std::string text;
  BusClock::duration elapsed;
  bool exact = false;  // from the turn file, not read off the screen
};
struct BusWaitingForUser {
  std::string target;
};
struct BusTerminalClosed {
  std::string target;
};
using BusEvent = std::variant<BusAnswer, BusWaitingForUser, BusTerminalClosed>;
const std::string& event_target(const BusEvent& e);

struct LinkStats {
  uint32_t msgs = 0;
  uint64_t tokens = 0;
};

struct LinkLogEntry {
  std::string text;  // trimmed, at most 600 characters
  std::string dir;   // "to": a request; "from": a result handed back
  uint64_t tokens = 0;
  uint64_t at = 0;  // Unix seconds
};

inline constexpr size_t kLinkLogKeep = 60;

template <class V>
using BusMap = std::unordered_map<std::string, V>;

struct BusState {
  std::vector<BusWaiter> waiters;                   // oldest first
  BusMap<BusEndpoint> endpoints;                    // by task
  BusMap<InFlightRequest> in_flight;                // by target: at most one each
  BusMap<std::vector<BusEvent>> events;             // by requester, oldest first
  BusMap<uint32_t> counters;                        // by requester
  BusMap<std::string> pending_notices;              // by task
  BusMap<LinkStats> link_stats;                     // by link
  BusMap<std::deque<LinkLogEntry>> link_logs;       // by link, oldest first
};

}  // namespace zenta::app
