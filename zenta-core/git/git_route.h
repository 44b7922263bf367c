// How the git code reaches the WSL git helper: one query, answered with the
// first part of the answer as text, or the helper's error text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zenta-core/util/result.h"

namespace zenta {

Result<std::string> helper_text(std::string_view distro, std::string verb, std::vector<std::string> args);

}  // namespace zenta
