#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "console/event/event_store.h"
#include "console/event/standings.h"
#include "console/match/match.h"
#include "console/session/session.h"
#include "console/windows/audience_director.h"
#include "console/windows/audience_placement.h"

class QScreen;

namespace vellacorde {

// The room's screen: a window for a projector or a second monitor that paints what the director says the day
// needs (the next match, the clock, how a match ended, the result and the standings, a break, a message),
// legible from 640 x 480 to 3840 x 2160. It refuses the keyboard where the window
// system lets a window refuse it, and hands an activation or a click back to the main window. Where it has
// the keyboard all the same (a Wayland compositor gives it to every window it maps), every key does what it
// does at the main window: the menus' shortcuts fire here too, and the other keys go on to the main window.
class AudienceDisplay : public QWidget {
  Q_OBJECT
 public:
  // What the room sees; the director decides, following the day, and the operator may pick one by hand.
  using Mode = AudienceDirector::View;
  // A text as last painted, with its ink's box and its size: every one lies within the window at every size,
  // and none is smaller than TextFloor.
  struct DrawnText {
    QString text;
    QRectF ink;
    double pixelSize = 0;
  };

  // `keyboardOwner` is the window that drives the match; the display sends its keys and the focus there.
  AudienceDisplay(Session& session, QWidget* keyboardOwner);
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

  QString countdownText() const { return director_.countdownText(); }
  QString stateText() const { return director_.stateText(); }

  // What the event knows, for the director: its current match, its list, its last result and its
  // standings (computed once per result by whoever keeps them).
  void SetEventMatch(const std::optional<EventMatch>& match);
  void SetMatchList(const std::vector<ScheduledMatch>& schedule);
  void SetLastResult(const std::optional<MatchResult>& result);
  void SetStandings(std::vector<Standing> standings);
  // The operator's pick; it holds until the next step of the day.
  void SetMode(Mode mode);
  Mode mode() const { return director_.view(); }
  // A break of `length` on the match's clock, counted down on the display over the next match; `ended` is
  // told once when it is over (the console plays the break's end then) and the next match shows. Another
  // mode, or a match starting, ends it unheard.
  void StartBreak(std::chrono::seconds length, std::function<void()> ended);
  // A line the operator typed, on the screen between matches.
  void ShowMessage(const QString& text);
  // What the display's timer does: the director's timed steps (a break's countdown and end, a result's
  // time, the standings' pages).
  void StepBreak();
  QString breakText() const { return director_.breakText(); }
  const std::vector<DrawnText>& drawnTexts() const { return drawn_; }
  const AudienceDirector& director() const { return director_; }
  AudienceDirector& director() { return director_; }

  // The smallest text the display paints at a window `height` pixels high: a name too long for its place is
  // wrapped, then shrunk down to this, then cut short with an ellipsis.
  static double TextFloor(double height);

 signals:
  // Shown, hidden, or in or out of full screen.
  void WindowChanged();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // A text laid out for a place: its lines (wrapped at blanks, the last cut short when even the floor does
  // not fit), their size and each line's ink at that size, from its origin.
  struct Layout {
    QStringList lines;
    double size = 0;
    std::vector<QRectF> inks;
  };
  // The clock's frame, also for "Get Ready" and how a match ended: the match and its teams above, `headline`
  // as large as the rest allows, `state` in the band below.
  void PaintClock(QPainter& p, const QString& headline, const QString& state);
  void PaintNextMatch(QPainter& p);
  void PaintLastResult(QPainter& p);
  void PaintStandings(QPainter& p);
  void PaintBreak(QPainter& p);
  void PaintMessage(QPainter& p);
  // The two alliances' teams of `match` in two columns within `area`, each team with its rank under it when
  // `ranks` and the team has one.
  void PaintTeams(QPainter& p, const EventMatch& match, const QRectF& area, double largest, bool ranks);
  // Draws `text` as large as fits `area`, at most `largest` pixels high, on up to `maxLines` lines broken at
  // blanks; never below TextFloor, cut short with an ellipsis where even that does not fit. Keeps its ink.
  // `smallest`, when above the floor, keeps the texts of a table alike: cut short rather than shrunk below
  // it.
  void DrawText(QPainter& p, const QString& text, const QRectF& area, Qt::Alignment align,
                const QColor& colour, double largest = 1e9, int maxLines = 2, double smallest = 0);
  const Layout& LayOut(const QString& text, const QSizeF& area, double largest, int maxLines,
                       double smallest);
  // The ink of `text` at 1000 pixels, kept: a name is measured once, not at every repaint.
  QRectF InkAtThousand(const QString& text);
  double FittedSize(const QString& text, const QSizeF& area, double largest);
  // `line` painted in `font` and `colour` on a picture just large enough, with where its origin lies there.
  struct Picture {
    QImage image;
    QPointF origin;
  };
  const Picture& PictureOf(const QString& line, const QFont& font, const QColor& colour);
  // Draws `line` with its origin at `origin`, from its kept picture.
  void Stamp(QPainter& p, const QString& line, const QFont& font, const QColor& colour, QPointF origin);
  // The director's timer follows what it has to time.
  void Follow();
  // The owner's shortcuts, those of its menus and its own, are this window's too, as they become active here.
  void TakeOwnersShortcuts();

  Session& session_;
  QWidget* keyboardOwner_;
  AudiencePlacement placement_;
  AudienceDirector director_;
  std::vector<DrawnText> drawn_;
  QHash<QString, Layout> layouts_;
  // Each line as painted, kept as a picture: large glyphs are drawn as outlines, which at a projector's size
  // took longer than a frame for a few names. Bounded by the pixels they hold.
  QHash<QString, Picture> pictures_;
  qint64 picturePixels_ = 0;
  QHash<QString, QRectF> inks_;
  QTimer stepTimer_;
};

// The screen numbered `number` from 1 in the order the system lists them; none when there is no such screen.
QScreen* ScreenNumbered(int number);

}  // namespace vellacorde
