// Which web addresses may be fetched without TLS: only the ones tests serve
// on this machine.
#pragma once

#include <string_view>

namespace zenta {

// "http://127.0.0.1", then nothing, a path, or ":" and a port followed by
// nothing or a path. Anything else after the host (a user part such as
// "http://127.0.0.1:1@elsewhere/") is another host and does not count.
inline bool loopback_http_address(std::string_view url) {
  constexpr std::string_view kBase = "http://127.0.0.1";
  if (!url.starts_with(kBase)) return false;
  std::string_view rest = url.substr(kBase.size());
  if (rest.starts_with(":")) {
    size_t end = 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') end++;
    if (end == 1 || end > 6) return false;
    rest.remove_prefix(end);
  }
  return rest.empty() || rest.front() == '/';
}

}  // namespace zenta
