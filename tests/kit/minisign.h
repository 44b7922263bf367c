// Key pairs and signatures in minisign's format, made at test time, so that
// no secret key is ever kept in the tree: a key pair lives as long as the
// test that made it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zenta::testkit {

struct SigningKey {
  std::array<uint8_t, 8> id{};
  std::array<uint8_t, 32> public_key{};
  std::array<uint8_t, 64> secret_key{};
  // The base64 of the public-key file (152 characters), as the program takes it.
  std::string public_text() const;
  // The public key file itself, as `minisign -V -p` reads it.
  std::string public_file() const;
};

// A fresh Ed25519 key pair with a random key id.
SigningKey make_signing_key();

struct SignOptions {
  bool prehashed = true;  // "ED" (BLAKE2b-512 of the file); false: "Ed"
  std::string trusted_comment = "timestamp:0\tfile:zenta.AppImage";
  std::string untrusted_comment = "signature from a test key";
};

// The minisign signature file of `data`.
std::string sign_file(const SigningKey& key, std::string_view data, const SignOptions& options = {});
// Its base64, as an update feed carries it.
std::string sign_base64(const SigningKey& key, std::string_view data, const SignOptions& options = {});

std::string base64(std::string_view bytes);

}  // namespace zenta::testkit
