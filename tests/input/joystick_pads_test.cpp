#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/joystick_pads.h"
#include "tests/support/virtual_stick.h"

namespace vellacorde {
namespace {

using testing::VirtualStick;

// The pads go, and let go of their devices, before the fixture takes SDL's joysticks down.
class JoystickPadsTest : public testing::VirtualSticksTest {
 protected:
  std::vector<std::string> Poll() {
    reported_.clear();
    pads_.Poll();
    return reported_;
  }

  std::vector<std::string> reported_;
  JoystickPads pads_{PadEvents{
      [this](int pad, std::uint16_t x, std::uint16_t y) {
        reported_.push_back("move " + std::to_string(pad) + " " + std::to_string(x) + " " +
                            std::to_string(y));
      },
      [this](int pad, std::uint32_t buttons) {
        reported_.push_back("down " + std::to_string(pad) + " " + std::to_string(buttons));
      },
      [this](int pad, std::uint32_t buttons) {
        reported_.push_back("up " + std::to_string(pad) + " " + std::to_string(buttons));
      },
      [this](int pad) { reported_.push_back("removed " + std::to_string(pad)); },
  }};
};

using Reports = std::vector<std::string>;

TEST_F(JoystickPadsTest, TakesTheFirstTwoDevicesAndReportsOnlyChanges) {
  VirtualStick one;
  VirtualStick two;
  VirtualStick three;
  one.Axis(1, -32768);
  pads_.SetUp();
  EXPECT_TRUE(pads_.PadPresent(0));
  EXPECT_TRUE(pads_.PadPresent(1));
  EXPECT_EQ(pads_.Caps(0).wXmax, 65535);
  EXPECT_EQ(pads_.Caps(1).wYmax, 65535);

  // Where each stick stands is told once.
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 0", "move 1 32768 32768"}));
  EXPECT_EQ(Poll(), Reports{});

  two.Axis(0, 32767);
  three.Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{"move 1 65535 32768"}) << "the third device drives nothing";

  one.Button(0, true);
  one.Button(1, true);
  EXPECT_EQ(Poll(), Reports{"down 0 3"});
  one.Button(1, false);
  EXPECT_EQ(Poll(), Reports{"up 0 1"});
  EXPECT_EQ(Poll(), Reports{});

  // Within one poll: the move first, the press, then the release.
  one.Axis(1, 0);
  one.Button(0, false);
  one.Button(2, true);
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 32768", "down 0 4", "up 0 4"}));
}

TEST_F(JoystickPadsTest, UnpluggedPadRestsAndTheOtherKeepsItsSlot) {
  VirtualStick one;
  VirtualStick two;
  pads_.SetUp();
  Poll();

  one.Axis(1, -32768);
  one.Unplug();
  EXPECT_EQ(Poll(), Reports{"removed 0"});
  EXPECT_FALSE(pads_.PadPresent(0));
  EXPECT_TRUE(pads_.PadPresent(1));

  two.Axis(1, 32767);
  two.Button(1, true);
  EXPECT_EQ(Poll(), (Reports{"move 1 32768 65535", "down 1 2"}));
  EXPECT_EQ(Poll(), Reports{});
}

TEST_F(JoystickPadsTest, DevicePluggedInLaterTakesTheLowestFreeSlot) {
  pads_.SetUp();
  EXPECT_FALSE(pads_.PadPresent(0));
  EXPECT_FALSE(pads_.PadPresent(1));
  EXPECT_EQ(Poll(), Reports{});

  VirtualStick first;
  VirtualStick second;
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 32768", "move 1 32768 32768"}));

  first.Unplug();
  EXPECT_EQ(Poll(), Reports{"removed 0"});
  VirtualStick again;
  again.Axis(0, -32768);
  EXPECT_EQ(Poll(), Reports{"move 0 0 32768"});
  EXPECT_TRUE(pads_.PadPresent(0));

  second.Unplug();
  again.Unplug();
  EXPECT_EQ(Poll(), (Reports{"removed 1", "removed 0"}));
}

TEST_F(JoystickPadsTest, ReleaseLetsBothGoAndSetUpTakesThemAgain) {
  VirtualStick one;
  pads_.SetUp();
  Poll();
  pads_.Release();
  EXPECT_FALSE(pads_.PadPresent(0));
  one.Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{});

  pads_.SetUp();
  EXPECT_TRUE(pads_.PadPresent(0));
  EXPECT_EQ(Poll(), Reports{"move 0 65535 32768"});
}

}  // namespace
}  // namespace vellacorde
