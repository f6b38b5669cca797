#pragma once

#include <string>
#include <string_view>

namespace vellacorde {

// UTF-8 text as one line of a terminal may show it, from a device's name, a record's text or a team's name:
// a control character or a byte of no character would move the cursor, recolour or clear the screen, or
// split one line over two. Those are written as escapes (\n, \t, \r, \x1b), and so is the backslash (\\),
// so that an escape always means the byte and not the text's own.
std::string TerminalText(std::string_view text);

}  // namespace vellacorde
