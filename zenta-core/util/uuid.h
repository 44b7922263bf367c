// Version-4 UUIDs for new projects, tasks, columns and links.
#pragma once

#include <string>

namespace zenta {

// 122 random bits from the kernel, as hyphenated lower-case text
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid();

}  // namespace zenta
