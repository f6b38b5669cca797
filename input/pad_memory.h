#pragma once

#include <filesystem>
#include <memory>

#include "input/pad_places.h"
#include "input/settings_file.h"

class QSettings;

namespace vellacorde {

// Where the pads' places are kept between runs. Trouble with the settings file is never a failure: the pads
// then start in the system's order, and one line on stderr says why (one a run, whatever else goes wrong).
class PadMemory {
 public:
  // Nothing is remembered and nothing kept.
  PadMemory() = default;
  // The console's settings file, keys joysticks/place1 and joysticks/place2.
  explicit PadMemory(SettingsFile file) : file_(std::move(file)) {}
  // The platform's settings of the organisation and application "Vellacorde".
  static PadMemory Platform();
  // An ini file of the caller's.
  static PadMemory AtFile(std::filesystem::path file);

  PadPlaces::Remembered Load() const;
  void Save(const PadPlaces::Remembered& remembered) const;

 private:
  void Warn(const QSettings& settings, const char* why) const;

  SettingsFile file_;
  std::shared_ptr<bool> warned_ = std::make_shared<bool>(false);
};

}  // namespace vellacorde
