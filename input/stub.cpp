/*
 * Gives the input functions and JoystickPads bodies that do next to nothing: pressed keys are
 * recorded in the key table, but no control set changes, no key gets a code and no pad is present.
 */
#include "input/joystick_pads.h"
#include "input/key_sets.h"
#include "input/virtual_key.h"

// Stand-ins until the input layer lands.
namespace vellacorde {

void UpdateKeySets(const KeyDownTable&, SetControlTable&) {}
void PressKey(KeyDownTable& keys, SetControlTable& sets, int key) {
  // NoVirtualKey is 0x100, or 256, so it fails this test and sets no flag.
  if (key >= 0 && key < 256) keys.set(static_cast<std::size_t>(key));
  UpdateKeySets(keys, sets);
}
void ReleaseKey(KeyDownTable& keys, SetControlTable& sets, int key) {
  if (key >= 0 && key < 256) keys.reset(static_cast<std::size_t>(key));
  UpdateKeySets(keys, sets);
}
void ReleaseAllKeys(KeyDownTable& keys, SetControlTable& sets) {
  keys.reset();
  UpdateKeySets(keys, sets);
}
int VirtualKeyFor(int, Qt::KeyboardModifiers) { return NoVirtualKey; }
DriveIndex PadDrive(std::uint16_t, std::uint16_t, PadCaps) { return 0; }
EffectorIndex PadButtonsEffector(std::uint32_t) { return 0; }

struct JoystickPads::Impl {};
JoystickPads::JoystickPads(PadEvents) {}
JoystickPads::~JoystickPads() = default;
void JoystickPads::SetUp() {}
void JoystickPads::Release() {}
void JoystickPads::Poll() {}
bool JoystickPads::PadPresent(int) const { return false; }
// The empty braces keep PadCaps' own defaults, 65535 on both axes, not 0.
PadCaps JoystickPads::Caps(int) const { return {}; }

}  // namespace vellacorde
