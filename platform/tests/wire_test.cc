/*
 * Checks the functions that carry data between page and shell: address matching, tokens, message
 * envelopes, base64 and brotli. Most tests pair input that must be accepted with near misses that
 * must be refused. Parsing and decoding report bad input through their result, which tests as
 * false, so no case here expects an exception.
 */
#include "platform/wire.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <set>

namespace zenta::platform {
namespace {

// After the origin the text must end or go on with a slash, question mark or hash. A longer host
// name, a port or another letter case in the scheme makes it a different address.
TEST(AppAddress, OnlyTheAppsOwnOrigin) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"zenta://localhost", true},
      {"zenta://localhost/", true},
      {"zenta://localhost/index.html", true},
      {"zenta://localhost?x=1", true},
      {"zenta://localhost#top", true},
      {"zenta://localhost.evil.example/", false},
      {"zenta://localhost:8080/", false},
      {"zenta://localhostx/", false},
      {"zenta://other/", false},
      {"ZENTA://localhost/", false},
      {"http://localhost/", false},
      {"about:blank", false},
      {"data:text/html,zenta://localhost/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_address(c.uri), c.ours) << c.uri;
}

TEST(Token, FreshAndComparedExactly) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; i++) {
    std::string t = random_token();
    ASSERT_EQ(t.size(), 32u);
    ASSERT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  // A repeated token would shrink the set below the 50 drawn.
  EXPECT_EQ(seen.size(), 50u);

  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
      {"", "", true},       {"", "a", false},      {"abc", "ABC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(token_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Envelope, ReadsCallsAndOperations) {
  // args is JSON text inside a JSON string, hence the double escaping. Of the placeholders only
  // onData counts: termId has no number and the one with 8 is nested.
  auto e = parse_envelope(
      R"({"t":"tok","k":"invoke","name":"open_shell","args":"{\"onData\":\"__zentaChannel:7\",\"termId\":\"__zentaChannel:x\",\"nested\":{\"c\":\"__zentaChannel:8\"},\"n\":1}"})");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->token, "tok");
  EXPECT_EQ(e->kind, "invoke");
  EXPECT_EQ(e->name, "open_shell");
  EXPECT_FALSE(e->raw);
  // Only top-level values that are exactly a channel placeholder count.
  EXPECT_EQ(e->channels, (std::map<std::string, uint64_t>{{"onData", 7}}));
  EXPECT_NE(e->args_json.find("\"n\":1"), std::string::npos);

  auto raw = parse_envelope(R"({"t":"x","k":"invoke","name":"paste_image","raw":true,"headers":{"X-Project":"p","x-ext":"png"}})");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_TRUE(raw->raw);
  // Header names are lower-cased while reading; the values stay as sent.
  EXPECT_EQ(raw->headers, (std::map<std::string, std::string>{{"x-project", "p"}, {"x-ext", "png"}}));
  EXPECT_TRUE(raw->channels.empty());

  auto op = parse_envelope(R"({"t":"x","k":"op","service":"window","name":"minimize"})");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->service, "window");
  EXPECT_EQ(op->args_json, "{}");

  auto no_token = parse_envelope(R"({"k":"invoke","name":"get_state"})");
  // A missing token is read as an empty one and does not fail the parse; comparing it is a
  // separate step.
  ASSERT_TRUE(no_token);
  EXPECT_EQ(no_token->token, "");
}

// Besides broken JSON, this covers wrong types for known fields, an unknown or missing kind, and
// args given as an object where text is required.
TEST(Envelope, RefusesMalformedMessages) {
  const char* bad[] = {
      "",
      "not json",
      "[1,2]",
      R"("text")",
      R"({"t":1,"k":"invoke"})",
      R"({"t":"x","k":"eval"})",
      R"({"t":"x"})",
      R"({"t":"x","k":"invoke","name":5})",
      R"({"t":"x","k":"invoke","raw":"yes"})",
      R"({"t":"x","k":"invoke","headers":[]})",
      R"({"t":"x","k":"invoke","headers":{"a":1}})",
      R"({"t":"x","k":"invoke","args":{}})",
  };
  for (const char* b : bad) EXPECT_FALSE(parse_envelope(b)) << b;
}

TEST(Base64, RoundTripsAndRefusesOtherText) {
  std::string all;
  for (int i = 0; i < 256; i++) all += char(i);
  // Covers every remainder modulo 3, which decides the padding, as well as empty input and all 256
  // byte values.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
    std::string in = all.substr(0, n);
    std::string enc = base64_encode(in);
    EXPECT_EQ(enc.size() % 4, 0u);
    auto dec = base64_decode(enc);
    ASSERT_TRUE(dec) << n;
    EXPECT_EQ(*dec, in) << n;
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // In turn: a length that is no multiple of four, a character outside the alphabet, padding
  // before the end, too much padding, and a line break.
  for (const char* bad : {"Zm9", "Zm9v!mFy", "Zm==Zm9v", "Z===", "Zm9v\nYmFy"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Brotli, DecodesWholeStreamsOnly) {
  std::string plain;
  // Repeats every seven letters, with each thousandth one shifted by one: index 1000 would be g
  // and becomes h.
  for (int i = 0; i < 200000; i++) plain += char('a' + i % 7 + (i % 1000 == 0));
  std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  // n goes in as the room available and comes out as the size used, to which packed is then cut.
  size_t n = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &n,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  packed.resize(n);
  auto out = brotli_decode(packed);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, plain);
  // Half a stream and a stream followed by one extra byte are both refused, so a partial result is
  // never taken for the whole.
  EXPECT_FALSE(brotli_decode(packed.substr(0, packed.size() / 2)));
  EXPECT_FALSE(brotli_decode(packed + "x"));
  EXPECT_FALSE(brotli_decode("garbage that is no brotli"));
}

}  // namespace
}  // namespace zenta::platform
