// What a task creation cut short leaves behind. A creation claims its task
// folder, makes its branch, then its worktree, and the task exists only
// once the state is saved; a program killed in between leaves a folder under
// the project's tasks root that no task has, perhaps a registered worktree
// in it and a "zenta/<name>" branch, and later tasks skip that name for good.
// At start-up such leftovers go when they hold no work: no commit beyond
// the base, no changed or new file, nothing else in the folder. What holds
// work stays, with a note that says where and why.
#pragma once

#include <string>
#include <vector>

#include "zenta-core/state/state.h"

namespace zenta {

// One line per leftover found: "removed <folder>, left by a task creation
// that did not finish" or "left <folder>: <why>". Projects on this
// computer's own file system only; called before any command runs.
std::vector<std::string> clean_creation_leftovers(const AppState& state);

}  // namespace zenta
