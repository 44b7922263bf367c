// Signatures of update packages in minisign's format, checked with
// libsodium's Ed25519.
//
// The public key is the base64 of a minisign public-key file: an
// untrusted-comment line, then the base64 of the key record ("Ed", the 8-byte
// key id, the 32-byte public key). A signature is the base64 of a minisign
// signature file: an untrusted-comment line; the base64 of the signature
// record (the algorithm, "Ed" over the file itself or "ED" over its
// BLAKE2b-512 digest, the key id, the 64-byte signature); a trusted-comment
// line; and the base64 of the global signature over the signature bytes
// followed by the trusted comment. A package counts as signed only when the
// key ids match and both signatures hold.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "zenta-core/util/result.h"

namespace zenta::update {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signs the BLAKE2b-512 digest of the file
  KeyId id{};
  std::array<uint8_t, 64> sig{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global{};
};

// Fails with "chave pública de atualização inválida".
Result<PublicKey> parse_public_key(std::string_view base64_file);
// Fails with "assinatura da atualização inválida" for anything malformed,
// "algoritmo de assinatura desconhecido" for another algorithm.
Result<Signature> parse_signature(std::string_view base64_file);

// What can be checked before the package arrives: the key id and the global
// signature over the signature and its trusted comment.
Status check_signature_record(const PublicKey& key, const Signature& sig);

// The package's own signature, fed piece by piece: a prehashed signature
// needs only the running digest; a plain one needs the whole file at the end.
class PackageCheck {
 public:
  PackageCheck(PublicKey key, Signature sig);
  void add(std::string_view bytes);
  // `whole` is the complete file for a plain ("Ed") signature, ignored for a
  // prehashed one. Fails with "a assinatura da atualização não confere".
  Status finish(std::string_view whole);
  bool needs_whole_file() const { return !sig_.prehashed; }

 private:
  PublicKey key_;
  Signature sig_;
  crypto_generichash_state hash_;
};

}  // namespace zenta::update
