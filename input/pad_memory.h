#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "input/pad_places.h"

class QSettings;

namespace vellacorde {

// Where the pads' places are kept between runs. Trouble with the settings file is never a failure: the pads
// then start in the system's order, and one line on stderr says why (one a run, whatever else goes wrong).
class PadMemory {
 public:
  // Nothing is remembered and nothing kept.
  PadMemory() = default;
  // The platform's settings of the organisation and application "Vellacorde".
  static PadMemory Platform();
  // An ini file of the caller's.
  static PadMemory AtFile(std::filesystem::path file);

  PadPlaces::Remembered Load() const;
  void Save(const PadPlaces::Remembered& remembered) const;

 private:
  using Opener = std::function<std::unique_ptr<QSettings>()>;
  explicit PadMemory(Opener open) : open_(std::move(open)) {}
  void Warn(const QSettings& settings, const char* why) const;

  Opener open_;
  std::shared_ptr<bool> warned_ = std::make_shared<bool>(false);
};

}  // namespace vellacorde
