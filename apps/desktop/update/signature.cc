/*
 * Decodes minisign keys and signatures and verifies packages against them with libsodium. Both
 * parsers undo an outer base64 layer, split the text into lines, decode the record lines and check
 * exact sizes before copying any field. A caller parses both, passes them to
 * check_signature_record, then feeds a PackageCheck and calls finish once at the end. The
 * prehashed flag read from the signature decides whether the package is judged by a running digest
 * or by its whole content.
 */
#include "apps/desktop/update/signature.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace zenta::update {

namespace {

constexpr std::string_view kInvalidKey = "chave pública de atualização inválida";
constexpr std::string_view kInvalidSig = "assinatura da atualização inválida";
constexpr std::string_view kMismatch = "a assinatura da atualização não confere";

// libsodium has to be initialised before its other functions are used; call_once lets each entry
// point ask for it, from several threads too.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] { [[maybe_unused]] int started = sodium_init(); });
}

// Standard base64, with or without its padding; no other character.
bool decode(std::string_view text, std::vector<uint8_t>& out) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Three spare bytes cover the rounding down and keep the buffer non-empty. A 42-byte key record
  // is 56 characters: 56 * 3 / 4 + 3 gives 45 bytes, later cut to 42.
  out.assign(text.size() * 3 / 4 + 3, 0);
  size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can succeed after stopping at a foreign character, so the end
  // must also be compared with the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(len);
  return true;
}

// The file's lines, each without its "\n" (and a "\r" before it); the last
// line needs no "\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  // A final "\n" adds no empty line: "a\nb\n" and "a\nb" both give two lines, which the exact line
  // counts in the parsers rely on.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool decode_file(std::string_view base64_file, std::string& file) {
  std::vector<uint8_t> bytes;
  if (!decode(base64_file, bytes)) return false;
  file.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  init_sodium();
  std::string file;
  if (!decode_file(base64_file, file)) return fail(std::string(kInvalidKey));
  std::vector<std::string_view> lines = lines_of(file);
  std::vector<uint8_t> record;
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the copies from offsets 2 and
  // 10.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted) || !decode(lines[1], record) ||
      record.size() != 42 || record[0] != 'E' || record[1] != 'd')
    return fail(std::string(kInvalidKey));
  PublicKey k;
  std::memcpy(k.id.data(), record.data() + 2, 8);
  std::memcpy(k.key.data(), record.data() + 10, 32);
  return k;
}

Result<Signature> parse_signature(std::string_view base64_file) {
  init_sodium();
  std::string file;
  if (base64_file.empty() || !decode_file(base64_file, file)) return fail(std::string(kInvalidSig));
  std::vector<std::string_view> lines = lines_of(file);
  std::vector<uint8_t> record, global;
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The sizes are settled here so
  // that the indexing and copies below stay in bounds.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted) ||
      !decode(lines[1], record) || !decode(lines[3], global) || record.size() != 74 || global.size() != 64)
    return fail(std::string(kInvalidSig));
  Signature s;
  // The two algorithms differ only in the case of the second letter, so the comparison must be
  // exact.
  if (record[0] == 'E' && record[1] == 'd') {
    s.prehashed = false;
  } else if (record[0] == 'E' && record[1] == 'D') {
    s.prehashed = true;
  } else {
    return fail("algoritmo de assinatura desconhecido");
  }
  std::memcpy(s.id.data(), record.data() + 2, 8);
  std::memcpy(s.sig.data(), record.data() + 10, 64);
  // Stored without its prefix, because the global signature covers only the text after it.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global.data(), global.data(), 64);
  return s;
}

Status check_signature_record(const PublicKey& key, const Signature& sig) {
  if (key.id != sig.id) return fail("a atualização foi assinada por outra chave");
  // The order is part of the format: 64 signature bytes first, then the comment, with no
  // separator.
  std::string signed_part(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  signed_part += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global.data(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.key.data()) != 0)
    return fail(std::string(kMismatch));
  return {};
}

PackageCheck::PackageCheck(PublicKey key, Signature sig) : key_(key), sig_(std::move(sig)) {
  init_sodium();
  // No key and the full 64-byte output; finish must ask for the same length.
  crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PackageCheck::add(std::string_view bytes) {
  if (sig_.prehashed)
    crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalising uses up the hash state, so this is called once, after the last add. For a plain
// signature add keeps nothing, and the result rests entirely on `whole`.
Status PackageCheck::finish(std::string_view whole) {
  int rc;
  if (sig_.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash_, digest, sizeof digest);
    rc = crypto_sign_verify_detached(sig_.sig.data(), digest, sizeof digest, key_.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig_.sig.data(), reinterpret_cast<const unsigned char*>(whole.data()),
                                     whole.size(), key_.key.data());
  }
  if (rc != 0) return fail(std::string(kMismatch));
  return {};
}

}  // namespace zenta::update
