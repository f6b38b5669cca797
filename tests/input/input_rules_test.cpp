/*
 * Checks the rules that turn raw input into robot controls, without a window or a device. Held
 * keys go into a flag table, from which two sets of drive and effector numbers are recomputed as a
 * whole; Qt key numbers are translated to the codes that index that table; stick positions and
 * button masks become the same kind of numbers. Most rules are written as tables of input and
 * expected result, and the tests build their own key and set tables, so no state passes from one
 * test to another.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/joystick_pads.h"
#include "input/key_sets.h"
#include "input/virtual_key.h"

namespace vellacorde {
namespace {

// One row of the precedence table: the key codes held together and the drive and effector expected
// for each keyboard set.
struct HeldKeysCase {
  const char* name;
  std::vector<int> held;
  SetControl keyOne;  // drive, effector
  SetControl keyTwo;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing row is printed as raw bytes.
void PrintTo(const HeldKeysCase& c, std::ostream* os) {
  *os << c.name;
}

class HeldKeys : public testing::TestWithParam<HeldKeysCase> {};

TEST_P(HeldKeys, GiveTheSetsOfTheFirstHeldKeyOfEachRule) {
  KeyDownTable keys;
  // The table holds one flag per code and no order of pressing, so a winner among held keys can
  // come only from the rules themselves.
  for (int key : GetParam().held) keys.set(static_cast<std::size_t>(key));
  SetControlTable sets;
  // A value other than rest is planted here, so that an update which cleared or overwrote the
  // pad's set would show.
  sets[InputSet::PadOne] = {3, 1};
  UpdateKeySets(keys, sets);
  EXPECT_EQ(sets[InputSet::KeyOne], GetParam().keyOne);
  EXPECT_EQ(sets[InputSet::KeyTwo], GetParam().keyTwo);
  EXPECT_EQ(sets[InputSet::PadOne], (SetControl{3, 1})) << "the pads are not the keyboard's";
}

// Drive and effector are decided separately in each set. In "both_clusters", A gives effector 2
// and G drive 3 to the first set, while Insert gives effector 1 and pad 2 drive 2 to the second.
// Precedence does not follow the result's number: pad 4 gives drive 4 and still wins over pad 6,
// which gives 3.
INSTANTIATE_TEST_SUITE_P(
    Precedence, HeldKeys,
    testing::Values(
        HeldKeysCase{"none", {}, {0, 0}, {0, 0}}, HeldKeysCase{"A", {0x41}, {0, 2}, {0, 0}},
        HeldKeysCase{"Q", {0x51}, {0, 1}, {0, 0}}, HeldKeysCase{"A_and_Q", {0x51, 0x41}, {0, 2}, {0, 0}},
        HeldKeysCase{"R", {0x52}, {1, 0}, {0, 0}}, HeldKeysCase{"F", {0x46}, {2, 0}, {0, 0}},
        HeldKeysCase{"G", {0x47}, {3, 0}, {0, 0}}, HeldKeysCase{"D", {0x44}, {4, 0}, {0, 0}},
        HeldKeysCase{"R_and_F", {0x46, 0x52}, {1, 0}, {0, 0}},
        HeldKeysCase{"F_G_D", {0x44, 0x47, 0x46}, {2, 0}, {0, 0}},
        HeldKeysCase{"G_and_D", {0x44, 0x47}, {3, 0}, {0, 0}}, HeldKeysCase{"Delete", {0x2E}, {0, 0}, {0, 2}},
        HeldKeysCase{"Insert", {0x2D}, {0, 0}, {0, 1}},
        HeldKeysCase{"Delete_and_Insert", {0x2D, 0x2E}, {0, 0}, {0, 2}},
        HeldKeysCase{"pad8", {0x68}, {0, 0}, {1, 0}}, HeldKeysCase{"pad2", {0x62}, {0, 0}, {2, 0}},
        HeldKeysCase{"pad4", {0x64}, {0, 0}, {4, 0}}, HeldKeysCase{"pad6", {0x66}, {0, 0}, {3, 0}},
        HeldKeysCase{"pad8_and_pad2", {0x62, 0x68}, {0, 0}, {1, 0}},
        HeldKeysCase{"pad4_and_pad6", {0x66, 0x64}, {0, 0}, {4, 0}},
        // Num Lock off: the pad sends the arrows, Home, End and the like, which drive nothing.
        HeldKeysCase{"pad_without_num_lock", {0x26, 0x28, 0x25, 0x27, 0x24, 0x0C}, {0, 0}, {0, 0}},
        // Lower-case letter codes are the numeric pad's: pad 1 is 0x61, not "a".
        HeldKeysCase{"pad1_is_not_A", {0x61, 0x71}, {0, 0}, {0, 0}},
        HeldKeysCase{"both_clusters", {0x41, 0x47, 0x2D, 0x62}, {3, 2}, {2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sets are worked out again on each event. With A and Q held the effector is 2; once A goes,
// Q's flag is still set and the effector becomes 1 without a new press of Q.
TEST(KeyEvents, ReleasingTheWinningKeyHandsOverAtOnce) {
  KeyDownTable keys;
  SetControlTable sets;
  PressKey(keys, sets, 0x41);
  PressKey(keys, sets, 0x51);
  EXPECT_EQ(sets[InputSet::KeyOne].effector, 2);
  ReleaseKey(keys, sets, 0x41);
  EXPECT_EQ(sets[InputSet::KeyOne].effector, 1);
  // A repeated press only sets the flag again.
  PressKey(keys, sets, 0x51);
  PressKey(keys, sets, 0x51);
  // One release undoes both presses, because presses are not counted.
  ReleaseKey(keys, sets, 0x51);
  EXPECT_EQ(sets[InputSet::KeyOne].effector, 0);
}

// Codes outside the flag table, among them a negative one, must neither touch a flag nor stop the
// sets from being derived anew.
TEST(KeyEvents, CodesWithoutAFlagChangeNothingButStillRecompute) {
  KeyDownTable keys;
  SetControlTable sets;
  PressKey(keys, sets, 0x52);
  const KeyDownTable held = keys;
  for (int code : {NoVirtualKey, 0xFFFF, -1}) {
    // A deliberately wrong value. Only R is held, so a recompute must turn {4, 2} back into {1,
    // 0}; if the call returned early, the wrong value would remain.
    sets[InputSet::KeyOne] = {4, 2};
    PressKey(keys, sets, code);
    EXPECT_EQ(keys, held) << code;
    EXPECT_EQ(sets[InputSet::KeyOne], (SetControl{1, 0})) << code;
    sets[InputSet::KeyOne] = {4, 2};
    ReleaseKey(keys, sets, code);
    EXPECT_EQ(keys, held) << code;
    EXPECT_EQ(sets[InputSet::KeyOne], (SetControl{1, 0})) << code;
  }
}

TEST(KeyEvents, ReleasingAllPutsBothClustersAtRest) {
  KeyDownTable keys;
  SetControlTable sets;
  for (int code : {0x41, 0x52, 0x2E, 0x68}) PressKey(keys, sets, code);
  // A and R fill the first set, Delete and pad 8 the second. The check makes sure there is
  // something to put to rest before the release.
  ASSERT_EQ(sets[InputSet::KeyTwo], (SetControl{1, 2}));
  ReleaseAllKeys(keys, sets);
  EXPECT_TRUE(keys.none());
  EXPECT_EQ(sets[InputSet::KeyOne], SetControl{});
  EXPECT_EQ(sets[InputSet::KeyTwo], SetControl{});
}

struct TranslationCase {
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  int virtualKey;
};

// The modifier that matters here is the keypad one: Key_0 is 0x30 on the main row and 0x60 on the
// pad, and minus is 0xBD or 0x6D. Shift and Control leave a key's code as it is, and a lower-case
// 'r' gives the same 0x52 as the capital.
TEST(VirtualKeyFor, TranslatesQtKeysToVirtualKeyCodes) {
  const Qt::KeyboardModifiers none;
  const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
  const TranslationCase cases[] = {
      {Qt::Key_A, none, 0x41},
      {Qt::Key_Q, Qt::ShiftModifier, 0x51},
      {Qt::Key_Z, Qt::ControlModifier, 0x5A},
      {'r', none, 0x52},
      {Qt::Key_0, none, 0x30},
      {Qt::Key_9, none, 0x39},
      {Qt::Key_Insert, none, 0x2D},
      {Qt::Key_Delete, none, 0x2E},
      // Num Lock on.
      {Qt::Key_0, pad, 0x60},
      {Qt::Key_2, pad, 0x62},
      {Qt::Key_4, pad | Qt::ShiftModifier, 0x64},
      {Qt::Key_6, pad, 0x66},
      {Qt::Key_8, pad, 0x68},
      {Qt::Key_9, pad, 0x69},
      {Qt::Key_Asterisk, pad, 0x6A},
      {Qt::Key_Plus, pad, 0x6B},
      {Qt::Key_Minus, pad, 0x6D},
      {Qt::Key_Period, pad, 0x6E},
      {Qt::Key_Slash, pad, 0x6F},
      {Qt::Key_Enter, pad, 0x0D},
      // Num Lock off: the keys the pad stands for.
      {Qt::Key_Insert, pad, 0x2D},
      {Qt::Key_End, pad, 0x23},
      {Qt::Key_Down, pad, 0x28},
      {Qt::Key_PageDown, pad, 0x22},
      {Qt::Key_Left, pad, 0x25},
      {Qt::Key_Clear, pad, 0x0C},
      {Qt::Key_Right, pad, 0x27},
      {Qt::Key_Home, pad, 0x24},
      {Qt::Key_Up, pad, 0x26},
      {Qt::Key_PageUp, pad, 0x21},
      {Qt::Key_Delete, pad, 0x2E},
      // The rest of the keyboard.
      {Qt::Key_Up, none, 0x26},
      {Qt::Key_F1, none, 0x70},
      {Qt::Key_F12, none, 0x7B},
      {Qt::Key_Space, none, 0x20},
      {Qt::Key_Return, none, 0x0D},
      {Qt::Key_Escape, none, 0x1B},
      {Qt::Key_Tab, none, 0x09},
      {Qt::Key_Backspace, none, 0x08},
      {Qt::Key_Shift, Qt::ShiftModifier, 0x10},
      {Qt::Key_Control, Qt::ControlModifier, 0x11},
      {Qt::Key_Alt, Qt::AltModifier, 0x12},
      {Qt::Key_Minus, none, 0xBD},
      {Qt::Key_Period, none, 0xBE},
  };
  for (const TranslationCase& c : cases) {
    // The rows have no names, so the message identifies a failing one by its key and modifiers in
    // hex.
    EXPECT_EQ(VirtualKeyFor(c.qtKey, c.modifiers), c.virtualKey)
        << "Qt key 0x" << std::hex << c.qtKey << " modifiers 0x" << c.modifiers.toInt();
  }
}

// The comparison is "at least", not "equal": any code from NoVirtualKey upwards counts as having
// no flag. Key_Eacute is 0xC9 in Qt, so passing small key numbers straight through would wrongly
// land on a flag.
TEST(VirtualKeyFor, KeysWithoutACodeGetNoFlag) {
  for (int qtKey : {int{Qt::Key_unknown}, int{Qt::Key_MediaPlay}, int{Qt::Key_Eacute}, 0, -1}) {
    EXPECT_GE(VirtualKeyFor(qtKey, {}), NoVirtualKey) << std::hex << qtKey;
    EXPECT_GE(VirtualKeyFor(qtKey, Qt::KeypadModifier), NoVirtualKey) << std::hex << qtKey;
  }
}

struct StickCase {
  const char* name;
  std::uint16_t x;
  std::uint16_t y;
  PadCaps caps;
  DriveIndex drive;
};

void PrintTo(const StickCase& c, std::ostream* os) {
  *os << c.name;
}

class Stick : public testing::TestWithParam<StickCase> {};

TEST_P(Stick, DrivesByPosition) {
  EXPECT_EQ(PadDrive(GetParam().x, GetParam().y, GetParam().caps), GetParam().drive);
}

// The full 16-bit range. Its exact middle is 32767.5, so a resting stick at 32768 is slightly off
// centre and must still give drive 0.
constexpr PadCaps Full{65535, 65535};
// With a maximum of 100, positions 35 and 65 are exactly -0.3 and +0.3; floating point would put both
// outside.
constexpr PadCaps Hundred{100, 100};

// A position p of maximum m stands for 2p/m - 1, and the limit itself still counts as centred: 65
// of 100 is +0.3 and gives 0, 66 is +0.32 and gives 2 on y or 4 on x. When both axes are past the
// limit, y decides, so "forward_right" is 1 and "back_left" is 2.
INSTANTIATE_TEST_SUITE_P(
    Positions, Stick,
    testing::Values(StickCase{"centre", 32768, 32768, Full, 0}, StickCase{"forward", 32768, 0, Full, 1},
                    StickCase{"back", 32768, 65535, Full, 2}, StickCase{"right", 65535, 32768, Full, 4},
                    StickCase{"left", 0, 32768, Full, 3}, StickCase{"forward_right", 65535, 0, Full, 1},
                    StickCase{"back_left", 0, 65535, Full, 2},
                    StickCase{"y_exactly_plus_0_3", 50, 65, Hundred, 0},
                    StickCase{"y_past_plus_0_3", 50, 66, Hundred, 2},
                    StickCase{"y_exactly_minus_0_3", 50, 35, Hundred, 0},
                    StickCase{"y_past_minus_0_3", 50, 34, Hundred, 1},
                    StickCase{"x_exactly_plus_0_3", 65, 50, Hundred, 0},
                    StickCase{"x_past_plus_0_3", 66, 50, Hundred, 4},
                    StickCase{"x_exactly_minus_0_3", 35, 50, Hundred, 0},
                    StickCase{"x_past_minus_0_3", 34, 50, Hundred, 3},
                    // A capability of 0 leaves that axis centred instead of dividing by it.
                    StickCase{"no_x_range", 65535, 50, PadCaps{0, 100}, 0},
                    StickCase{"no_x_range_still_drives_y", 0, 0, PadCaps{0, 100}, 1},
                    StickCase{"no_range_at_all", 0, 65535, PadCaps{0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Bit 0 is looked at before bit 1, and the higher bits count for nothing: 0b11 gives 1, 0b110
// gives 2, 0b100 gives 0.
TEST(PadButtonsEffector, ButtonOneBeforeButtonTwo) {
  const std::pair<std::uint32_t, EffectorIndex> cases[] = {
      {0b0, 0}, {0b1, 1}, {0b10, 2}, {0b11, 1}, {0b100, 0}, {0b110, 2}, {0x80000001u, 1}, {0x80000000u, 0},
  };
  for (const auto& [buttons, effector] : cases) EXPECT_EQ(PadButtonsEffector(buttons), effector) << buttons;
}

}  // namespace
}  // namespace vellacorde
