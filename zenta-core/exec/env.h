// Reading the application's own environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "zenta-core/util/text.h"

namespace zenta {

// The variable's value when it is set and valid UTF-8 (it may be empty).
inline std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace zenta
