// Percent-encoding as Azure DevOps addresses use it. All three work byte by
// byte; "%" survives encoding, so a segment that is already encoded (as
// origin addresses often are) is not encoded twice.
#pragma once

#include <string>
#include <string_view>

namespace zenta {

// ASCII letters, digits and "-._~%:$()+!" stay; every other byte becomes "%"
// and two upper-case hex digits. For a path segment.
std::string percent_encode_path(std::string_view s);
// The same, keeping only "-._~" besides letters and digits. For a query value.
std::string percent_encode_query(std::string_view s);
// Every "%" followed by two bytes that read as a hex number becomes that
// byte (a "+" sign is read as part of the number: "%+F" is 0x0F); any other
// "%", also one too near the end to hold two digits, stays. The bytes are
// then read as UTF-8 with invalid sequences replaced.
std::string percent_decode(std::string_view s);

}  // namespace zenta
