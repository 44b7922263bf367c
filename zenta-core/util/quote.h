// Quoting a text as one word for a shell: POSIX single quotes with each "'"
// written "'\''", PowerShell single quotes with each "'" doubled. Every path
// that goes into a script or hook command goes through one of these, so a
// home folder such as /home/o'brien stays one word.
#pragma once

#include <string>
#include <string_view>

namespace zenta {

inline std::string sh_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

inline std::string ps_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

}  // namespace zenta
