// Text that the program itself types into a terminal (the agent bus's
// requests and notices) must read as text to the program there: an ESC could
// end a bracketed paste early and the rest would arrive as keys, a CR would
// press Enter. Only line feeds and tabs survive among the control characters.
#pragma once

#include <string>
#include <string_view>

namespace zenta::pty {

// CR LF and a lone CR become LF; every other C0 control, DEL and the C1
// controls (U+0080 to U+009F) are dropped; everything else is kept as it is.
std::string typable_text(std::string_view text);

}  // namespace zenta::pty
