#include "console/audience_display.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <cstdio>

namespace vellacorde {

namespace {

const QColor Paper(255, 255, 255);
const QColor Ink(0, 0, 0);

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
  resize(800, 450);
  match_.AddListener(*this);
}

AudienceDisplay::~AudienceDisplay() {
  match_.RemoveListener(*this);
}

void AudienceDisplay::ShowFullScreenOn(QScreen* screen) {
  if (screen) {
    setScreen(screen);
    // Without a window manager nothing acts on the full-screen request: the geometry says it too.
    setGeometry(screen->geometry());
  }
  // Not showFullScreen(): it activates the window, and the keyboard belongs to the drivers.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
  show();
}

void AudienceDisplay::ShowWindowed() {
  if (isFullScreen()) {
    showNormal();
  } else if (!isVisible()) {
    show();
  }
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
  // A platform that activates every window it shows, or a window manager that hands out focus on its own:
  // the keyboard goes straight back to the drivers' window.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && keyboardOwner_ &&
      keyboardOwner_->isVisible()) {
    keyboardOwner_->activateWindow();
  }
  QWidget::changeEvent(event);
}

void AudienceDisplay::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11) && isFullScreen()) {
    showNormal();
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
