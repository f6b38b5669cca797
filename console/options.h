#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellacorde {

// What the command line asks of the console. A new option is a field here and a few lines in ParseOptions.
struct Options {
  std::string tower = "COM1";
  bool listTowers = false;
  std::vector<std::string> towerLinks;  // with --list-towers: links to look at as virtual towers
  std::optional<int> audienceScreen;    // from 1, as the system lists its screens
  std::optional<std::string> recordDir;
  bool record = true;
  // The event's match list (a CSV file, only ever read).
  std::optional<std::string> event;
  // The traffic's spacing for the robots; 0 turns each off.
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

}  // namespace vellacorde
