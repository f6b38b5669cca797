#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/joystick_pads.h"
#include "tests/support/virtual_stick.h"

namespace vellacorde {
namespace {

using NoSdlPadsTest = testing::VirtualSticksTest;

// Run with SDL refused to the pads, as on a machine without it, while the test's own sticks stand plugged in:
// the console must see no pads, call nothing that is not there, and keep running.
TEST_F(NoSdlPadsTest, NoPadsAndPollingIsHarmless) {
  if (IsSkipped()) return;
  Plug(2);
  std::vector<std::string> reported;
  JoystickPads pads(PadEvents{
      [&](int, std::uint16_t, std::uint16_t) { reported.push_back("move"); },
      [&](int, std::uint32_t) { reported.push_back("down"); },
      [&](int, std::uint32_t) { reported.push_back("up"); },
      [&](int) { reported.push_back("removed"); },
      [&](int) { reported.push_back("place"); },
  });
  pads.SetUp();
  for (int poll = 0; poll < 3; ++poll) pads.Poll();
  for (int pad = 0; pad < 2; ++pad) {
    EXPECT_FALSE(pads.PadPresent(pad));
    EXPECT_EQ(pads.PadName(pad), "");
  }
  pads.Swap();
  pads.Release();
  pads.SetUp();
  pads.Poll();
  EXPECT_EQ(reported, std::vector<std::string>{});
}

}  // namespace
}  // namespace vellacorde
