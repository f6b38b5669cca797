#pragma once

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "console/event/standings.h"
#include "console/match/match.h"
#include "console/record/record_format.h"
#include "console/windows/audience_placement.h"

class QScreen;

namespace vellacorde {

// The match clock for the room: a window for a projector or a second monitor with the countdown as large as
// the window allows, the match state in words and the two alliances. It refuses the keyboard where the window
// system lets a window refuse it, and hands an activation or a click back to the main window. Where it has
// the keyboard all the same (a Wayland compositor gives it to every window it maps), every key does what it
// does at the main window: the menus' shortcuts fire here too, and the other keys go on to the main window.
class AudienceDisplay : public QWidget, public MatchListener {
  Q_OBJECT
 public:
  // What the room sees. A match that starts brings the clock back, whatever was shown before.
  enum class Mode { Clock, NextMatch, LastResult, Standings, Blank, Break };
  // A text as last painted, with its ink's box: every one lies within the window at every size.
  struct DrawnText {
    QString text;
    QRectF ink;
  };

  // `keyboardOwner` is the window that drives the match; the display sends its keys and the focus there.
  AudienceDisplay(Match& match, QWidget* keyboardOwner);
  ~AudienceDisplay() override;

  // Full screen on `screen`, unless that is the screen the console is on: there it opens as a window beside
  // the console, which stays in sight and usable. Returns whether it went full screen.
  bool ShowFullScreenOn(QScreen* screen);
  // Shown as a normal window where it last was as one on its screen, else beside the console on the console's
  // screen or centred on another; never activated.
  void ShowWindowed();
  // Full screen on the screen it is on, or back to a window where it last stood as one; shown either way. On
  // the console's own screen it stays a window.
  void ToggleFullScreen();
  // Shown again as it was when it was hidden: full screen on its screen, or a window where it stood.
  void ShowAsBefore();

  QString countdownText() const { return countdown_; }
  QString stateText() const { return state_; }

  // The event's current match: its teams go under the alliances' names, and the next match shows them.
  void SetEventMatch(const std::optional<EventMatch>& match);
  void SetLastResult(const std::optional<MatchResult>& result);
  void SetStandings(std::vector<Standing> standings);
  void SetMode(Mode mode);
  Mode mode() const { return mode_; }
  // A break of `length` on the match's clock, counted down on the display; `ended` is told once when it is
  // over (the console plays the break's end then). Another mode, or a match starting, ends it unheard.
  void StartBreak(std::chrono::seconds length, std::function<void()> ended);
  // What the break's timer does: the countdown redrawn, the end told when it is due.
  void StepBreak();
  QString breakText() const;
  const std::vector<DrawnText>& drawnTexts() const { return drawn_; }

  void MatchStarting() override;
  // A robot held at rest shows as "held" under its alliance.
  void RobotHeld(Robot robot, bool held) override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchTicked(const TickReport& tick) override;
  void MatchStopped(StopReason reason) override;
  void StartAbandoned(StopReason reason) override;

 signals:
  // Shown, hidden, or in or out of full screen.
  void WindowChanged();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Show(const QString& countdown, const QString& state);
  void PaintClock(QPainter& p);
  void PaintNextMatch(QPainter& p);
  void PaintLastResult(QPainter& p);
  void PaintStandings(QPainter& p);
  void PaintBreak(QPainter& p);
  // Draws `text` as large as fits `area`, at most `largest` pixels high, on two lines when one would be
  // much smaller; keeps its ink box.
  void DrawText(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align,
                const QColor& colour, double largest = 1e9);
  // The owner's shortcuts, those of its menus and its own, are this window's too, as they become active here.
  void TakeOwnersShortcuts();

  Match& match_;
  QWidget* keyboardOwner_;
  AudiencePlacement placement_;
  QString countdown_ = QStringLiteral("120");
  QString state_ = QStringLiteral("Ready");
  Mode mode_ = Mode::Clock;
  std::optional<EventMatch> eventMatch_;
  RobotFlags held_{};
  std::optional<MatchResult> lastResult_;
  std::vector<Standing> standings_;
  std::vector<DrawnText> drawn_;
  std::chrono::steady_clock::time_point breakEnd_{};
  std::function<void()> breakEnded_;
  QTimer breakTimer_;
};

// The screen numbered `number` from 1 in the order the system lists them; none when there is no such screen.
QScreen* ScreenNumbered(int number);

}  // namespace vellacorde
