/*
 * Tests ref texts byte by byte and builds the printable refusal for a bad one.
 */
#include "zenta-core/git/refs.h"

#include <fmt/format.h>

namespace zenta {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// An empty text passes: `front` is read only after the emptiness test, and the loop has nothing to
// reject.
bool ref_text_ok(std::string_view ref) {
  if (!ref.empty() && ref.front() == '-') return false;
  for (unsigned char c : ref)
    if (is_control(c)) return false;
  return true;
}

Status check_ref(std::string_view ref) {
  if (ref_text_ok(ref)) return {};
  std::string shown(ref);
  for (char& c : shown)
    if (is_control(static_cast<unsigned char>(c))) c = '?';
  return fail(fmt::format("nome de branch inválido: {}", shown));
}

}  // namespace zenta
