#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/command.h"

namespace vellacorde {

inline constexpr std::chrono::milliseconds IdlePulseInterval{50};
inline constexpr std::chrono::milliseconds CapturePeriod{30};
// How often the console looks for a joystick while none is attached.
inline constexpr std::chrono::milliseconds PlugCheckPeriod{500};

// The countdown label's colour pulse, stepped by the idle pulse and by the match tick alike.
struct PulseState {
  std::uint8_t PulseLevel = 0;
  bool PulseFalling = false;
};

// Steps the level by 7 between 4 and 253, turning below 8 and above 249; returns the new level.
std::uint8_t AdvancePulse(PulseState& pulse);

// What the main window keeps between events beside the session. One per main window; tests make their own.
struct ConsoleState {
  PulseState Pulse;
};

// The four status lines: label, then the effector and drive texts of PadOne, PadTwo, KeyOne, KeyTwo, and
// "held" on the line of a set whose robot the operator holds at rest, or "waits" where the robot, let go of,
// rests until its driver asks for something new.
inline constexpr const char* WaitingText = "waits";
std::array<std::string, 4> StatusLines(const SetControlTable& sets,
                                       const RobotAssignmentTable& assignment = {},
                                       const RobotFlags& held = {}, const RobotFlags& waiting = {});

}  // namespace vellacorde
