#pragma once

#include <Qt>

namespace vellacorde {

// Keys that have no virtual-key code come back as this or above, so that they never set a flag.
inline constexpr int NoVirtualKey = 0x100;

// The Windows virtual-key code for a Qt key: letters 0x41..0x5A, Insert 0x2D, Delete 0x2E, the numeric pad's
// digits (keypad modifier, Num Lock on) 0x60..0x69, and with Num Lock off the pad's keys as the keys they
// stand for.
int VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

}  // namespace vellacorde
