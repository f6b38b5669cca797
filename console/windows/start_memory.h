#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input/settings_file.h"

class QSettings;

namespace vellacorde {

// What the start window hands start-up: the tower, the event and the audience screen to start with.
struct StartChoices {
  // What --tower takes ("COM1", a device path); unused with `virtualTower`, empty for none in particular.
  std::string tower;
  // A virtual tower of the console's own (the monitor's --virtual), to rehearse without robots.
  bool virtualTower = false;
  // The event's match list or database; none: no event.
  std::optional<std::string> event;
  // The audience screen by the system's name for it; none: no audience display at the start.
  std::optional<QString> audienceScreen;

  bool operator==(const StartChoices&) const = default;
};

// The start window's choices kept between runs, in the settings file that keeps the joysticks' places (their
// own group, "start/"). Trouble with the file is never a failure: nothing is offered from it, and one line on
// stderr says why.
class StartMemory {
 public:
  // The events offered besides the one chosen last: enough for a season's venues.
  static constexpr int RecentEventsKept = 8;

  struct Remembered {
    // Nothing remembered: no tower (the start window offers the first it finds), no event, no audience
    // screen.
    StartChoices choices;
    // The events chosen before, the latest first.
    std::vector<std::string> recentEvents;
  };

  // Nothing is remembered and nothing kept.
  StartMemory() = default;
  explicit StartMemory(SettingsFile file) : file_(std::move(file)) {}
  // The platform's settings of the organisation and application "Vellacorde".
  static StartMemory Platform();
  // An ini file of the caller's.
  static StartMemory AtFile(std::filesystem::path file);

  Remembered Load() const;
  // Keeps `choices`, with its event first among the recent events.
  void Save(const StartChoices& choices) const;

 private:
  SettingsFile file_;
};

}  // namespace vellacorde
