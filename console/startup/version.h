#pragma once

namespace vellacorde {

// The program's version, the project's: --version and the match record report it, and the package carries it.
inline constexpr const char* ProgramVersion = VELLACORDE_VERSION;

// The About box's version line: fixed, like the box's other texts, as the box's layout gives it. It is the
// box's own text, not a second version of the program; that one is ProgramVersion.
inline constexpr const char* AboutBoxVersionText = "Version: 3.2.4.31";

}  // namespace vellacorde
