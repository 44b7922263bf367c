// The task_pr command's work beside the state: the task's pull requests are
// opened by the core (zenta-core/tasks/pull_request.h), then the pull-request
// status memories learn of it. An Azure CLI that answered has no cool-down
// left, and a task whose pull request opened is checked again as soon as the
// page asks, whatever an earlier check found.
#pragma once

#include <string>

#include "apps/desktop/app/app.h"
#include "zenta-core/state/state.h"
#include "zenta-core/tasks/pull_request.h"
#include "zenta-core/util/result.h"

namespace zenta::app {

// Runs without any lock but the PR-status lock's moments; the reply is the
// core's text or its error.
Result<std::string> task_pr(App& app, const Project& project, const Task& task, const PrLimits& limits = {});

}  // namespace zenta::app
