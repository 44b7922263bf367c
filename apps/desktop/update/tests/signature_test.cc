// Signatures in minisign's format: what holds, what does not, and that the
// format is minisign's own (the real program signs and checks both ways).
#include "apps/desktop/update/signature.h"

#include <gtest/gtest.h>

#include "tests/kit/kit.h"
#include "tests/kit/minisign.h"

namespace zenta::update {
namespace {

using testkit::make_signing_key;
using testkit::SigningKey;
using testkit::SignOptions;

// The whole check as an install makes it: the record first, then the file.
Status check_all(const std::string& pubkey, const std::string& sig_b64, std::string_view data) {
  // Each stage returns at once with its own error, so the text shows how far a wrong input got: a
  // malformed key is reported even when the signature is bad as well.
  auto key = parse_public_key(pubkey);
  if (!key) return std::move(key).take_error();
  auto sig = parse_signature(sig_b64);
  if (!sig) return std::move(sig).take_error();
  if (Status s = check_signature_record(*key, *sig); !s) return s;
  PackageCheck check(*key, *sig);
  // In pieces, as a download hands them over.
  for (size_t i = 0; i < data.size(); i += 7) check.add(data.substr(i, 7));
  // Empty data gets here without a single add. The whole data is passed again because a legacy
  // minisign signature covers the bytes themselves, not a hash that pieces could build up.
  return check.finish(data);
}

// Lines count from 0, so in a signature file 1 is the record and 2 the trusted comment. The
// newline after the line is kept. The index must name an existing line: a failed find gives npos,
// and npos + 1 wraps to 0, back to the first line.
std::string replace_line(std::string file, size_t index, const std::string& line) {
  size_t start = 0;
  for (size_t i = 0; i < index; i++) start = file.find('\n', start) + 1;
  size_t end = file.find('\n', start);
  return file.replace(start, end - start, line);
}

TEST(UpdateSignature, BothAlgorithmsHold) {
  SigningKey key = make_signing_key();
  // 100,017 bytes: in pieces of 7 that makes 14,288 full ones and a last one of a single byte.
  std::string data = "the new AppImage\n" + std::string(100'000, 'x');
  for (bool prehashed : {true, false}) {
    SignOptions o;
    o.prehashed = prehashed;
    Status s = check_all(key.public_text(), testkit::sign_base64(key, data, o), data);
    EXPECT_TRUE(s.ok()) << prehashed << ": " << s.error();
  }
  // An empty package can be signed too.
  EXPECT_TRUE(check_all(key.public_text(), testkit::sign_base64(key, ""), "").ok());
}

TEST(UpdateSignature, WhatDoesNotHold) {
  SigningKey key = make_signing_key();
  SigningKey other = make_signing_key();
  // Another key that claims our key's id: only the signatures can tell.
  SigningKey impostor = make_signing_key();
  // The id is a plain field beside the key, so copying it gets past the id comparison. That is why
  // this row expects a different error from the one signed by `other`, whose id gives it away.
  impostor.id = key.id;
  const std::string data = "package bytes";
  const std::string good = testkit::sign_file(key, data);
  std::string altered = data;
  // Flips the lowest bit of 'k', making it 'j': the length stays the same and only the content
  // differs.
  altered[3] ^= 1;

  // The record with another algorithm tag, everything else as signed.
  auto with_algorithm = [&](const char* tag) {
    std::string file = good;
    size_t start = file.find('\n') + 1;
    std::string line = file.substr(start, file.find('\n', start) - start);
    // Room to spare: a minisign record decodes to 74 bytes, 2 of algorithm tag, 8 of key id and 64
    // of signature. The resize below cuts the buffer to what was decoded.
    std::string record(100, '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(record.data()), record.size(), line.data(), line.size(),
                      nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    record.resize(len);
    // The tag must be two characters long, or the record would change its length and be refused as
    // malformed instead of for its algorithm.
    record.replace(0, 2, tag);
    return testkit::base64(replace_line(file, 1, testkit::base64(record)));
  };

  struct Case {
    const char* what;
    std::string pubkey, sig;
    std::string data;
    std::string error;
  };
  // Most rows spoil one part of an otherwise good input, so the expected text belongs to that part
  // alone. For "three lines", the search from size() - 2 steps over the final newline and finds
  // the one before the last line, which cuts off the global signature. The changed trusted comment
  // fails because that global signature covers it.
  const Case cases[] = {
      {"signed by another key", key.public_text(), testkit::sign_base64(other, data), data,
       "a atualização foi assinada por outra chave"},
      {"another key with our id", key.public_text(), testkit::sign_base64(impostor, data), data,
       "a assinatura da atualização não confere"},
      {"an altered byte", key.public_text(), testkit::base64(good), altered,
       "a assinatura da atualização não confere"},
      {"an altered byte, legacy", key.public_text(), testkit::sign_base64(key, data, {.prehashed = false}), altered,
       "a assinatura da atualização não confere"},
      {"a changed trusted comment", key.public_text(),
       testkit::base64(replace_line(good, 2, "trusted comment: timestamp:1\tfile:zenta.AppImage")), data,
       "a assinatura da atualização não confere"},
      {"an unknown algorithm", key.public_text(), with_algorithm("EX"), data, "algoritmo de assinatura desconhecido"},
      {"no signature", key.public_text(), "", data, "assinatura da atualização inválida"},
      {"not base64", key.public_text(), "not*base64", data, "assinatura da atualização inválida"},
      {"three lines", key.public_text(), testkit::base64(good.substr(0, good.rfind('\n', good.size() - 2) + 1)), data,
       "assinatura da atualização inválida"},
      {"no untrusted comment", key.public_text(), testkit::base64(replace_line(good, 0, "comment: x")), data,
       "assinatura da atualização inválida"},
      {"a short record", key.public_text(), testkit::base64(replace_line(good, 1, testkit::base64("EDshort"))), data,
       "assinatura da atualização inválida"},
      {"a malformed key", "AAAA", testkit::base64(good), data, "chave pública de atualização inválida"},
  };
  for (const Case& c : cases) {
    Status s = check_all(c.pubkey, c.sig, c.data);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }
}

TEST(UpdateSignature, TheBuiltInKeyIsAKey) {
  // The base64 of the built-in key file, the form the program is built with.
  const char* builtin =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEVEOUEyNjJDREFCNzQ2ODcKUldTSFJyZmFMQ2FhN2NPOGdjclJZYTUwQnNJT2hIUFNjbnRyRWZwOGkzRTgyU0I4Nnh1eU9vQkYK";
  auto key = parse_public_key(builtin);
  ASSERT_TRUE(key) << key.error();
  // The id, as the comment writes it (a little-endian number): ED9A262CDAB74687.
  EXPECT_EQ(key->id, (KeyId{0x87, 0x46, 0xB7, 0xDA, 0x2C, 0x26, 0x9A, 0xED}));
}

// The format is minisign's: the real program's signatures hold here, and
// ours hold for it.
TEST(UpdateSignature, MinisignAgrees) {
  testkit::TempDir tmp;
  std::string dir = tmp.path().string();
  // -W makes a secret key without a password, so neither this command nor the signing below stops
  // to ask for one.
  ASSERT_EQ(testkit::run_sh("cd '" + dir + "' && minisign -G -W -p k.pub -s k.key >/dev/null"), 0)
      << "minisign is installed by scripts/setup";
  std::string data(300'000, 'z');
  testkit::write_file(tmp / "pkg", data);
  std::string pub = testkit::base64(testkit::read_file(tmp / "k.pub"));
  ASSERT_EQ(testkit::run_sh("cd '" + dir + "' && minisign -S -s k.key -m pkg -x pkg.ed -t 'made by minisign' >/dev/null"), 0);
  // -l asks for the legacy algorithm, which signs the file itself; the command above signs its
  // hash.
  ASSERT_EQ(testkit::run_sh("cd '" + dir + "' && minisign -S -l -s k.key -m pkg -x pkg.legacy >/dev/null"), 0);
  for (const char* sig : {"pkg.ed", "pkg.legacy"}) {
    Status s = check_all(pub, testkit::base64(testkit::read_file(tmp / sig)), data);
    EXPECT_TRUE(s.ok()) << sig << ": " << s.error();
  }

  SigningKey ours = make_signing_key();
  testkit::write_file(tmp / "ours.pub", ours.public_file());
  for (bool prehashed : {true, false}) {
    // Written as plain text, since minisign reads the files directly; the base64 around a whole
    // file is only the form that check_all takes. Each round overwrites pkg.ours with the other
    // algorithm's signature.
    testkit::write_file(tmp / "pkg.ours", testkit::sign_file(ours, data, {.prehashed = prehashed}));
    EXPECT_EQ(testkit::run_sh("cd '" + dir + "' && minisign -V -q -p ours.pub -m pkg -x pkg.ours"), 0) << prehashed;
  }
}

}  // namespace
}  // namespace zenta::update
