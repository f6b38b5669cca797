#include "console/windows/start_memory.h"

#include <QSettings>
#include <QStringList>
#include <algorithm>

#include "console/windows/log.h"

namespace vellacorde {

namespace {

// Longer than any path the system takes: a longer value was not written by the console.
constexpr qsizetype LongestValue = 4096;

constexpr const char* TowerKey = "start/tower";
constexpr const char* VirtualKey = "start/virtualTower";
constexpr const char* EventKey = "start/event";
constexpr const char* ScreenKey = "start/audienceScreen";
constexpr const char* RecentKey = "start/recentEvents";

// A text the console could have written there, or nothing.
std::optional<QString> TextAt(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  QString text = value.toString();
  if (text.isEmpty() || text.size() > LongestValue || text.contains(QChar(0))) return std::nullopt;
  return text;
}

}  // namespace

StartMemory StartMemory::Platform() {
  return StartMemory(SettingsFile::Platform());
}

StartMemory StartMemory::AtFile(std::filesystem::path file) {
  return StartMemory(SettingsFile::AtFile(std::move(file)));
}

StartMemory::Remembered StartMemory::Load() const {
  Remembered remembered;
  const std::unique_ptr<QSettings> settings = file_.Open();
  if (!settings) return remembered;
  // Each value is taken on its own: one the console did not write leaves the others' choices standing.
  if (auto tower = TextAt(*settings, TowerKey)) remembered.choices.tower = tower->toStdString();
  remembered.choices.virtualTower = settings->value(VirtualKey).toString() == QLatin1String("true");
  if (auto event = TextAt(*settings, EventKey)) remembered.choices.event = event->toStdString();
  remembered.choices.audienceScreen = TextAt(*settings, ScreenKey);
  const QVariant recent = settings->value(RecentKey);
  // QSettings hands a one-entry list back as a plain text.
  const QStringList list = recent.typeId() == QMetaType::QString       ? QStringList{recent.toString()}
                           : recent.typeId() == QMetaType::QStringList ? recent.toStringList()
                                                                       : QStringList{};
  for (const QString& event : list) {
    if (event.isEmpty() || event.size() > LongestValue || event.contains(QChar(0))) continue;
    if (static_cast<int>(remembered.recentEvents.size()) == RecentEventsKept) break;
    const std::string path = event.toStdString();
    if (std::find(remembered.recentEvents.begin(), remembered.recentEvents.end(), path) ==
        remembered.recentEvents.end()) {
      remembered.recentEvents.push_back(path);
    }
  }
  if (settings->status() == QSettings::AccessError) {
    qCWarning(lcWindows, "%s: cannot be read; the start window offers no choices of last time",
              qPrintable(settings->fileName()));
  }
  return remembered;
}

void StartMemory::Save(const StartChoices& choices) const {
  if (!file_) return;
  std::vector<std::string> recent = Load().recentEvents;
  if (choices.event) {
    std::erase(recent, *choices.event);
    recent.insert(recent.begin(), *choices.event);
    if (static_cast<int>(recent.size()) > RecentEventsKept) recent.resize(RecentEventsKept);
  }
  const std::unique_ptr<QSettings> settings = file_.OpenToWrite();
  settings->setValue(TowerKey, QString::fromStdString(choices.tower));
  settings->setValue(VirtualKey, choices.virtualTower ? QStringLiteral("true") : QStringLiteral("false"));
  settings->setValue(EventKey, choices.event ? QString::fromStdString(*choices.event) : QString());
  settings->setValue(ScreenKey, choices.audienceScreen.value_or(QString()));
  QStringList list;
  for (const std::string& event : recent) list << QString::fromStdString(event);
  // An empty list would be kept as an invalid value.
  if (list.isEmpty()) {
    settings->remove(RecentKey);
  } else {
    settings->setValue(RecentKey, list);
  }
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    qCWarning(lcWindows, "%s: cannot be written; the start window's choices are not kept for next time",
              qPrintable(settings->fileName()));
  }
}

}  // namespace vellacorde
