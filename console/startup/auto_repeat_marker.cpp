#include "console/startup/auto_repeat_marker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace vellacorde {

AutoRepeatMarker::AutoRepeatMarker(KeysDown keysDown, QObject* parent)
    : QObject(parent), keysDown_(std::move(keysDown)) {
  connect(qApp, &QGuiApplication::focusWindowChanged, this, &AutoRepeatMarker::KeyboardMoved);
}

void AutoRepeatMarker::KeyboardMoved(QWindow* to) {
  if (to == nullptr || down_.empty()) return;
  // Only keys still down stay: one let go of elsewhere is pressed afresh next time. A key pressed elsewhere
  // and still held is not added, since a press already on its way here would read as its repeat.
  const std::vector<std::uint32_t> down = keysDown_();
  std::erase_if(
      down_, [&](const auto& key) { return std::find(down.begin(), down.end(), key.first) == down.end(); });
}

bool AutoRepeatMarker::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
    return false;
  }
  auto& key = static_cast<QKeyEvent&>(*event);
  const std::uint32_t scanCode = key.nativeScanCode();
  if (scanCode == 0 || key.isAutoRepeat()) return false;
  if (type == QEvent::KeyRelease) {
    down_.erase(scanCode);
    return false;
  }
  const std::uint64_t stamp = key.timestamp();
  const auto down = down_.find(scanCode);
  if (down == down_.end()) {
    // A press that triggers a shortcut comes only as the question whether the widget wants it.
    down_.emplace(scanCode, stamp);
    return false;
  }
  if (down->second == stamp) return false;
  if (type == QEvent::ShortcutOverride) {
    // Taken as the widget's own key, it matches no shortcut; the press follows as usual.
    key.accept();
    return true;
  }
  QKeyEvent repeat(type, key.key(), key.modifiers(), key.nativeScanCode(), key.nativeVirtualKey(),
                   key.nativeModifiers(), key.text(), true, key.count(), key.device());
  repeat.setTimestamp(key.timestamp());
  QCoreApplication::sendEvent(watched, &repeat);
  key.setAccepted(repeat.isAccepted());
  return true;
}

}  // namespace vellacorde
