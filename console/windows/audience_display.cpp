#include "console/windows/audience_display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vellacorde {

namespace {

const QColor Paper(255, 255, 255);
const QColor Ink(0, 0, 0);
// Each alliance's colour, dark enough to read from the back of a hall on white.
const std::array<QColor, 2> AllianceColour{QColor(190, 20, 30), QColor(20, 60, 190)};
const std::array<const char*, 2> AllianceTitle{"Alliance One", "Alliance Two"};
QFont BoldSans() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Bold);
  return font;
}

// The pixel size at which `text` fills `area` by its ink (digits then use the height the font keeps for
// accents and descenders), at most `largest`; 0 when there is no room or no ink.
double FittedSize(const QString& text, const QSizeF& area, double largest) {
  if (text.isEmpty() || area.width() <= 0 || area.height() <= 0) return 0;
  QFont font = BoldSans();
  font.setPixelSize(1000);
  const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
  if (ink.width() <= 0 || ink.height() <= 0) return 0;
  // A little under the exact fit: hinting at the smaller size may widen the ink by a pixel.
  const double scale = std::min(area.width() / ink.width(), area.height() / ink.height()) * 0.98;
  return std::min(largest, std::max(1.0, std::floor(1000 * scale)));
}

// Draws one line at `size` pixels; `align` places the ink left, centred or right, always centred upright.
QRectF DrawLine(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align, double size) {
  QFont font = BoldSans();
  font.setPixelSize(static_cast<int>(size));
  const QRectF fitted = QFontMetricsF(font).tightBoundingRect(text);
  double x = area.center().x() - fitted.center().x();
  if (align & Qt::AlignLeft) x = area.left() - fitted.left();
  if (align & Qt::AlignRight) x = area.right() - fitted.right();
  const QPointF origin(x, area.center().y() - fitted.center().y());
  p.setFont(font);
  p.drawText(origin, text);
  return fitted.translated(origin);
}

}  // namespace

void AudienceDisplay::DrawText(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align,
                               const QColor& colour, double largest) {
  const double one = FittedSize(text, area.size(), largest);
  if (one <= 0) return;
  p.setPen(colour);
  // A long name on one line would be too small to read: broken at the blank nearest its middle, each half
  // gets half the height and may come out larger.
  const qsizetype middle = text.size() / 2;
  qsizetype cut = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u' ' && (cut < 0 || std::abs(i - middle) < std::abs(cut - middle))) cut = i;
  }
  if (one < largest * 0.6 && cut > 0) {
    const QString first = text.left(cut);
    const QString second = text.mid(cut + 1);
    const QSizeF half(area.width(), area.height() / 2);
    const double two = std::min(FittedSize(first, half, largest), FittedSize(second, half, largest));
    if (two > one) {
      const QRectF top(area.topLeft(), half);
      drawn_.push_back({first, DrawLine(p, first, top, align, two)});
      drawn_.push_back({second, DrawLine(p, second, top.translated(0, half.height()), align, two)});
      return;
    }
  }
  drawn_.push_back({text, DrawLine(p, text, area, align, one)});
}

AudienceDisplay::AudienceDisplay(Match& match, QWidget* keyboardOwner)
    : QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      match_(match),
      keyboardOwner_(keyboardOwner),
      placement_(*this, keyboardOwner) {
  setObjectName("AudienceDisplay");
  setWindowTitle("Vellacorde Audience Display");
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The console ends with its main window, whatever the room is still looking at.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(AudiencePlacement::WindowedSize);
  match_.AddListener(*this);
}

AudienceDisplay::~AudienceDisplay() {
  match_.RemoveListener(*this);
}

bool AudienceDisplay::ShowFullScreenOn(QScreen* screen) {
  return placement_.ShowFullScreenOn(screen);
}

void AudienceDisplay::ShowWindowed() {
  placement_.ShowWindowed();
}

void AudienceDisplay::ToggleFullScreen() {
  placement_.ToggleFullScreen();
}

void AudienceDisplay::ShowAsBefore() {
  placement_.ShowAsBefore();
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

void AudienceDisplay::SetEventMatch(const std::optional<EventMatch>& match) {
  eventMatch_ = match;
  update();
}

void AudienceDisplay::SetLastResult(const std::optional<MatchResult>& result) {
  lastResult_ = result;
  update();
}

void AudienceDisplay::SetStandings(std::vector<Standing> standings) {
  standings_ = std::move(standings);
  update();
}

void AudienceDisplay::SetMode(Mode mode) {
  mode_ = mode;
  if (mode_ != Mode::Break) {
    breakTimer_.stop();
    breakEnded_ = nullptr;
  }
  update();
}

void AudienceDisplay::StartBreak(std::chrono::seconds length, std::function<void()> ended) {
  SetMode(Mode::Break);
  breakEnd_ = match_.Clock().Now() + length;
  breakEnded_ = std::move(ended);
  if (!breakTimer_.isActive()) {
    breakTimer_.setInterval(250);
    connect(&breakTimer_, &QTimer::timeout, this, &AudienceDisplay::StepBreak, Qt::UniqueConnection);
    breakTimer_.start();
  }
}

void AudienceDisplay::StepBreak() {
  if (mode_ != Mode::Break) return;
  update();
  if (match_.Clock().Now() < breakEnd_ || !breakEnded_) return;
  breakTimer_.stop();
  // Told once: the end's chime must not ring at every step after.
  std::exchange(breakEnded_, nullptr)();
}

QString AudienceDisplay::breakText() const {
  const auto left = std::chrono::ceil<std::chrono::seconds>(breakEnd_ - match_.Clock().Now()).count();
  if (left <= 0) return QStringLiteral("Break over");
  return QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

void AudienceDisplay::MatchStarting() {
  SetMode(Mode::Clock);
  // The start cue plays before the clock starts: the room sees the match is about to start.
  Show(QString::number(MatchLength), QStringLiteral("Get Ready"));
}

void AudienceDisplay::StartAbandoned(StopReason reason) {
  const QString text = QString::fromUtf8(CountdownAfterStop(reason));
  Show(text, text);
}

void AudienceDisplay::RobotHeld(Robot robot, bool held) {
  FlagOf(held_, robot) = held;
  update();
}

void AudienceDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  drawn_.clear();
  if (mode_ == Mode::Blank) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.fillRect(rect(), Paper);
  switch (mode_) {
    case Mode::Clock:
      PaintClock(p);
      break;
    case Mode::NextMatch:
      PaintNextMatch(p);
      break;
    case Mode::LastResult:
      PaintLastResult(p);
      break;
    case Mode::Standings:
      PaintStandings(p);
      break;
    case Mode::Blank:
      break;
    case Mode::Break:
      PaintBreak(p);
      break;
  }
}

void AudienceDisplay::PaintBreak(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  DrawText(p, QStringLiteral("Break"), QRectF(margin, margin, w - 2 * margin, h * 0.12), Qt::AlignHCenter,
           Ink);
  DrawText(p, breakText(), QRectF(margin, h * 0.22, w - 2 * margin, h * 0.6), Qt::AlignHCenter, Ink);
}

namespace {
QString MatchTitle(int number) {
  return QStringLiteral("Match %1").arg(number);
}
}  // namespace

void AudienceDisplay::PaintClock(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.03;
  // The names take a thin band at the top, the state a thin band at the bottom; the number the rest. An
  // event's teams take a second band under the names.
  const double band = h * 0.09;
  const QRectF names(margin, margin, w - 2 * margin, band);
  const double side = names.width() * 0.4;
  for (std::size_t a = 0; a < 2; ++a) {
    const QRectF area(a == 0 ? names.left() : names.right() - side, names.top(), side, band);
    DrawText(p, QString::fromUtf8(AllianceTitle[a]), area, a == 0 ? Qt::AlignLeft : Qt::AlignRight,
             AllianceColour[a]);
  }
  double top = names.bottom();
  if (eventMatch_) {
    const double teamsBand = h * 0.14;
    const QRectF teams(margin, names.bottom() + h * 0.01, w - 2 * margin, teamsBand);
    const double column = teams.width() * 0.45;
    for (std::size_t a = 0; a < 2; ++a) {
      const QStringList& list = eventMatch_->teams[a];
      const double line = teamsBand / 2;
      for (qsizetype i = 0; i < list.size(); ++i) {
        const QRectF area(a == 0 ? teams.left() : teams.right() - column, teams.top() + i * line, column,
                          line * 0.9);
        DrawText(p, list[i], area, a == 0 ? Qt::AlignLeft : Qt::AlignRight, AllianceColour[a]);
      }
    }
    DrawText(p, MatchTitle(eventMatch_->number),
             QRectF(w / 2 - teams.width() * 0.05, teams.top(), teams.width() * 0.1, teamsBand / 2),
             Qt::AlignHCenter, Ink);
    top = teams.bottom();
  }
  const bool stateSaysMore = state_ != countdown_;
  const QRectF stateArea(margin, h - margin - band, w - 2 * margin, band);
  if (stateSaysMore) DrawText(p, state_, stateArea.adjusted(w * 0.3, 0, -w * 0.3, 0), Qt::AlignHCenter, Ink);
  // A robot the operator holds at rest, in its alliance's corner, so the room knows why it stands still.
  for (std::size_t a = 0; a < 2; ++a) {
    const bool low = held_[2 * a];
    const bool high = held_[2 * a + 1];
    if (!low && !high) continue;
    const QString text = low && high ? QStringLiteral("LowBot, HighBot held")
                         : low       ? QStringLiteral("LowBot held")
                                     : QStringLiteral("HighBot held");
    const QRectF area(a == 0 ? stateArea.left() : stateArea.right() - side * 0.7, stateArea.top(), side * 0.7,
                      band);
    DrawText(p, text, area, a == 0 ? Qt::AlignLeft : Qt::AlignRight, AllianceColour[a]);
  }
  const double gap = h * 0.04;
  DrawText(p, countdown_, QRectF(margin, top + gap, w - 2 * margin, stateArea.top() - gap - top - gap),
           Qt::AlignHCenter, Ink);
}

void AudienceDisplay::PaintNextMatch(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  if (!eventMatch_) return;
  DrawText(p, QStringLiteral("Next: ") + MatchTitle(eventMatch_->number),
           QRectF(margin, margin, w - 2 * margin, h * 0.14), Qt::AlignHCenter, Ink);
  const double column = (w - 3 * margin) / 2;
  const double top = margin + h * 0.2;
  for (std::size_t a = 0; a < 2; ++a) {
    const double left = margin + a * (column + margin);
    DrawText(p, QString::fromUtf8(AllianceTitle[a]), QRectF(left, top, column, h * 0.08), Qt::AlignHCenter,
             AllianceColour[a]);
    const QStringList& list = eventMatch_->teams[a];
    const double line = h * 0.22;
    for (qsizetype i = 0; i < list.size(); ++i) {
      DrawText(p, list[i], QRectF(left, top + h * 0.12 + i * line, column, line * 0.85), Qt::AlignHCenter,
               AllianceColour[a], h * 0.09);
    }
  }
}

void AudienceDisplay::PaintLastResult(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  if (!lastResult_) {
    DrawText(p, QStringLiteral("No result yet"), QRectF(margin, h * 0.4, w - 2 * margin, h * 0.12),
             Qt::AlignHCenter, Ink);
    return;
  }
  const MatchResult& r = *lastResult_;
  DrawText(p, MatchTitle(r.match.number) + QStringLiteral(" result"),
           QRectF(margin, margin, w - 2 * margin, h * 0.12), Qt::AlignHCenter, Ink);
  const double column = (w - 3 * margin) / 2;
  for (std::size_t a = 0; a < 2; ++a) {
    const double left = margin + a * (column + margin);
    DrawText(p, QString::fromUtf8(AllianceTitle[a]), QRectF(left, h * 0.2, column, h * 0.07),
             Qt::AlignHCenter, AllianceColour[a]);
    DrawText(p, QString::number(r.score[a]), QRectF(left, h * 0.3, column, h * 0.3), Qt::AlignHCenter,
             AllianceColour[a]);
    const QStringList& list = r.match.teams[a];
    for (qsizetype i = 0; i < list.size(); ++i) {
      DrawText(p, list[i], QRectF(left, h * 0.64 + i * h * 0.1, column, h * 0.09), Qt::AlignHCenter,
               AllianceColour[a], h * 0.06);
    }
  }
  const int winner = r.score[0] > r.score[1] ? 0 : r.score[1] > r.score[0] ? 1 : -1;
  const QString verdict = winner < 0 ? QStringLiteral("A tie")
                                     : QString::fromUtf8(AllianceTitle[static_cast<std::size_t>(winner)]) +
                                           QStringLiteral(" wins");
  DrawText(p, verdict, QRectF(margin, h - margin - h * 0.08, w - 2 * margin, h * 0.08), Qt::AlignHCenter,
           winner < 0 ? Ink : AllianceColour[static_cast<std::size_t>(winner)]);
}

void AudienceDisplay::PaintStandings(QPainter& p) {
  const double w = width();
  const double h = height();
  const double margin = std::min(w, h) * 0.04;
  DrawText(p, QStringLiteral("Standings"), QRectF(margin, margin, w - 2 * margin, h * 0.1), Qt::AlignHCenter,
           Ink);
  const double top = margin + h * 0.13;
  const auto rows = static_cast<double>(standings_.size() + 1);
  const double row = std::min(h * 0.07, (h - margin - top) / rows);
  // Rank, team, then played, won, lost, tied and the points difference; the name takes what is left.
  const double inner = w - 2 * margin;
  const std::array<double, 7> share{0.07, 0.53, 0.08, 0.08, 0.08, 0.08, 0.08};
  const auto cells = [&](int index, const std::array<QString, 7>& texts, const QColor& colour) {
    double x = margin;
    for (std::size_t c = 0; c < texts.size(); ++c) {
      const double cw = inner * share[c];
      const QRectF cell(x + cw * 0.04, top + index * row + row * 0.12, cw * 0.92, row * 0.76);
      DrawText(p, texts[c], cell, c == 1 ? Qt::AlignLeft : Qt::AlignRight, colour, row * 0.5);
      x += cw;
    }
  };
  cells(0, {"#", "Team", "P", "W", "L", "T", "+/-"}, Ink);
  int index = 0;
  for (const Standing& s : standings_) {
    ++index;
    cells(index,
          {QString::number(index), s.team, QString::number(s.matches), QString::number(s.wins),
           QString::number(s.losses), QString::number(s.ties), QString::asprintf("%+d", s.difference())},
          Ink);
  }
}

void AudienceDisplay::TakeOwnersShortcuts() {
  if (!keyboardOwner_) return;
  QList<QAction*> owned = keyboardOwner_->actions();
  QList<QMenu*> menus;
  if (const auto* bar = keyboardOwner_->findChild<QMenuBar*>()) {
    for (QAction* a : bar->actions()) {
      if (a->menu()) menus.push_back(a->menu());
    }
  }
  while (!menus.isEmpty()) {
    for (QAction* a : menus.takeFirst()->actions()) {
      if (a->menu()) menus.push_back(a->menu());
      owned.push_back(a);
    }
  }
  // A shortcut counts in each window its action is added to: added here, F9 starts a match while this window
  // has the keyboard, as at the console. Each time, for the items another part of the console added since.
  for (QAction* a : owned) {
    if (!a->shortcuts().isEmpty() && !actions().contains(a)) addAction(a);
  }
}

bool AudienceDisplay::event(QEvent* event) {
  // The main window decides which keys are not shortcuts there (the keypad driver's Ctrl with a digit, say):
  // here the same.
  if (event->type() == QEvent::ShortcutOverride && keyboardOwner_) {
    QCoreApplication::sendEvent(keyboardOwner_, event);
    if (event->isAccepted()) return true;
  }
  return QWidget::event(event);
}

void AudienceDisplay::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) emit WindowChanged();
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    TakeOwnersShortcuts();
    // A window manager that hands out focus on its own: the keyboard goes straight back to the drivers'
    // window. A Wayland compositor may not let it go, and then the keys work here.
    if (keyboardOwner_ && keyboardOwner_->isVisible()) keyboardOwner_->activateWindow();
  }
  QWidget::changeEvent(event);
}

void AudienceDisplay::showEvent(QShowEvent* event) {
  TakeOwnersShortcuts();
  QWidget::showEvent(event);
  emit WindowChanged();
}

void AudienceDisplay::hideEvent(QHideEvent* event) {
  // Moved by the operator since it opened, perhaps to another screen: that is where it shows again.
  placement_.RememberWindowedPlace();
  QWidget::hideEvent(event);
  emit WindowChanged();
}

void AudienceDisplay::keyPressEvent(QKeyEvent* event) {
  // Not a shortcut: a driver's key, Space or Escape, which belong to the main window.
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
