// A project's tasks against its base branch: how many base commits each
// task's branch lacks, and the waits of tasks created to start after another
// one (Task.after) that have ended.
//
// A wait ends in one of three ways: the awaited task is gone (stopped); its
// work reached the base after the wait began while the waiting task is a
// draft (ready: the page starts it) or already runs (told: its agent gets a
// notice to merge the base). A wait on a draft, on a task in the project
// folder, or on a task without a branch of its own never ends here.
//
// The command's road, which keeps git off the state lock:
//   1. under the lock, project_and_tasks copies what is needed;
//   2. without it, check_base_status runs git and decides;
//   3. each of its notices goes to deliver_notice (not now);
//   4. when check.ended(), under the lock again, end_waits clears and saves;
//   5. base_status_json(check.status) is the reply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zenta-core/state/state.h"
#include "zenta-core/util/result.h"

namespace zenta {

struct BaseStatus {
  std::unordered_map<std::string, uint32_t> behind;  // task id: base commits its branch lacks
  std::vector<std::string> ready;    // drafts whose wait ended
  std::vector<std::string> told;     // running tasks whose agent was asked to merge
  std::vector<std::string> stopped;  // tasks whose awaited task is gone
  bool operator==(const BaseStatus&) const = default;
};

// The text for a told task's agent, with the task it goes to.
struct MergeNotice {
  Task task;
  std::string text;
};

struct BaseCheck {
  BaseStatus status;
  std::vector<MergeNotice> notices;  // one per told task, in the same order
  bool ended() const { return !status.ready.empty() || !status.told.empty() || !status.stopped.empty(); }
};

// Copies of the project and of its tasks in state order; "projeto não
// encontrado".
Result<std::pair<Project, std::vector<Task>>> project_and_tasks(const AppState& s, std::string_view project_id);

// The task is started, works in a folder of its own and has a branch that
// is not the base.
bool has_own_branch(const Task& task, std::string_view base);

// The git work: behind counts of tasks whose branch and base both moved
// (summed over sub-repositories for a project without a repository of its
// own), and the waits that ended (in a git project with a base branch
// only). Never fails; what git cannot answer keeps waiting or is not
// counted.
BaseCheck check_base_status(const Project& project, const std::vector<Task>& tasks);

// Called with the state lock held: clears the wait of every task the check
// listed and saves. When the save fails the ready and stopped waits are put
// back, so that a later call reports them again; the told ones stay
// cleared, since their notices went out. The error is the save's.
Status end_waits(AppState& s, StateFile& file, const BaseStatus& ended);

// {"behind":{…},"ready":[…],"told":[…],"stopped":[…]}, compact.
std::string base_status_json(const BaseStatus& status);

}  // namespace zenta
