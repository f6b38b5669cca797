#include "input/pad_memory.h"
#include "input/log.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <array>
#include <cstdio>
#include <string>

namespace vellacorde {

namespace {

// Long enough for any port path or model and serial; a longer value was not written by the console.
constexpr qsizetype LongestIdentity = 512;
const char* const PlaceKeys[PadPlaces::Count] = {"joysticks/place1", "joysticks/place2"};

}  // namespace

void PadMemory::Warn(const QSettings& settings, const char* why) const {
  // One line a run is enough to know what to fix; a file that cannot be read can seldom be written either.
  if (*warned_) return;
  *warned_ = true;
  qCWarning(lcInput, "%s: %s", settings.fileName().toLocal8Bit().constData(), why);
}

PadMemory PadMemory::Platform() {
  return PadMemory(SettingsFile::Platform());
}

PadMemory PadMemory::AtFile(std::filesystem::path file) {
  return PadMemory(SettingsFile::AtFile(std::move(file)));
}

PadPlaces::Remembered PadMemory::Load() const {
  static constexpr const char* kNothingYet =
      "no joystick places remembered yet; the joysticks take the system's order";
  static constexpr const char* kNotOurs =
      "not a settings file the console wrote; the joysticks take the system's order, and it will be replaced";
  PadPlaces::Remembered remembered;
  const std::unique_ptr<QSettings> settings = file_.Open();
  if (!settings) return remembered;
  const QFileInfo file(settings->fileName());
  if (!file.exists()) {
    Warn(*settings, kNothingYet);
    return remembered;
  }
  // QSettings takes nearly anything for an ini file and says nothing of a file it could not open, so the file
  // is looked at first: whether it opens, and whether it holds anything at all.
  QFile raw(file.filePath());
  QByteArray content;
  if (file.isFile() && raw.open(QIODevice::ReadOnly)) content = raw.readAll();
  if (!file.isFile() || !raw.isOpen() || raw.error() != QFileDevice::NoError) {
    const std::string why = "cannot be read (" +
                            (file.isFile() ? raw.errorString() : QStringLiteral("not a file")).toStdString() +
                            "); the joysticks take the system's order";
    Warn(*settings, why.c_str());
    return remembered;
  }
  if (content.trimmed().isEmpty()) {
    Warn(*settings, kNothingYet);
    return remembered;
  }
  std::array<QVariant, PadPlaces::Count> values;
  for (int place = 0; place < PadPlaces::Count; ++place) values[place] = settings->value(PlaceKeys[place]);
  // The file is read on first use: only now does the status say how that went.
  if (settings->status() == QSettings::AccessError) {
    Warn(*settings, "cannot be read; the joysticks take the system's order");
    return remembered;
  }
  if (settings->status() != QSettings::NoError) {
    Warn(*settings, kNotOurs);
    return remembered;
  }
  // Whenever the console writes the places it writes both, if only as empty ones: a file with text in it but
  // neither place holds nothing of the pads' yet when it holds the console's other settings, and is some
  // other file when it holds none of them.
  bool any = false;
  for (int place = 0; place < PadPlaces::Count; ++place) {
    const QVariant& value = values[place];
    if (!value.isValid()) continue;
    if (value.typeId() != QMetaType::QString || value.toString().size() > LongestIdentity) {
      Warn(*settings, kNotOurs);
      return {};
    }
    remembered[static_cast<std::size_t>(place)] = value.toString().toStdString();
    any = true;
  }
  if (!any) Warn(*settings, SettingsFile::HoldsTheConsolesKeys(*settings) ? kNothingYet : kNotOurs);
  return remembered;
}

void PadMemory::Save(const PadPlaces::Remembered& remembered) const {
  const std::unique_ptr<QSettings> settings = file_.OpenToWrite();
  if (!settings) return;
  for (int place = 0; place < PadPlaces::Count; ++place) {
    settings->setValue(PlaceKeys[place], QString::fromStdString(remembered[static_cast<std::size_t>(place)]));
  }
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    Warn(*settings, "cannot be written; the joysticks' places are kept for this run only");
  }
}

}  // namespace vellacorde
