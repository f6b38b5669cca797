#include "input/key_sets.h"

#include <array>
#include <cstdint>
#include <span>

namespace vellacorde {

namespace {

struct KeyRule {
  int virtualKey;
  std::uint8_t value;
};

// In each list the first held key wins. On both clusters the key on the left of the cross turns right and the
// one on the right turns left, the way the drivers were taught.
constexpr std::array<KeyRule, 2> KeyOneEffector{{{0x41, 2}, {0x51, 1}}};                     // A, Q
constexpr std::array<KeyRule, 4> KeyOneDrive{{{0x52, 1}, {0x46, 2}, {0x47, 3}, {0x44, 4}}};  // R, F, G, D
constexpr std::array<KeyRule, 2> KeyTwoEffector{{{0x2E, 2}, {0x2D, 1}}};                     // Delete, Insert
constexpr std::array<KeyRule, 4> KeyTwoDrive{{{0x68, 1}, {0x62, 2}, {0x64, 4}, {0x66, 3}}};  // pad 8, 2, 4, 6

std::uint8_t FirstHeld(const KeyDownTable& keys, std::span<const KeyRule> rules) {
  for (const KeyRule& rule : rules) {
    if (keys.test(static_cast<std::size_t>(rule.virtualKey))) return rule.value;
  }
  return 0;
}

bool HasFlag(int virtualKey) {
  return virtualKey >= 0 && virtualKey < static_cast<int>(KeyDownTable{}.size());
}

}  // namespace

bool DrivesASet(int virtualKey) {
  for (std::span<const KeyRule> rules :
       {std::span<const KeyRule>(KeyOneEffector), std::span<const KeyRule>(KeyOneDrive),
        std::span<const KeyRule>(KeyTwoEffector), std::span<const KeyRule>(KeyTwoDrive)}) {
    for (const KeyRule& rule : rules) {
      if (rule.virtualKey == virtualKey) return true;
    }
  }
  return false;
}

void UpdateKeySets(const KeyDownTable& keys, SetControlTable& sets) {
  SetControl& one = sets[InputSet::KeyOne];
  one.effector = FirstHeld(keys, KeyOneEffector);
  one.drive = FirstHeld(keys, KeyOneDrive);
  SetControl& two = sets[InputSet::KeyTwo];
  two.effector = FirstHeld(keys, KeyTwoEffector);
  two.drive = FirstHeld(keys, KeyTwoDrive);
}

void PressKey(KeyDownTable& keys, SetControlTable& sets, int virtualKey) {
  if (HasFlag(virtualKey)) keys.set(static_cast<std::size_t>(virtualKey));
  UpdateKeySets(keys, sets);
}

void ReleaseKey(KeyDownTable& keys, SetControlTable& sets, int virtualKey) {
  if (HasFlag(virtualKey)) keys.reset(static_cast<std::size_t>(virtualKey));
  UpdateKeySets(keys, sets);
}

void ReleaseAllKeys(KeyDownTable& keys, SetControlTable& sets) {
  keys.reset();
  UpdateKeySets(keys, sets);
}

}  // namespace vellacorde
