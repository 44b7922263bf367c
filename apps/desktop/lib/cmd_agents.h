// The commands that put agents in terminals: a started task's agent terminal
// with its scripts, bus folders, skill and hooks; plain shells; the agents'
// installers; which agents a project's location has; and taking the hooks
// out again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/app/app.h"
#include "apps/desktop/lib/dispatch.h"
#include "zenta-core/exec/paths.h"
#include "zenta-core/hooks/scripts.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// The agent terminal of a started task, as the dispatcher found it.
Status open_task_terminal(App& app, const Project& project, const Task& task, const std::string& term_id,
                          uint16_t cols, uint16_t rows, platform::ChannelPtr on_data);
// A shell in the project's folder, or in its started task's folder (a task
// id no task has is taken as none).
Status open_shell(App& app, const Project& project, const std::optional<std::string>& task_id,
                  const std::string& term_id, uint16_t cols, uint16_t rows, platform::ChannelPtr on_data);

// Another non-draft task of the same project runs the same agent in the
// same folder.
bool shares_folder(const AppState& state, const Task& task);

// The agents a location's login shell finds, in probe order. The probe is
// given up after `limit` (a shell whose start files hang), with the empty
// list.
inline constexpr std::chrono::seconds kProbeLimit{20};
std::vector<Agent> available_agents(const Location& loc, std::chrono::milliseconds limit = kProbeLimit);
std::string agent_list_json(const std::vector<Agent>& agents);

}  // namespace zenta::app
