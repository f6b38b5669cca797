#pragma once

#include <bitset>

#include "core/command.h"

namespace vellacorde {

// Held keys by Windows virtual-key code; codes of 256 and above have no flag.
using KeyDownTable = std::bitset<256>;

// Recomputes KeyOne and KeyTwo of `sets` from the held keys; the first held key of each rule wins.
void UpdateKeySets(const KeyDownTable& keys, SetControlTable& sets);

// Whether the key moves anything of KeyOne or KeyTwo.
bool DrivesASet(int virtualKey);

// A key went down or up; codes of 256 and above change no flag but still recompute the sets.
void PressKey(KeyDownTable& keys, SetControlTable& sets, int virtualKey);
void ReleaseKey(KeyDownTable& keys, SetControlTable& sets, int virtualKey);
// Every key counts as released: the window lost the keyboard and will not hear the releases.
void ReleaseAllKeys(KeyDownTable& keys, SetControlTable& sets);

}  // namespace vellacorde
