#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/match/match.h"

namespace vellacorde {

// What the command line asks of the console. A new option is a field here and a few lines in ParseOptions.
struct Options {
  std::string tower = "COM1";
  bool towerGiven = false;  // --tower was on the command line, not the default
  // Show the start window first, before any tower is opened: the desktop entry's start.
  bool startWindow = false;
  bool listTowers = false;
  std::vector<std::string> towerLinks;  // with --list-towers: links to look at as virtual towers
  std::optional<int> audienceScreen;    // from 1, as the system lists its screens
  // The screen known by its name (QScreen::name, "HDMI-1" say): one that is not connected is no error.
  std::optional<std::string> audienceScreenName;
  std::optional<std::string> recordDir;
  bool record = true;
  // The event's match list (a CSV file, only ever read).
  std::optional<std::string> event;
  // The traffic's spacing for the robots; 0 turns each off (see TrafficFor).
  int pairSpacingMs = 200;
  int refreshMs = 500;
  // The warning cue's seconds left; none: no warning cue.
  std::optional<int> warningAt;
  // "Start Game" asks first when the tower does not echo or a remembered joystick is missing.
  bool startCheck = true;
};

// An end before any window: what to print where, and the exit status (0 for --help and --version, 2 for a
// command line that makes no sense).
struct OptionsExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads the command line (the program name first) before any application object exists, as start-up must:
// the tower is opened before Qt comes up.
std::variant<Options, OptionsExit> ParseOptions(const QStringList& arguments);

// What the reference robots (docs/protocol.md, robots/) follow. Their framing ends a run after 140 ms of
// quiet (brickOS; about 130 ms under the standard firmware), so pairs must start 200 ms apart, a tick up to 5
// ms early included; their dead-man stops a robot 1.25 s (standard firmware) or 1.4 s (brickOS) after the
// last pair it took, so no more than about 1 s may pass between pairs on the 100 ms tick.
inline constexpr int FramedPairSpacingMs = 200;
inline constexpr int DeadManSafeGapMs = 1000;

// The traffic the options ask for. A pair spacing of 0 is the plain traffic: no spacing, and no spacer
// bytes either, which keep runs apart only where pairs are spaced (back to back with the next tick's pair
// they would put 123.75 ms of air into each 100 ms tick). Repairs by whole pairs, retries and stops stay.
TrafficRules TrafficFor(const Options& options);

// One line for each traffic option outside what the reference robots follow, saying what they then do;
// none for the defaults. Start-up writes them to standard error.
std::vector<std::string> TrafficWarnings(const Options& options);

}  // namespace vellacorde
