// Version-4 UUIDs for new projects, tasks, columns and links, and the
// kernel's random bytes they are made of.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zenta {

// 122 random bits from the kernel, as hyphenated lower-case text
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid();

// Whether `text` is exactly what new_uuid makes: 36 characters, lower-case
// hex digits and hyphens in the 8-4-4-4-12 layout, version 4, RFC variant.
// Ids that become parts of paths are checked with it, so a damaged or
// hand-edited state file cannot name "../x" as a task.
bool is_uuid_v4(std::string_view text);

// `n` bytes from the kernel's random source. Without one nothing random can
// be trusted, so the process aborts rather than make something up.
void random_bytes(void* out, size_t n);

}  // namespace zenta
