#include "input/pads.h"

namespace vellacorde {

namespace {

// The half range about the centre within which a stick counts as centred, in twentieths: 0.3 = 6/20. Exactly
// 0.3 is inside, so the comparisons stay in integers; in floating point 13/20 of the range lands just
// outside. n = 2 p / max - 1 > 0.3 is 20 p > 13 max, and n < -0.3 is 20 p < 7 max. A maximum of 0 is a
// capability the device failed to give: that axis reads as centred rather than dividing by nothing.
enum class AxisSide { Centre, High, Low };

AxisSide SideOf(std::uint16_t position, std::uint16_t maximum) {
  if (maximum == 0) return AxisSide::Centre;
  const std::int64_t p = position;
  const std::int64_t m = maximum;
  if (20 * p > 13 * m) return AxisSide::High;
  if (20 * p < 7 * m) return AxisSide::Low;
  return AxisSide::Centre;
}

}  // namespace

DriveIndex PadDrive(std::uint16_t x, std::uint16_t y, PadCaps caps) {
  // Forward and back come before turning. Pulling the stick back raises y.
  switch (SideOf(y, caps.wYmax)) {
    case AxisSide::High:
      return 2;
    case AxisSide::Low:
      return 1;
    case AxisSide::Centre:
      break;
  }
  switch (SideOf(x, caps.wXmax)) {
    case AxisSide::High:
      return 4;
    case AxisSide::Low:
      return 3;
    case AxisSide::Centre:
      break;
  }
  return 0;
}

EffectorIndex PadButtonsEffector(std::uint32_t buttons) {
  if (buttons & 0x1) return 1;
  if (buttons & 0x2) return 2;
  return 0;
}

}  // namespace vellacorde
