// Short handles by which linked agents address each other ("@fix-login").
// They are never stored: the whole map is recomputed from the task list, so a
// task keeps its handle while its title and the older tasks sharing its base
// stay the same.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "zenta-core/state/state.h"

namespace zenta {

using HandleMap = std::unordered_map<std::string, std::string>;

// Task id → handle for every task given, drafts included.
HandleMap agent_handles(const std::vector<Task>& tasks);

}  // namespace zenta
