// Turning a started task's work into pull requests: the task's branch is
// pushed to origin, then the request is opened with gh on GitHub or with az
// on Azure DevOps; where the Azure CLI cannot do it, the answer is the
// address of the service's page for creating one (it holds
// "/pullrequestcreate?").
//
// Callers pass copies of the project and of a started task and run these
// without any lock, one program after the other. Nothing here touches
// AppState; the memories the caller keeps beside it (the pull-request
// status thread's cool-downs and attempts) it updates from what comes back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/exec/run.h"
#include "zenta-core/git/repo.h"
#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

// How long a push and one Azure CLI call may take.
struct PrLimits {
  std::chrono::milliseconds push = kPushLimit;
  std::chrono::milliseconds az = kAzLimit;
};

struct OpenedPr {
  std::string text;  // gh's output, or the pull request's (or its create page's) address
  // Set when the Azure CLI itself answered: the key "<location_key>
  // <organization>" of its cool-down, which is over.
  std::optional<std::string> az_answered;
};

// Pushes `branch` from the folder, then opens its pull request against
// `base`. The push's failure is the answer; after a good push the Azure
// route always gives an address. On Azure DevOps one commit gives the title
// and description; several give the task's title (the branch when that is
// blank) and one "* subject" line each.
Result<OpenedPr> open_pull_request(const Location& place, std::string_view branch, std::string_view base,
                                   std::string_view title, const PrLimits& limits = {});

// The address is a page for creating the pull request, not one opened.
bool is_create_page(std::string_view address);

// What a failure message of several repositories starts with: the
// repositories whose pull request opened ("PR aberto em api, web. ") and
// those left to finish in the browser ("Termine no navegador o PR de ...").
// Opens those create pages. Lines are "<dir>\t<address>".
std::string pr_summary_prefix(const std::vector<std::string>& lines);

struct TaskPrRun {
  // The single pull request's output, or one "<dir>\t<address>" line per
  // sub-repository; or the error text.
  Result<std::string> reply;
  // Cool-down keys to clear, also when a later repository failed.
  std::vector<std::string> az_answered;
};

// The pull requests of the task: of its folder, or of each sub-repository
// with commits of its own (a request that already exists is skipped).
TaskPrRun task_pull_requests(const Project& project, const Task& task, const PrLimits& limits = {});

}  // namespace zenta
