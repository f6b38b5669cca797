#include "console/windows/console_state.h"

namespace vellacorde {

std::uint8_t AdvancePulse(PulseState& pulse) {
  if (pulse.PulseLevel < 8) {
    pulse.PulseFalling = !pulse.PulseFalling;
    pulse.PulseLevel = 8;
  }
  if (pulse.PulseLevel > 249) {
    pulse.PulseFalling = !pulse.PulseFalling;
    pulse.PulseLevel = 249;
  }
  pulse.PulseLevel =
      static_cast<std::uint8_t>(pulse.PulseFalling ? pulse.PulseLevel - 7 : pulse.PulseLevel + 7);
  return pulse.PulseLevel;
}

std::array<std::string, 4> StatusLines(const SetControlTable& sets, const RobotAssignmentTable& assignment,
                                       const RobotFlags& held, const RobotFlags& waiting) {
  const auto line = [&](const char* label, InputSet set) {
    const SetControl& c = sets[set];
    std::string text = label;
    text += EffectorText.at(c.effector);
    text += DriveText.at(c.drive);
    // The driver's own input stays in view: the operator sees what the robot will do once let go.
    for (std::size_t robot = 0; robot < held.size(); ++robot) {
      if (assignment.sets[robot] != static_cast<std::uint8_t>(set)) continue;
      if (held[robot]) {
        text += "held";
        break;
      }
      if (waiting[robot]) {
        text += WaitingText;
        break;
      }
    }
    return text;
  };
  return {line("Pad One: ", InputSet::PadOne), line("Pad Two: ", InputSet::PadTwo),
          line("Key One: ", InputSet::KeyOne), line("Key Two: ", InputSet::KeyTwo)};
}

}  // namespace vellacorde
