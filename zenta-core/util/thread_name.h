// Thread names that outlive the kernel's 15-byte limit, so a crash report can
// name "pty-read-<terminal id>" in full.
#pragma once

#include <string_view>

namespace zenta {

// Names the calling thread: the kernel gets the first 15 bytes (what ps and
// debuggers show), and the full name (up to 127 bytes) is kept for the thread.
void set_thread_name(std::string_view name);

// The full name given by set_thread_name on this thread, or nullptr.
// Async-signal-safe: reads a static thread-local buffer only.
const char* own_thread_name();

}  // namespace zenta
