#pragma once

#include <filesystem>
#include <functional>
#include <memory>

class QSettings;

namespace vellacorde {

// The one file where the console keeps what it remembers between runs: the joysticks' places and the main
// window's zoom, the start window's choices. Each user of it reads and writes its own keys.
class SettingsFile {
 public:
  // Nothing is read and nothing kept.
  SettingsFile() = default;
  // The platform's settings of the organisation and application "Vellacorde".
  static SettingsFile Platform();
  // An ini file of the caller's.
  static SettingsFile AtFile(std::filesystem::path file);

  explicit operator bool() const { return static_cast<bool>(open_); }
  // The file, read on first use; null when nothing is kept.
  std::unique_ptr<QSettings> Open() const;
  // The file to write to; null when nothing is kept. Qt never writes over a file it could not parse: one of
  // the console's own that holds nothing it can use goes first, so that what is kept is kept from now on.
  std::unique_ptr<QSettings> OpenToWrite() const;
  // Whether the file holds any key the console writes: one with text in it but none of them is some other
  // file.
  static bool HoldsTheConsolesKeys(const QSettings& settings);

 private:
  using Opener = std::function<std::unique_ptr<QSettings>()>;
  explicit SettingsFile(Opener open) : open_(std::move(open)) {}

  Opener open_;
};

}  // namespace vellacorde
