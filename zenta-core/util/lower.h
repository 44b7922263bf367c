// Unicode lower-casing for comparisons that must not depend on the user's
// locale (sorting folder names, matching paths on case-insensitive systems).
#pragma once

#include <string>
#include <string_view>

namespace zenta {

// Every code point mapped to its lower case form: the simple mappings of the
// Unicode character database plus the one unconditional multi-character one
// (U+0130 becomes "i" and U+0307). Invalid UTF-8 bytes are copied unchanged.
std::string lower_text(std::string_view s);

}  // namespace zenta
