#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QString;
class QWidget;

namespace vellacorde {

// Where the audience display stands: full screen on a projector, or a window beside the console, and back to
// where it last stood as one. Apart from what the display paints, so that either can change alone.
class AudiencePlacement {
 public:
  // The shape of a projector's picture, small enough to stand beside the console on a laptop's screen.
  static constexpr QSize WindowedSize{800, 450};

  // `window` is the display; `console` the main window it stands clear of.
  AudiencePlacement(QWidget& window, QWidget* console) : window_(window), console_(console) {}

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
  // Where it stands now as a window is where it shows again.
  void RememberWindowedPlace();

 private:
  bool OnConsoleScreen(const QScreen* screen) const;
  QRect WindowedPlaceOn(QScreen* screen) const;

  QWidget& window_;
  QWidget* console_;
  // Where it last stood as a window, and on which screen: a full-screen window has forgotten it.
  QRect windowed_;
  QPointer<QScreen> windowedScreen_;
};

// The connected screen the system names `name` (its output's name: "HDMI-1", say); none when no screen of
// that name is connected.
QScreen* ScreenNamed(const QString& name);

}  // namespace vellacorde
