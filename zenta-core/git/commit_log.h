// Commit subjects and bodies read from `git log --format=%s%x1f%b%x1e`: for
// every commit its subject, 0x1F, its body, 0x1E.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zenta {

struct CommitText {
  std::string subject;
  std::string body;
  bool operator==(const CommitText&) const = default;
};

// The log format that split_commit_log reads.
inline constexpr std::string_view kCommitLogFormat = "--format=%s%x1f%b%x1e";

// The records in log order, subject and body trimmed; a piece without 0x1F
// (the empty one after the last record among them) is no record.
std::vector<CommitText> split_commit_log(std::string_view text);

}  // namespace zenta
