/*
 * Splits log text at 0x1E into commits and each commit at its first 0x1F into subject and body,
 * leaving line breaks inside the body alone.
 */
#include "zenta-core/git/commit_log.h"

#include "zenta-core/util/text.h"

namespace zenta {

std::vector<CommitText> split_commit_log(std::string_view text) {
  std::vector<CommitText> out;
  // Git puts a line feed after each entry, so later pieces begin with one.
  for (std::string_view piece : split_at(text, '\x1e')) {
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    size_t us = piece.find('\x1f');
    if (us == std::string_view::npos) continue;
    out.push_back({std::string(trim(piece.substr(0, us))), std::string(trim(piece.substr(us + 1)))});
  }
  return out;
}

}  // namespace zenta
