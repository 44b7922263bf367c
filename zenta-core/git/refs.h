// The one guard for branch, ref and base texts that reach a git command line.
// Those texts come from the state file, the page and other programs; a text
// that starts with "-" would be read by git as an option (a base such as
// "--output=FILE" makes `git diff` write a file), and control characters
// have no place in a ref.
#pragma once

#include <string_view>

#include "zenta-core/util/result.h"

namespace zenta {

// True when git would take `ref` as a ref and nothing else.
bool ref_text_ok(std::string_view ref);

// Refuses a text that `ref_text_ok` rejects with "nome de branch inválido: {}"
// (control characters shown as "?").
Status check_ref(std::string_view ref);

}  // namespace zenta
