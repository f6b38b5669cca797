#include "console/windows/audience_placement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace vellacorde {

namespace {

// A Wayland compositor places and sizes every window itself: a client may ask, not set.
bool CompositorPlacesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

bool AudiencePlacement::ShowFullScreenOn(QScreen* screen) {
  if (screen && OnConsoleScreen(screen)) {
    if (window_.isFullScreen() || !window_.isVisible()) {
      window_.setScreen(screen);
      ShowWindowed();
    }
    return false;
  }
  if (window_.isVisible()) RememberWindowedPlace();
  if (screen) {
    window_.setScreen(screen);
    // Without a window manager nothing acts on the full-screen request: the geometry says it too.
    window_.setGeometry(screen->geometry());
  }
  // Not showFullScreen(): it activates the window, and the keyboard belongs to the drivers.
  window_.setWindowState((window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                         Qt::WindowFullScreen);
  window_.show();
  return true;
}

void AudiencePlacement::ShowWindowed() {
  if (window_.isFullScreen()) {
    window_.setWindowState(window_.windowState() & ~Qt::WindowFullScreen);
    // Without a window manager the window keeps the whole screen's geometry unless it is given its own. A
    // Wayland compositor sizes it itself, and a size set now would be drawn while the full-screen size still
    // stands, which the protocol punishes by cutting the console off.
    if (!CompositorPlacesWindows()) {
      window_.setGeometry(windowedScreen_ == window_.screen() ? windowed_
                                                              : WindowedPlaceOn(window_.screen()));
    }
  } else if (!window_.isVisible()) {
    // Hidden, it keeps the place it had on its screen; on a screen it has not stood on as a window (the first
    // time, say) it has none there, and would open over whatever is at the screen's corner.
    if (windowedScreen_ != window_.screen()) window_.setGeometry(WindowedPlaceOn(window_.screen()));
  } else {
    return;
  }
  window_.show();
  RememberWindowedPlace();
  // A window opened last stands on top: the console's boxes and dialogs must not go under it.
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other != &window_ && other->isVisible() && qobject_cast<QDialog*>(other)) other->raise();
  }
}

void AudiencePlacement::ToggleFullScreen() {
  if (window_.isVisible() && window_.isFullScreen()) {
    ShowWindowed();
  } else {
    ShowFullScreenOn(window_.screen());
  }
}

void AudiencePlacement::ShowAsBefore() {
  if (window_.isVisible()) return;
  if (window_.isFullScreen()) {
    ShowFullScreenOn(window_.screen());
  } else {
    ShowWindowed();
  }
}

void AudiencePlacement::RememberWindowedPlace() {
  if (window_.isFullScreen()) return;
  windowed_ = window_.geometry();
  windowedScreen_ = window_.screen();
}

bool AudiencePlacement::OnConsoleScreen(const QScreen* screen) const {
  if (!console_ || !screen) return false;
  const QScreen* own = console_->screen();
  if (screen == own) return true;
  // Monitors of one desktop that show the same part of it (a mirrored projector) cover the console too.
  return own && own->virtualSiblings().contains(screen) &&
         screen->geometry().intersects(console_->frameGeometry());
}

// On the console's screen: in the largest of the free areas right of, below, left of or above the console,
// at most the usual size and keeping its shape. Elsewhere: centred on the screen.
QRect AudiencePlacement::WindowedPlaceOn(QScreen* screen) const {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return window_.geometry();
  const QRect area = screen->availableGeometry();
  if (!OnConsoleScreen(screen)) {
    const QSize size = WindowedSize.boundedTo(area.size());
    return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
  }
  const QRect console = console_->frameGeometry();
  // This window's frame will be as thick as the console's, which the window manager has already drawn.
  const QRect inner = console_->geometry();
  const QMargins frame(inner.left() - console.left(), inner.top() - console.top(),
                       console.right() - inner.right(), console.bottom() - inner.bottom());
  constexpr int kGap = 8;
  const std::array<QRect, 4> free{
      QRect(QPoint(console.right() + 1 + kGap, area.top()), area.bottomRight()),
      QRect(QPoint(area.left(), console.bottom() + 1 + kGap), area.bottomRight()),
      QRect(area.topLeft(), QPoint(console.left() - 1 - kGap, area.bottom())),
      QRect(area.topLeft(), QPoint(area.right(), console.top() - 1 - kGap)),
  };
  QRect best;
  for (const QRect& region : free) {
    const QRect room = region.marginsRemoved(frame);
    if (room.width() <= 0 || room.height() <= 0) continue;
    const QSize size = WindowedSize.scaled(WindowedSize.boundedTo(room.size()), Qt::KeepAspectRatio);
    if (size.width() * size.height() <= best.width() * best.height()) continue;
    // As near the console as the room allows: against its side, level with its top or its left edge.
    const bool besideIt = region.top() == area.top() && region.bottom() == area.bottom();
    const int x = besideIt ? (region.left() > console.left() ? room.left() : room.right() + 1 - size.width())
                           : std::clamp(inner.left(), room.left(), room.right() + 1 - size.width());
    const int y = besideIt ? std::clamp(inner.top(), room.top(), room.bottom() + 1 - size.height())
                           : (region.top() > console.top() ? room.top() : room.bottom() + 1 - size.height());
    best = QRect(QPoint(x, y), size);
  }
  return best.isEmpty() ? window_.geometry() : best;
}

QScreen* ScreenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == name) return screen;
  }
  return nullptr;
}

}  // namespace vellacorde
