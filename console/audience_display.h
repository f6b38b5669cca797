#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>

#include "console/match.h"

class QScreen;
class QShortcut;

namespace vellacorde {

// The match clock for the room: a window for a projector or a second monitor with the countdown as large as
// the window allows, the match state in words and the two alliances. It never takes the keyboard from the
// drivers: keys that reach it anyway go on to the main window, and a click on it hands the focus back there.
class AudienceDisplay : public QWidget, public MatchListener {
  Q_OBJECT
 public:
  // `keyboardOwner` is the window that drives the match; the display sends its keys and the focus there.
  AudienceDisplay(Match& match, QWidget* keyboardOwner);
  ~AudienceDisplay() override;

  // Full screen on `screen`, unless that is the screen the console is on: there it opens as a window beside
  // the console, which stays in sight and usable. Returns whether it went full screen.
  bool ShowFullScreenOn(QScreen* screen);
  // Shown as a normal window where it last was as one on its screen, else beside the console on the console's
  // screen or centred on another; never activated.
  void ShowWindowed();

  QString countdownText() const { return countdown_; }
  QString stateText() const { return state_; }

  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchTicked(const TickReport& tick) override;
  void MatchStopped(StopReason reason) override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Show(const QString& countdown, const QString& state);
  bool OnConsoleScreen(const QScreen* screen) const;
  QRect WindowedPlaceOn(QScreen* screen) const;
  void RememberWindowedPlace();

  Match& match_;
  QWidget* keyboardOwner_;
  // Where it last stood as a window, and on which screen: a full-screen window has forgotten it.
  QRect windowed_;
  QPointer<QScreen> windowedScreen_;
  // Escape on the console, owned by the console and live only while this display is full screen.
  QPointer<QShortcut> escape_;
  QString countdown_ = QStringLiteral("120");
  QString state_ = QStringLiteral("Ready");
};

// The screen numbered `number` from 1 in the order the system lists them; none when there is no such screen.
QScreen* ScreenNumbered(int number);

}  // namespace vellacorde
