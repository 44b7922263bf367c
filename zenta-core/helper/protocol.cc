/*
 * Turns helper messages into bytes and back. Outgoing requests become a list of parts (do_parts,
 * cancel_parts) that write_frame encodes and sends; incoming bytes pass through a FrameReader to
 * read_helper_message, which takes the length, then read_frame_body, then decode_message for the
 * typed result. A FrameReader may already hold bytes of the next frame, so one reader must serve a
 * descriptor for its whole life. Malformed input comes back as an error, and nothing searches for
 * the next frame boundary.
 */
#include "zenta-core/helper/protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "zenta-core/util/fs.h"
#include "zenta-core/util/text.h"

namespace zenta {

namespace {

// Indexed by the enum's value, so the order must follow HelperFailure in protocol.h; kVerbNames
// follows HelperVerb in the same way. An enum value added without a name would index past the end.
constexpr std::string_view kFailureNames[] = {"gone", "not-a-repository", "timed-out",
                                              "cancelled", "refused", "git"};
constexpr std::string_view kVerbNames[] = {"changes", "diff", "branches", "behind", "is-ancestor",
                                           "commit-of", "top-level", "current-branch", "sub-repos"};

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get_u32(const char* p) {
  uint32_t v = 0;
  // Through uint8_t first because char may be signed: a byte 0x80 would otherwise widen to
  // 0xFFFFFF80 and set the higher bytes too.
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return v;
}

}  // namespace

uint32_t frame_length(const char* p) { return get_u32(p); }

std::string_view failure_name(HelperFailure f) { return kFailureNames[static_cast<size_t>(f)]; }

std::optional<HelperFailure> failure_from_name(std::string_view name) {
  for (size_t i = 0; i < std::size(kFailureNames); i++)
    if (kFailureNames[i] == name) return static_cast<HelperFailure>(i);
  return std::nullopt;
}

std::string_view verb_name(HelperVerb v) { return kVerbNames[static_cast<size_t>(v)]; }

// Mixes the arguments in order, so swapping two of them normally changes the hash. A collision
// only costs a comparison, since unordered_map settles equality with operator==.
size_t HelperRequestHash::operator()(const HelperRequest& r) const {
  size_t h = static_cast<size_t>(r.verb);
  for (const auto& a : r.args) h = h * 1000003u ^ std::hash<std::string>{}(a);
  return h;
}

std::string number_part(uint64_t n) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; i++) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return s;
}

Result<std::string> encode_frame(const std::vector<std::string>& parts) {
  uint64_t n = 0;
  // The sum is 64-bit and checked first, so the casts to uint32_t below cannot lose bits. N leaves
  // out its own four bytes: parts of 2 and 0 bytes give n = 6 + 4 = 10 and a 14-byte frame.
  for (const auto& p : parts) n += 4 + p.size();
  if (n > kFrameLimit) return fail("message too large");
  std::string out;
  out.reserve(4 + n);
  put_u32(out, static_cast<uint32_t>(n));
  for (const auto& p : parts) {
    put_u32(out, static_cast<uint32_t>(p.size()));
    out += p;
  }
  return out;
}

// A write may take only part of the frame, hence the loop. Writers sharing a descriptor must take
// turns over whole frames, and after an error part of a frame may already be sent, so a further
// frame would be read as the rest of it.
Status write_frame(int fd, const std::vector<std::string>& parts) {
  auto frame = encode_frame(parts);
  if (!frame) return std::move(frame).take_error();
  std::string_view rest = *frame;
  while (!rest.empty()) {
    ssize_t w = ::write(fd, rest.data(), rest.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(os_error_text(errno));
    if (w == 0) return fail("failed to write whole buffer");
    rest.remove_prefix(static_cast<size_t>(w));
  }
  return {};
}

std::vector<std::string> do_parts(uint64_t id, uint64_t limit_ms, const HelperRequest& request) {
  std::vector<std::string> parts = {"do", number_part(id), number_part(limit_ms),
                                    std::string(verb_name(request.verb))};
  parts.insert(parts.end(), request.args.begin(), request.args.end());
  return parts;
}

std::vector<std::string> cancel_parts(uint64_t id) { return {"cancel", number_part(id)}; }

// Takes buffered bytes first, then either reads straight into dst or refills the buffer, until n
// bytes are there or the stream ends. With 100 bytes buffered and n = 20000, it copies 100 and
// reads directly while at least 8192 are still wanted; the remainder goes through the buffer,
// which may then also hold the start of the next frame.
Result<size_t> FrameReader::read_full(char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (pos_ < len_) {
      size_t take = std::min(n - got, len_ - pos_);
      std::memcpy(dst + got, buf_ + pos_, take);
      pos_ += take;
      got += take;
      continue;
    }
    // Large reads bypass the buffer.
    if (n - got >= sizeof buf_) {
      ssize_t r = ::read(fd_, dst + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return fail(os_error_text(errno));
      if (r == 0) break;
      got += static_cast<size_t>(r);
      continue;
    }
    ssize_t r = ::read(fd_, buf_, sizeof buf_);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error_text(errno));
    if (r == 0) break;
    pos_ = 0;
    len_ = static_cast<size_t>(r);
  }
  return got;
}

Result<size_t> FrameReader::read_some(char* dst, size_t n) {
  if (pos_ < len_) {
    size_t take = std::min(n, len_ - pos_);
    std::memcpy(dst, buf_ + pos_, take);
    pos_ += take;
    return take;
  }
  for (;;) {
    ssize_t r = ::read(fd_, dst, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(os_error_text(errno));
    return static_cast<size_t>(r);
  }
}

Result<std::string> take_text(const std::string* part) {
  if (!part || !valid_utf8(*part)) return fail("text was expected");
  return *part;
}

Result<uint64_t> take_number(const std::string* part) {
  if (!part || part->size() != 8) return fail("a number was expected");
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(static_cast<uint8_t>((*part)[i])) << (8 * i);
  return v;
}

Result<HelperMessage> decode_message(std::string_view body) {
  std::vector<std::string> parts;
  // Each turn uses up at least the four length bytes, so zero-length parts cannot stall the loop;
  // they are kept as empty strings.
  while (!body.empty()) {
    if (body.size() < 4) return fail("broken message");
    uint32_t len = get_u32(body.data());
    body.remove_prefix(4);
    if (len > body.size()) return fail("broken message");
    parts.emplace_back(body.substr(0, len));
    body.remove_prefix(len);
  }
  auto part = [&](size_t i) -> const std::string* { return i < parts.size() ? &parts[i] : nullptr; };
  if (parts.empty()) return fail("unknown message");
  const std::string& tag = parts[0];
  if (tag == "ok") {
    auto id = take_number(part(1));
    if (!id) return std::move(id).take_error();
    OkMessage ok{*id, {}};
    for (size_t i = 2; i < parts.size(); i++) ok.parts.push_back(std::move(parts[i]));
    return HelperMessage(std::move(ok));
  }
  if (tag == "fail") {
    auto id = take_number(part(1));
    if (!id) return std::move(id).take_error();
    auto kind = take_text(part(2));
    if (!kind) return std::move(kind).take_error();
    auto f = failure_from_name(*kind);
    if (!f) return fail("unknown failure");
    auto message = take_text(part(3));
    if (!message) return std::move(message).take_error();
    return HelperMessage(FailMessage{*id, *f, std::move(*message)});
  }
  if (tag == "hello") {
    auto name = take_text(part(1));
    if (!name) return std::move(name).take_error();
    if (*name != kHelperName) return fail("not Zenta's git helper");
    auto version = take_number(part(2));
    if (!version) return std::move(version).take_error();
    auto text = take_text(part(3));
    if (!text) return std::move(text).take_error();
    return HelperMessage(HelloMessage{std::move(*name), *version, std::move(*text)});
  }
  return fail("unknown message");
}

Result<HelperMessage> read_frame_body(FrameReader& in, uint32_t n) {
  // Checked before the allocation, so a garbage length cannot ask for up to 4 GiB.
  if (n > kFrameLimit) return fail("not a message");
  std::string body(n, '\0');
  auto got = in.read_full(body.data(), n);
  if (!got) return std::move(got).take_error();
  if (*got < n) return fail("failed to fill whole buffer");
  return decode_message(body);
}

Result<std::optional<HelperMessage>> read_helper_message(FrameReader& in) {
  char len[4];
  auto got = in.read_full(len, 4);
  if (!got) return std::move(got).take_error();
  // No byte at all means the stream ended between frames; one to three bytes mean it ended inside
  // a length field.
  if (*got == 0) return std::optional<HelperMessage>();
  if (*got < 4) return fail("unexpected end of file");
  auto msg = read_frame_body(in, get_u32(len));
  if (!msg) return std::move(msg).take_error();
  return std::optional<HelperMessage>(std::move(*msg));
}

}  // namespace zenta
