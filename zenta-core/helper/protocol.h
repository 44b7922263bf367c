// The wire format spoken with the WSL git helper over its standard input and
// output: length-prefixed frames of length-prefixed parts, little-endian.
//
//   frame: u32 N, then N bytes of parts
//   part:  u32 L, then L bytes
//
// The first part is the message's tag ("do", "cancel", "hello", "ok",
// "fail"). Either side refuses frames above kFrameLimit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zenta-core/util/result.h"

namespace zenta {

inline constexpr uint32_t kFrameLimit = 0x2800000;  // 40 MiB
inline constexpr uint64_t kHelperProtocol = 1;
inline constexpr const char* kHelperName = "zenta-git-helper";

// Failure kinds; the enum values are the one-byte codes.
enum class HelperFailure : uint8_t { gone, not_a_repository, timed_out, cancelled, refused, git };
std::string_view failure_name(HelperFailure f);
std::optional<HelperFailure> failure_from_name(std::string_view name);

enum class HelperVerb : uint8_t {
  changes, diff, branches, behind, is_ancestor, commit_of, top_level, current_branch, sub_repos
};
std::string_view verb_name(HelperVerb v);

// A query: the verb and its text arguments, the repository folder first (as
// the distribution sees it). Equal requests are merged while in flight.
struct HelperRequest {
  HelperVerb verb;
  std::vector<std::string> args;
  bool operator==(const HelperRequest&) const = default;
};

struct HelperRequestHash {
  size_t operator()(const HelperRequest& r) const;
};

struct HelloMessage {
  std::string name;
  uint64_t version = 0;
  std::string text;
};
struct OkMessage {
  uint64_t id = 0;
  std::vector<std::string> parts;
};
struct FailMessage {
  uint64_t id = 0;
  HelperFailure kind = HelperFailure::git;
  std::string message;
};
using HelperMessage = std::variant<HelloMessage, OkMessage, FailMessage>;

// A 4-byte little-endian length field.
uint32_t frame_length(const char* p);

// An 8-byte little-endian number part.
std::string number_part(uint64_t n);

// The whole frame for these parts in one buffer, or "message too large".
Result<std::string> encode_frame(const std::vector<std::string>& parts);

// Writes the frame in as few writes as the descriptor allows; a signal is
// retried, a write that takes nothing fails with "failed to write whole
// buffer", an oversized frame writes nothing.
Status write_frame(int fd, const std::vector<std::string>& parts);

// The parts of a "do" frame (time limit in milliseconds) and of a "cancel".
std::vector<std::string> do_parts(uint64_t id, uint64_t limit_ms, const HelperRequest& request);
std::vector<std::string> cancel_parts(uint64_t id);

// The helper's standard output, read through a buffer of 8192 bytes.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // Up to `n` bytes into `dst`; fewer only at the end of the stream. The
  // error is the system's text of a failed read.
  Result<size_t> read_full(char* dst, size_t n);
  // What is buffered, or else one read of at most `n` bytes (0 at the end).
  Result<size_t> read_some(char* dst, size_t n);

 private:
  int fd_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
};

// One message, or nullopt at a clean end of the stream (before a frame).
Result<std::optional<HelperMessage>> read_helper_message(FrameReader& in);

// The rest of a frame once its length field was read.
Result<HelperMessage> read_frame_body(FrameReader& in, uint32_t n);

// Splits and decodes a frame body ("broken message", "unknown message", ...).
Result<HelperMessage> decode_message(std::string_view body);

Result<std::string> take_text(const std::string* part);
Result<uint64_t> take_number(const std::string* part);

}  // namespace zenta
