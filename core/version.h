#pragma once

namespace vellacorde {

// The program's version, the project's: --version and the match record report it, and the package carries it.
inline constexpr const char* ProgramVersion = VELLACORDE_VERSION;

}  // namespace vellacorde
