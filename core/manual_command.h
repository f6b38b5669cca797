#pragma once

#include <string_view>

#include "core/command.h"

namespace vellacorde {

// The operator's typed text as a command byte. A decimal signed 32-bit integer (optional sign, blanks or tabs
// around it) counts as its absolute value modulo 256; anything else - empty text, letters, blanks inside, a
// number outside the 32-bit range - counts as 0. The smallest integer is no exception: its absolute value
// does not fit 32 bits, but modulo 256 it is simply 0. Never throws, whatever the text.
CommandValue ParseManualCommand(std::string_view text);

}  // namespace vellacorde
