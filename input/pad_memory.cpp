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
  return PadMemory([] { return std::make_unique<QSettings>("Vellacorde", "Vellacorde"); });
}

PadMemory PadMemory::AtFile(std::filesystem::path file) {
  return PadMemory([file = std::move(file)] {
    return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
  });
}

PadPlaces::Remembered PadMemory::Load() const {
  static constexpr const char* kNothingYet =
      "no joystick places remembered yet; the joysticks take the system's order";
  static constexpr const char* kNotOurs =
      "not a settings file the console wrote; the joysticks take the system's order, and it will be replaced";
  PadPlaces::Remembered remembered;
  if (!open_) return remembered;
  const std::unique_ptr<QSettings> settings = open_();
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
  // neither place, nor the start window's choices, is some other file.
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
  // The start window keeps its choices in the same file: with those alone, no places were kept yet.
  if (!any)
    Warn(*settings, settings->childGroups().contains(QStringLiteral("start")) ? kNothingYet : kNotOurs);
  return remembered;
}

void PadMemory::Save(const PadPlaces::Remembered& remembered) const {
  if (!open_) return;
  std::unique_ptr<QSettings> settings = open_();
  settings->allKeys();
  if (settings->status() == QSettings::FormatError && QFileInfo(settings->fileName()).isFile()) {
    // Qt never writes over a file it could not parse. This one is the console's own and holds nothing it
    // can use: it goes, so that the places are kept from now on.
    const QString name = settings->fileName();
    settings.reset();
    QFile::remove(name);
    settings = open_();
  }
  for (int place = 0; place < PadPlaces::Count; ++place) {
    settings->setValue(PlaceKeys[place], QString::fromStdString(remembered[static_cast<std::size_t>(place)]));
  }
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    Warn(*settings, "cannot be written; the joysticks' places are kept for this run only");
  }
}

}  // namespace vellacorde
