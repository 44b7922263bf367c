/*
 * Makes fresh Ed25519 key pairs and writes public keys and signatures as minisign's text files.
 * make_signing_key fills a SigningKey, sign_file signs with its secret half, and public_file gives
 * the verifier's side; both outputs carry the same eight id bytes. public_text and sign_base64
 * encode those whole files in base64 again, although the files already hold base64 lines. A
 * libsodium that cannot start makes key creation and signing throw.
 */
#include "tests/kit/minisign.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace zenta::testkit {

namespace {

std::string as_text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

std::string hex_id(const std::array<uint8_t, 8>& id) {
  // minisign names the key by its id read as a little-endian number.
  std::string out;
  for (size_t i = id.size(); i-- > 0;) out += fmt::format("{:02X}", id[i]);
  return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The length libsodium reports counts a trailing NUL, which is cut here: three input bytes
  // reserve 5 characters and keep 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string SigningKey::public_file() const {
  // 2 + 8 + 32 = 42 bytes, which base64 turns into 56 characters without padding.
  std::string record = "Ed" + as_text(id.data(), id.size()) + as_text(public_key.data(), public_key.size());
  return fmt::format("untrusted comment: minisign public key: {}\n{}\n", hex_id(id), base64(record));
}

std::string SigningKey::public_text() const { return base64(public_file()); }

SigningKey make_signing_key() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  SigningKey k;
  randombytes_buf(k.id.data(), k.id.size());
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string sign_file(const SigningKey& key, std::string_view data, const SignOptions& o) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::string message(data);
  if (o.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    message = as_text(digest, sizeof digest);
  }
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.secret_key.data());
  // The second signature covers the first one's raw bytes followed by the trusted comment, so
  // changing either breaks it. The untrusted comment is covered by neither.
  std::string global_message = as_text(sig, sizeof sig) + o.trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), key.secret_key.data());
  // The tag must match what was signed: "ED" for the 64-byte digest, "Ed" for the data itself.
  std::string record = std::string(o.prehashed ? "ED" : "Ed") + as_text(key.id.data(), key.id.size()) +
                       as_text(sig, sizeof sig);
  return fmt::format("untrusted comment: {}\n{}\ntrusted comment: {}\n{}\n", o.untrusted_comment, base64(record),
                     o.trusted_comment, base64(as_text(global, sizeof global)));
}

std::string sign_base64(const SigningKey& key, std::string_view data, const SignOptions& o) {
  return base64(sign_file(key, data, o));
}

}  // namespace zenta::testkit
