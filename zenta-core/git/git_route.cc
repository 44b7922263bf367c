#include "zenta-core/git/git_route.h"

namespace zenta {

// Until the helper client is in place no WSL query can be answered.
Result<std::string> helper_text(std::string_view, std::string, std::vector<std::string>) {
  return fail("o ajudante não iniciou");
}

}  // namespace zenta
