/*
 * Opens the console's settings through a stored function that builds a new QSettings on each call,
 * either for the platform's place or for an ini file. Open hands over what that function gives,
 * while OpenToWrite first deletes a regular file that Qt fails to parse. Without a stored function
 * both return null.
 */
#include "input/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <array>

namespace vellacorde {

namespace {

// Every key the console writes, whoever writes it.
constexpr std::array<const char*, 8> ConsoleKeys{"joysticks/place1",     "joysticks/place2",   "view/zoom",
                                                 "start/tower",          "start/virtualTower", "start/event",
                                                 "start/audienceScreen", "start/recentEvents"};

}  // namespace

SettingsFile SettingsFile::Platform() {
  return SettingsFile([] { return std::make_unique<QSettings>("Vellacorde", "Vellacorde"); });
}

SettingsFile SettingsFile::AtFile(std::filesystem::path file) {
  return SettingsFile([file = std::move(file)] {
    return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
  });
}

std::unique_ptr<QSettings> SettingsFile::Open() const {
  return open_ ? open_() : nullptr;
}

std::unique_ptr<QSettings> SettingsFile::OpenToWrite() const {
  if (!open_) return nullptr;
  std::unique_ptr<QSettings> settings = open_();
  // Qt may put off parsing a section until it is needed; listing the keys forces it, so that
  // status() then shows a format error.
  settings->allKeys();
  if (settings->status() == QSettings::FormatError && QFileInfo(settings->fileName()).isFile()) {
    const QString name = settings->fileName();
    // Destroyed before the file is removed, as a QSettings may still sync on destruction.
    settings.reset();
    QFile::remove(name);
    settings = open_();
  }
  return settings;
}

// One key is enough, whatever its value. A new key must join ConsoleKeys, or a file holding only
// that key counts as foreign.
bool SettingsFile::HoldsTheConsolesKeys(const QSettings& settings) {
  for (const char* key : ConsoleKeys) {
    if (settings.contains(QString::fromLatin1(key))) return true;
  }
  return false;
}

}  // namespace vellacorde
