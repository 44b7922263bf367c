// Worker pools for command bodies: a fixed pool of task workers, and a pool
// for long blocking work (git, ports, speech) that grows as needed so slow
// work never starves the quick commands. Plain C++: usable without a window.
#pragma once

#include <functional>

namespace zenta::platform {

// Runs fn on a task worker (as many workers as cores, at least 4).
void run_task(std::function<void()> fn);

// Runs fn on the blocking pool (up to 64 threads; idle ones end after 10 s).
void run_blocking(std::function<void()> fn);

}  // namespace zenta::platform
