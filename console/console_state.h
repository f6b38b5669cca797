#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/command.h"
#include "core/infrared_link.h"
#include "input/key_sets.h"

namespace vellacorde {

inline constexpr int MatchLength = 120;  // seconds
inline constexpr std::chrono::milliseconds MatchTickInterval{100};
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

// Where the traffic of a match stands. Commands are owed while they have not reached the air, so that a
// failed write is made good at the next tick instead of leaving a robot on its old command.
struct MatchState {
  bool Running = false;
  std::chrono::steady_clock::time_point MatchStartTime{};
  std::uint8_t MusicTrack = 0;
  std::array<bool, 2> Owed{};
  // Set while a tick's first packet went out and its second did not: the link's packet count after that first
  // packet. The open pair is ours to finish as long as the count has not moved on.
  std::optional<std::uint64_t> OpenPairAt;
  // All-stop packets of the last stop that the tower has not taken yet.
  int OwedAllStops = 0;
};

// Everything the console keeps between events. One per main window; tests make their own.
struct ConsoleState {
  CommandState Commands;
  PulseState Pulse;
  KeyDownTable KeyDown;
  MatchState Match;
};

// The four status lines: label, then the effector and drive texts of PadOne, PadTwo, KeyOne, KeyTwo.
std::array<std::string, 4> StatusLines(const SetControlTable& sets);

// Recomputes both alliance commands and sends what is owed: first the second half of a pair an earlier tick
// left open, whatever changed; otherwise a complete pair when the pairing allows and a command is owed.
// Nothing while a manual packet holds the pair open. Never more than two packets. A write error propagates
// with the unsent commands still owed.
void SendMatchTraffic(MatchState& match, CommandState& commands, InfraredLink& link);

// Sends the all-stops still owed from the last stop; IoError leaves the rest owed.
void SendOwedAllStops(MatchState& match, InfraredLink& link);

}  // namespace vellacorde
