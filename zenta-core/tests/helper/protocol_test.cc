/*
 * Checks the wire format shared with the git helper, in both directions. A frame is a 4-byte
 * length and a body; the body is a row of parts, each with its own 4-byte length. The small
 * builders below put frames together without using encode_frame, so a mistake in the encoder
 * cannot hide in the expected bytes. Reading is tested through a file with exact bytes, writing
 * against those builders and against real descriptors.
 */
#include "zenta-core/helper/protocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/kit/kit.h"
#include "zenta-core/util/unique_fd.h"

namespace zenta {
namespace {

// Copies the number as it lies in memory. On a little-endian machine part("ok") is 02 00 00 00
// followed by the two letters.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string part(const std::string& s) { return u32(static_cast<uint32_t>(s.size())) + s; }
std::string frame_of(const std::string& body) { return u32(static_cast<uint32_t>(body.size())) + body; }
// Example: frame({"ok"}) has a body of 4 + 2 = 6 bytes, so it is 10 bytes long with the frame's
// own length.
std::string frame(std::initializer_list<std::string> parts) {
  std::string body;
  for (const auto& p : parts) body += part(p);
  return frame_of(body);
}

// Reads messages from a file holding `bytes`.
struct Stream {
  testkit::TempDir dir;
  // Order matters: the file is written into dir and opened before the reader takes the descriptor,
  // and fd keeps it open as long as the reader lives.
  UniqueFd fd;
  FrameReader reader;
  explicit Stream(const std::string& bytes) : fd(open_with(dir, bytes)), reader(fd.get()) {}
  static int open_with(testkit::TempDir& d, const std::string& bytes) {
    testkit::write_file(d / "stream", bytes);
    return ::open((d / "stream").c_str(), O_RDONLY | O_CLOEXEC);
  }
};

// Reads one message and returns its error. A clean end of the stream also counts as no error.
std::string error_of(const std::string& bytes) {
  Stream s(bytes);
  auto m = read_helper_message(s.reader);
  return m ? std::string("<no error>") : m.error();
}

TEST(ReadHelperMessage, ReaderErrors) {
  const std::string id = number_part(7);
  struct Case {
    const char* name;
    std::string bytes, want;
  };
  // The frame above the limit has no body at all, yet its error is not about missing bytes: the
  // length is checked before the body is read. A zero length is a well-formed frame, but it names
  // no message.
  const Case cases[] = {
      {"length cut short", std::string("\x05\x00", 2), "unexpected end of file"},
      {"above the limit", u32(kFrameLimit + 1), "not a message"},
      {"body cut short", u32(10) + "abc", "failed to fill whole buffer"},
      {"part length cut short", frame_of(part("ok") + "\x01\x00"), "broken message"},
      {"part longer than the frame", frame_of(part("ok") + u32(100) + "x"), "broken message"},
      {"no parts", frame_of(""), "unknown message"},
      {"unknown tag", frame({"do", id}), "unknown message"},
      {"ok without id", frame({"ok"}), "a number was expected"},
      {"id of 7 bytes", frame({"ok", std::string(7, '\0')}), "a number was expected"},
      {"id of 9 bytes", frame({"fail", std::string(9, '\0'), "git", "m"}), "a number was expected"},
      {"fail without message", frame({"fail", id, "git"}), "text was expected"},
      {"fail with bad UTF-8", frame({"fail", id, "git", "\xff"}), "text was expected"},
      {"fail of unknown kind", frame({"fail", id, "oops", "m"}), "unknown failure"},
      {"hello of another program", frame({"hello", "other", "1"}), "not Zenta's git helper"},
      {"hello without version", frame({"hello", "zenta-git-helper"}), "a number was expected"},
      {"hello without text", frame({"hello", "zenta-git-helper", number_part(1)}), "text was expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.want) << c.name;
}

TEST(ReadHelperMessage, Messages) {
  // Four messages back to back, so each read must consume exactly its own frame or the next one
  // fails.
  Stream s(frame({"ok", number_part(3)}) + frame({"ok", number_part(4), "", "two"}) +
           frame({"fail", number_part(5), "not-a-repository", "", "extra", "parts"}) +
           frame({"hello", "zenta-git-helper", number_part(1), "build 1"}));
  auto a = read_helper_message(s.reader);
  ASSERT_TRUE(a.ok() && *a);
  auto& ok = std::get<OkMessage>(**a);
  EXPECT_EQ(ok.id, 3u);
  EXPECT_TRUE(ok.parts.empty());
  auto b = read_helper_message(s.reader);
  // An empty part is still a part: this answer has two, while the one before had none.
  EXPECT_EQ(std::get<OkMessage>(**b).parts, (std::vector<std::string>{"", "two"}));
  auto c = read_helper_message(s.reader);
  auto& f = std::get<FailMessage>(**c);
  // Parts after the message text are ignored, so a longer fail message can still be read.
  EXPECT_EQ(f.id, 5u);
  EXPECT_EQ(f.kind, HelperFailure::not_a_repository);
  EXPECT_EQ(f.message, "");
  auto d = read_helper_message(s.reader);
  EXPECT_EQ(std::get<HelloMessage>(**d).text, "build 1");
  auto end = read_helper_message(s.reader);
  // The end of the file between two frames is a success without a message; the same end inside a
  // frame is an error, as in the cases above.
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());  // a clean end of the stream
}

TEST(WriteFrame, LayoutAndLimit) {
  HelperRequest req{HelperVerb::behind, {"/repo", "main", "a", "b"}};
  auto bytes = encode_frame(do_parts(1, 30000, req));
  ASSERT_TRUE(bytes.ok());
  // Fixes the order on the wire: tag, id, the second number, the verb's name, then the arguments
  // as given.
  EXPECT_EQ(*bytes, frame({"do", number_part(1), number_part(30000), "behind", "/repo", "main", "a", "b"}));
  EXPECT_EQ(*encode_frame(cancel_parts(9)), frame({"cancel", number_part(9)}));
  // No parts still make a frame, four zero bytes long.
  EXPECT_EQ(*encode_frame({}), u32(0));

  UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // Exactly the limit of part bytes is accepted; one more is refused.
  std::vector<std::string> at_limit = {std::string(kFrameLimit - 4, 'x')};
  // The string is 4 bytes below the limit because its own length field counts too: 4 +
  // (kFrameLimit - 4) is exactly kFrameLimit.
  EXPECT_TRUE(write_frame(null.get(), at_limit).ok());
  at_limit[0] += 'x';
  auto too_large = write_frame(null.get(), at_limit);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "message too large");

  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd r(p[0]), w(p[1]);
  r.reset();  // nobody reads: the write fails instead of killing the process
  // By default SIGPIPE would end the test program at the write; ignored, the write returns an
  // error that can be checked.
  signal(SIGPIPE, SIG_IGN);
  auto broken = write_frame(w.get(), {"cancel", number_part(1)});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "Broken pipe (os error 32)");
}

TEST(Names, RoundTrip) {
  // Covers the enum values 0 to 5 by number, so a failure kind added later needs a higher bound
  // here.
  for (int i = 0; i <= 5; i++) {
    auto f = static_cast<HelperFailure>(i);
    EXPECT_EQ(failure_from_name(failure_name(f)), f);
  }
  EXPECT_EQ(failure_name(HelperFailure::not_a_repository), "not-a-repository");
  EXPECT_EQ(verb_name(HelperVerb::current_branch), "current-branch");
  EXPECT_EQ(verb_name(HelperVerb::sub_repos), "sub-repos");
  // Names are matched with their case, and an unknown one gives nullopt instead of a default kind.
  EXPECT_EQ(failure_from_name("Git"), std::nullopt);
}

}  // namespace
}  // namespace zenta
