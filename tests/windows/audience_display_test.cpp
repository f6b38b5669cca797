// The audience display on two screens of Qt's offscreen platform (the second a 1280 x 720 projector).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <utility>
#include <vector>

#include "console/windows/Unit2.h"
#include "console/windows/audience_display.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using testing::ConsoleHarness;

// The box of the tallest run of rows with dark pixels: the countdown's ink, since the other texts are thin
// bands above and below it.
QRect DigitsBox(const QImage& image) {
  QRect best;
  int runStart = -1;
  for (int y = 0; y <= image.height(); ++y) {
    bool dark = false;
    for (int x = 0; y < image.height() && x < image.width() && !dark; ++x)
      dark = qGray(image.pixel(x, y)) < 128;
    if (dark && runStart < 0) runStart = y;
    if (!dark && runStart >= 0) {
      if (y - runStart > best.height()) {
        int left = image.width();
        int right = -1;
        for (int r = runStart; r < y; ++r) {
          for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, r)) < 128) {
              left = std::min(left, x);
              right = std::max(right, x);
            }
          }
        }
        best = QRect(QPoint(left, runStart), QPoint(right, y - 1));
      }
      runStart = -1;
    }
  }
  return best;
}

struct Shown {
  Shown() {
    h.form->show();
    h.form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  }
  AudienceDisplay& display() { return h.form->audienceDisplay(); }
  ConsoleHarness h;
};

TEST(AudienceDisplay, CoversTheSecondScreenWithoutTakingTheKeyboard) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's platform gives two screens";
  EXPECT_EQ(ScreenNumbered(0), nullptr);
  EXPECT_EQ(ScreenNumbered(3), nullptr);
  Shown s;
  QScreen* projector = ScreenNumbered(2);
  ASSERT_NE(projector, nullptr);
  s.display().ShowFullScreenOn(projector);
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.display().isFullScreen());
  EXPECT_EQ(s.display().windowHandle()->screen(), projector);
  EXPECT_EQ(s.display().geometry(), projector->geometry());
  EXPECT_EQ(s.display().windowTitle(), "Vellacorde Audience Display");
  EXPECT_EQ(QApplication::activeWindow(), s.h.form.get()) << "the main window keeps the keyboard";

  EXPECT_TRUE(s.h.form->ShowAudienceAction->isChecked());
  EXPECT_TRUE(s.h.form->AudienceFullScreenAction->isChecked());

  // Escape closes menus and dialogs, and nothing else: the projector stays full screen, wherever it is
  // pressed.
  for (QWidget* at : {static_cast<QWidget*>(s.h.form.get()), static_cast<QWidget*>(&s.display())}) {
    QTest::keyClick(at, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.display().isFullScreen()) << at->objectName().toStdString();
    EXPECT_EQ(s.display().geometry(), projector->geometry());
  }

  // F11, at the console or on the display, toggles it between a window on the projector and full screen
  // there.
  for (QWidget* at : {static_cast<QWidget*>(s.h.form.get()), static_cast<QWidget*>(&s.display())}) {
    SCOPED_TRACE(at->objectName().toStdString());
    QTest::keyClick(at, Qt::Key_F11);
    EXPECT_FALSE(s.display().isFullScreen());
    EXPECT_TRUE(s.display().isVisible());
    EXPECT_FALSE(s.h.form->AudienceFullScreenAction->isChecked());
    const QRect windowed = s.display().geometry();
    EXPECT_TRUE(projector->geometry().contains(windowed) && windowed != projector->geometry())
        << windowed.x() << "," << windowed.y() << " " << windowed.width() << "x" << windowed.height();
    EXPECT_EQ(QApplication::activeWindow(), s.h.form.get());
    QTest::keyClick(at, Qt::Key_F11);
    EXPECT_TRUE(s.display().isFullScreen());
    EXPECT_EQ(s.display().windowHandle()->screen(), projector);
    EXPECT_EQ(s.display().geometry(), projector->geometry());
    EXPECT_TRUE(s.h.form->AudienceFullScreenAction->isChecked());
    EXPECT_EQ(QApplication::activeWindow(), s.h.form.get());
  }

  // Hidden full screen from the View menu, it comes back full screen on the projector.
  s.h.form->ShowAudienceAction->trigger();
  EXPECT_FALSE(s.display().isVisible());
  EXPECT_FALSE(s.h.form->ShowAudienceAction->isChecked());
  s.h.form->ShowAudienceAction->trigger();
  EXPECT_TRUE(s.display().isVisible());
  EXPECT_TRUE(s.display().isFullScreen());
  EXPECT_EQ(s.display().geometry(), projector->geometry());
}

// Where the window system hands the display the keyboard anyway (a Wayland compositor gives it to each window
// it maps, and the console cannot take it back), every key does there what it does at the console.
TEST(AudienceDisplay, WithTheKeyboardEveryKeyDoesWhatItDoesAtTheConsole) {
  Shown s;
  s.display().ShowWindowed();
  QCoreApplication::processEvents();
  AudienceDisplay* display = &s.display();
  // Given the keyboard again before each key: the display hands it back to the console whenever the platform
  // lets it, as the offscreen platform does.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QApplication::setActiveWindow(display);
    ASSERT_EQ(QApplication::activeWindow(), display);
    QTest::keyClick(display, key, modifiers);
  };
  s.h.Sent();
  press(Qt::Key_F9);
  ASSERT_TRUE(s.h.form->MatchRunning()) << "F9 starts the match";
  s.h.Tick();
  s.h.Sent();
  QApplication::setActiveWindow(display);
  QTest::keyPress(display, Qt::Key_R);
  s.h.Tick();
  EXPECT_EQ(s.h.Sent(), (std::vector<MessageValue>{46, 1})) << "a driver's key drives";
  QTest::keyClick(display, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(s.h.form->HoldItems[1]->isChecked()) << "Ctrl+2 holds Alliance One's HighBot";
  s.h.Tick();
  EXPECT_EQ(s.h.Sent(), (std::vector<MessageValue>{1, 1})) << "the held robot rests";
  QTest::keyRelease(display, Qt::Key_R);
  // The keypad driver's Ctrl with a digit is the driver's here as at the console, no hold.
  QTest::keyClick(display, Qt::Key_4, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_FALSE(s.h.form->HoldItems[3]->isChecked());
  press(Qt::Key_F8);
  EXPECT_FALSE(s.h.form->MatchRunning()) << "F8 stops the match";
  EXPECT_EQ(s.h.form->TimeLabel->text(), "Match Terminated");
  press(Qt::Key_F9);
  ASSERT_TRUE(s.h.form->MatchRunning());
  press(Qt::Key_Space);
  EXPECT_FALSE(s.h.form->MatchRunning()) << "Space is the emergency stop";
  EXPECT_EQ(s.h.form->TimeLabel->text(), "Emergency Stop");
  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(s.h.form->windowTitle().endsWith("(muted)")) << "Ctrl+M mutes";
  press(Qt::Key_Escape);
  EXPECT_TRUE(display->isVisible());
  press(Qt::Key_F3);
  EXPECT_TRUE(s.h.form->overrideDialog()->isVisible()) << "F3 opens the override dialog";
  s.h.form->overrideDialog()->hide();
  press(Qt::Key_F4);
  EXPECT_FALSE(s.h.form->isVisible()) << "F4 closes the console";
}

TEST(AudienceDisplay, OnTheConsolesOwnScreenItOpensAsAWindowBesideTheConsole) {
  Shown s;
  QScreen* own = ScreenNumbered(1);
  ASSERT_EQ(s.h.form->screen(), own);
  EXPECT_FALSE(s.display().ShowFullScreenOn(own));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.display().isVisible());
  EXPECT_FALSE(s.display().isFullScreen());
  const QRect shown = s.display().frameGeometry();
  EXPECT_FALSE(shown.intersects(s.h.form->frameGeometry()));
  EXPECT_TRUE(own->availableGeometry().contains(shown));
  EXPECT_EQ(QApplication::activeWindow(), s.h.form.get());

  // The console's error box finds a place clear of both.
  s.h.form->errors().Report(QStringLiteral("the tower is gone"));
  ASSERT_TRUE(s.h.form->errors().isShowing());
  const QRect box = s.h.form->errors().box()->frameGeometry();
  EXPECT_FALSE(box.intersects(shown));
  EXPECT_FALSE(box.intersects(s.h.form->frameGeometry()));
  EXPECT_TRUE(own->availableGeometry().contains(box));
}

TEST(AudienceDisplay, TheCountdownFillsMostOfTheWindowAtAnySize) {
  Shown s;
  s.h.form->StartMatch();
  for (const QSize size : {QSize(1280, 720), QSize(640, 480), QSize(400, 700)}) {
    SCOPED_TRACE(size.width());
    s.display().resize(size);
    const QImage image = s.display().grab().toImage();
    const QRect digits = DigitsBox(image);
    // As large as the window allows: most of its height, or all of its width in a narrow window.
    EXPECT_TRUE(digits.height() >= size.height() * 0.6 || digits.width() >= size.width() * 0.9)
        << "digits " << digits.width() << " x " << digits.height();
    EXPECT_LE(digits.height(), size.height() * 0.8) << "the names and the state keep their bands";
    EXPECT_NEAR(digits.center().x(), size.width() / 2, size.width() / 20);
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(Qt::white));
  }
}

TEST(AudienceDisplay, ShowsWhatTheTimeLabelShowsAndTheStateInWords) {
  Shown s;
  EXPECT_EQ(s.display().countdownText(), "120");
  EXPECT_EQ(s.display().stateText(), "Ready");
  s.h.form->StartMatch();
  EXPECT_EQ(s.display().stateText(), "Running");
  for (int i = 0; i < 25; ++i) {
    s.h.Tick(milliseconds(100));
    EXPECT_EQ(s.display().countdownText(), s.h.form->TimeLabel->text());
  }
  EXPECT_EQ(s.display().countdownText(), "118");
  s.h.Tick(milliseconds(120 * 1000));
  EXPECT_EQ(s.display().countdownText(), "Match Terminated");
  EXPECT_EQ(s.display().countdownText(), s.h.form->TimeLabel->text());
  EXPECT_EQ(s.display().stateText(), "Time Up") << "the room is told how it ended";
  EXPECT_EQ(s.display().mode(), AudienceDisplay::Mode::Ended);

  s.h.form->StartMatch();
  s.h.form->match().Stop(StopReason::Button);
  EXPECT_EQ(s.display().stateText(), "Match Terminated");

  s.h.form->StartMatch();
  s.h.form->match().Stop(StopReason::EmergencyStop);
  EXPECT_EQ(s.display().countdownText(), "Emergency Stop");
  EXPECT_EQ(s.display().stateText(), "Emergency Stop");
}

TEST(AudienceDisplay, KeysThatReachItDriveAndAClickHandsTheFocusBack) {
  Shown s;
  s.display().ShowFullScreenOn(ScreenNumbered(2));
  s.h.form->StartMatch();
  s.h.Sent();
  QTest::keyPress(&s.display(), Qt::Key_R);
  s.h.Tick();
  EXPECT_EQ(s.h.Sent(), (std::vector<MessageValue>{46, 1}));
  QTest::keyRelease(&s.display(), Qt::Key_R);
  s.h.Tick();
  EXPECT_EQ(s.h.Sent(), (std::vector<MessageValue>{1, 1}));

  s.h.form->Button2->setFocus();
  QApplication::setActiveWindow(nullptr);
  QTest::mouseClick(&s.display(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(QTest::qWaitForWindowActive(s.h.form.get()));
  EXPECT_TRUE(s.display().isFullScreen());
}

TEST(AudienceDisplay, TheViewMenuOpensItAndClosingItLeavesTheConsoleRunning) {
  Shown s;
  QStringList menus;
  for (QAction* a : s.h.form->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&View", "R&obots", "&Help"}));
  EXPECT_EQ(s.h.form->ShowAudienceAction->text(), "&Show Audience Display");
  EXPECT_EQ(s.h.form->AudienceFullScreenAction->shortcut(), QKeySequence(Qt::Key_F11));
  EXPECT_EQ(s.h.form->Exit1->shortcut(), QKeySequence(Qt::Key_F4));

  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  s.h.form->ShowAudienceAction->trigger();
  EXPECT_TRUE(s.display().isVisible());
  EXPECT_FALSE(s.display().isFullScreen());
  EXPECT_EQ(QApplication::activeWindow(), s.h.form.get());
  // On the console's own screen F11 leaves it a window.
  s.h.form->AudienceFullScreenAction->trigger();
  EXPECT_TRUE(s.display().isVisible());
  EXPECT_FALSE(s.display().isFullScreen());
  EXPECT_FALSE(s.h.form->AudienceFullScreenAction->isChecked());
  s.h.form->ShowAudienceAction->trigger();
  EXPECT_FALSE(s.display().isVisible());
  s.h.form->ShowAudienceAction->trigger();
  // Closed inside the application's loop, the display does not end it. The test leaves the loop by exit(),
  // which, unlike quit(), closes no windows on its way.
  bool running = false;
  QTimer::singleShot(0, &s.display(), [&] { s.display().close(); });
  QTimer::singleShot(300, qApp, [&] {
    running = true;
    QCoreApplication::exit(0);
  });
  QApplication::exec();
  EXPECT_TRUE(running);
  EXPECT_EQ(lastClosed.count(), 0);
  EXPECT_TRUE(s.h.form->isVisible());
  EXPECT_FALSE(s.h.form->ShowAudienceAction->isChecked()) << "closed at its own window, it shows as hidden";

  // With the display open, closing the main window ends the program: the application's own loop says so.
  s.h.form->ShowAudienceAction->trigger();
  bool ended = true;
  QTimer::singleShot(0, s.h.form.get(), [&] { s.h.form->close(); });
  QTimer::singleShot(5000, qApp, [&] {
    ended = false;
    QCoreApplication::exit(0);
  });
  QApplication::exec();
  EXPECT_TRUE(ended);
  EXPECT_EQ(lastClosed.count(), 1);
  EXPECT_FALSE(s.display().isVisible());
}

}  // namespace
}  // namespace vellacorde
