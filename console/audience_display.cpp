#include "console/audience_display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <array>
#include <cstdio>

namespace vellacorde {

namespace {

const QColor Paper(255, 255, 255);
const QColor Ink(0, 0, 0);
// The shape of a projector's picture, small enough to stand beside the console on a laptop's screen.
const QSize WindowedSize(800, 450);

QFont BoldSans() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Bold);
  return font;
}

// Draws `text` as large as fits `area`, measured by its ink rather than its line box, so that digits use
// the height the font keeps for accents and descenders; `align` places the ink left, centred or right.
void DrawFitted(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align) {
  if (text.isEmpty() || area.width() <= 0 || area.height() <= 0) return;
  QFont font = BoldSans();
  font.setPixelSize(1000);
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  if (ink.width() <= 0 || ink.height() <= 0) return;
  const double scale = std::min(area.width() / ink.width(), area.height() / ink.height());
  font.setPixelSize(std::max(1, static_cast<int>(1000 * scale)));
  const QRectF fitted = QFontMetricsF(font).tightBoundingRect(text);
  double x = area.center().x() - fitted.center().x();
  if (align & Qt::AlignLeft) x = area.left() - fitted.left();
  if (align & Qt::AlignRight) x = area.right() - fitted.right();
  p.setFont(font);
  p.drawText(QPointF(x, area.center().y() - fitted.center().y()), text);
}

}  // namespace

AudienceDisplay::AudienceDisplay(Match& match, QWidget* keyboardOwner)
    : QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      match_(match),
      keyboardOwner_(keyboardOwner) {
  setObjectName("AudienceDisplay");
  setWindowTitle("Vellacorde Audience Display");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The console ends with its main window, whatever the room is still looking at.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(WindowedSize);
  if (keyboardOwner_) {
    // The keyboard stays with the console, so that is where Escape must bring a full-screen display back.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), keyboardOwner_);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { ShowWindowed(); });
  }
  match_.AddListener(*this);
}

AudienceDisplay::~AudienceDisplay() {
  delete escape_.data();
  match_.RemoveListener(*this);
}

bool AudienceDisplay::ShowFullScreenOn(QScreen* screen) {
  if (screen && OnConsoleScreen(screen)) {
    if (isFullScreen() || !isVisible()) {
      setScreen(screen);
      ShowWindowed();
    }
    return false;
  }
  if (isVisible()) RememberWindowedPlace();
  if (screen) {
    setScreen(screen);
    // Without a window manager nothing acts on the full-screen request: the geometry says it too.
    setGeometry(screen->geometry());
  }
  // Not showFullScreen(): it activates the window, and the keyboard belongs to the drivers.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
  show();
  return true;
}

void AudienceDisplay::ShowWindowed() {
  if (isFullScreen()) {
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    // Without a window manager the window keeps the whole screen's geometry unless it is given its own.
    setGeometry(windowedScreen_ == screen() ? windowed_ : WindowedPlaceOn(screen()));
  } else if (!isVisible()) {
    // Hidden, it keeps the place it had on its screen; on a screen it has not stood on as a window (the first
    // time, say) it has none there, and would open over whatever is at the screen's corner.
    if (windowedScreen_ != screen()) setGeometry(WindowedPlaceOn(screen()));
  } else {
    return;
  }
  show();
  RememberWindowedPlace();
  // A window opened last stands on top: the console's boxes and dialogs must not go under it.
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other != this && other->isVisible() && qobject_cast<QDialog*>(other)) other->raise();
  }
}

void AudienceDisplay::RememberWindowedPlace() {
  if (isFullScreen()) return;
  windowed_ = geometry();
  windowedScreen_ = screen();
}

bool AudienceDisplay::OnConsoleScreen(const QScreen* screen) const {
  if (!keyboardOwner_ || !screen) return false;
  const QScreen* own = keyboardOwner_->screen();
  if (screen == own) return true;
  // Monitors of one desktop that show the same part of it (a mirrored projector) cover the console too.
  return own && own->virtualSiblings().contains(screen) &&
         screen->geometry().intersects(keyboardOwner_->frameGeometry());
}

// On the console's screen: in the largest of the free areas right of, below, left of or above the console,
// at most the usual size and keeping its shape. Elsewhere: centred on the screen.
QRect AudienceDisplay::WindowedPlaceOn(QScreen* screen) const {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return geometry();
  const QRect area = screen->availableGeometry();
  if (!OnConsoleScreen(screen)) {
    const QSize size = WindowedSize.boundedTo(area.size());
    return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
  }
  const QRect console = keyboardOwner_->frameGeometry();
  // This window's frame will be as thick as the console's, which the window manager has already drawn.
  const QRect inner = keyboardOwner_->geometry();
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
  return best.isEmpty() ? geometry() : best;
}

void AudienceDisplay::Show(const QString& countdown, const QString& state) {
  if (countdown == countdown_ && state == state_) return;
  countdown_ = countdown;
  state_ = state;
  update();
}

void AudienceDisplay::MatchStarted(std::chrono::steady_clock::time_point) {
  Show(QString::number(MatchLength), QStringLiteral("Running"));
}

void AudienceDisplay::MatchTicked(const TickReport& tick) {
  if (tick.secondsLeft) Show(QString::number(*tick.secondsLeft), QStringLiteral("Running"));
}

void AudienceDisplay::MatchStopped(StopReason reason) {
  const QString text = QString::fromUtf8(CountdownAfterStop(reason));
  Show(text, text);
}

void AudienceDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(rect(), Paper);
  p.setPen(Ink);
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.03;
  // The names take a thin band at the top, the state a thin band at the bottom; the number the rest.
  const double band = h * 0.09;
  const QRectF names(margin, margin, w - 2 * margin, band);
  DrawFitted(p, QStringLiteral("Alliance One"), QRectF(names.left(), names.top(), names.width() * 0.4, band),
             Qt::AlignLeft);
  DrawFitted(p, QStringLiteral("Alliance Two"),
             QRectF(names.right() - names.width() * 0.4, names.top(), names.width() * 0.4, band),
             Qt::AlignRight);
  const bool stateSaysMore = state_ != countdown_;
  const QRectF stateArea(margin, h - margin - band, w - 2 * margin, band);
  if (stateSaysMore) DrawFitted(p, state_, stateArea, Qt::AlignHCenter);
  const double gap = h * 0.04;
  DrawFitted(
      p, countdown_,
      QRectF(margin, names.bottom() + gap, w - 2 * margin, stateArea.top() - gap - names.bottom() - gap),
      Qt::AlignHCenter);
}

void AudienceDisplay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && escape_) escape_->setEnabled(isFullScreen());
  // A platform that activates every window it shows, or a window manager that hands out focus on its own:
  // the keyboard goes straight back to the drivers' window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyboardOwner_ &&
      keyboardOwner_->isVisible()) {
    keyboardOwner_->activateWindow();
  }
  QWidget::changeEvent(event);
}

void AudienceDisplay::hideEvent(QHideEvent* event) {
  // Moved by the operator since it opened, perhaps to another screen: that is where it shows again.
  RememberWindowedPlace();
  QWidget::hideEvent(event);
}

void AudienceDisplay::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11) && isFullScreen()) {
    ShowWindowed();
    event->accept();
    return;
  }
  // A window manager may hand the keyboard here anyway: the drivers' keys belong to the match.
  if (keyboardOwner_) {
    QCoreApplication::sendEvent(keyboardOwner_, event);
    keyboardOwner_->activateWindow();
  }
}

void AudienceDisplay::keyReleaseEvent(QKeyEvent* event) {
  if (keyboardOwner_) QCoreApplication::sendEvent(keyboardOwner_, event);
}

void AudienceDisplay::mousePressEvent(QMouseEvent* event) {
  if (keyboardOwner_) {
    keyboardOwner_->activateWindow();
  }
  QWidget::mousePressEvent(event);
}

QScreen* ScreenNumbered(int number) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (number < 1 || number > screens.size()) return nullptr;
  return screens[number - 1];
}

}  // namespace vellacorde
