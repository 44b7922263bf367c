// Version-4 UUIDs for new projects, tasks, columns and links, and the
// kernel's random bytes they are made of.
#pragma once

#include <cstddef>
#include <string>

namespace zenta {

// 122 random bits from the kernel, as hyphenated lower-case text
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid();

// `n` bytes from the kernel's random source. Without one nothing random can
// be trusted, so the process aborts rather than make something up.
void random_bytes(void* out, size_t n);

}  // namespace zenta
