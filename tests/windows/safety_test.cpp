// What keeps a robot from being left in the wrong state by a stray key, a stuck key, a menu or a box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "console/windows/Unit2.h"
#include "console/windows/Unit3.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using Messages = std::vector<MessageValue>;

// The main window shown and holding the keyboard, as the operator finds it at start-up.
class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    h.form->show();
    h.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  }
  int Cues() const {
    return static_cast<int>(std::count(h.sound.calls.begin(), h.sound.calls.end(), "play 0"));
  }
  // A key event as the X server gives it: with the physical key's scan code, perhaps auto-repeated.
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, bool autoRepeat) {
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0, QString(), autoRepeat);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  }

  ConsoleHarness h;
};

TEST_F(Safety, TheListHasTheKeyboardAtStartUpAndSpaceThereOpensNothing) {
  EXPECT_EQ(QApplication::focusWidget(), h.form->ListBox1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(h.form->overrideDialog()->isVisible());
  EXPECT_EQ(h.Sent(), (Messages{1, 1})) << "outside a match Space stops every robot: one pair";
  h.link.SendCommand(7);
  h.Sent();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(h.Sent(), (Messages{1, 1, 1}))
      << "from a broken pair, the packet that completes it and a pair: a "
         "lone all-stop stops nobody";
  EXPECT_TRUE(h.link.PairComplete());
}

TEST_F(Safety, SpaceAfterAClickOnStartIsAnEmergencyStopNotARestart) {
  QTest::mouseClick(h.form->Button1, Qt::LeftButton);
  ASSERT_TRUE(h.form->MatchRunning());
  EXPECT_NE(QApplication::focusWidget(), h.form->Button1) << "a click leaves no keyboard on the button";
  h.Sent();
  h.sound.calls.clear();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(h.Sent(), (Messages{1, 1, 1, 1}));
  EXPECT_EQ(h.form->TimeLabel->text(), "Emergency Stop");
  EXPECT_EQ(Cues(), 0) << "no restart";
}

TEST_F(Safety, NoDrivingKeySpaceReturnOrEnterPressesAButton) {
  for (QPushButton* button : {h.form->Button1, h.form->Button2, h.form->Button3}) {
    SCOPED_TRACE(button->text().toStdString());
    button->setFocus(Qt::TabFocusReason);  // Tab still reaches every button
    ASSERT_TRUE(button->hasFocus());
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_R, Qt::Key_Q, Qt::Key_Space}) {
      QTest::keyClick(button, static_cast<Qt::Key>(key));
    }
    EXPECT_FALSE(h.form->MatchRunning());
    EXPECT_FALSE(h.form->overrideDialog()->isVisible());
    EXPECT_EQ(Cues(), 0);
  }
  // Space on a button during a match stops it like anywhere else on the window.
  h.form->StartMatch();
  h.form->Button1->setFocus(Qt::TabFocusReason);
  QTest::keyClick(h.form->Button1, Qt::Key_Space);
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(Cues(), 1);
}

TEST_F(Safety, AutoRepeatsAfterANumLockChangeDoNotRewriteWhatTheReleaseLetsGo) {
  constexpr quint32 pad6 = 0x55;
  Key(QEvent::KeyPress, Qt::Key_6, Qt::KeypadModifier, pad6, false);
  ASSERT_EQ(h.form->inputs()[InputSet::KeyTwo].drive, 3);
  // Num Lock goes off while the key is held: X keeps repeating it, now as the Right arrow.
  for (int i = 0; i < 3; ++i) {
    Key(QEvent::KeyRelease, Qt::Key_Right, Qt::KeypadModifier, pad6, true);
    Key(QEvent::KeyPress, Qt::Key_Right, Qt::KeypadModifier, pad6, true);
  }
  Key(QEvent::KeyRelease, Qt::Key_Right, Qt::KeypadModifier, pad6, false);
  h.SettleReleases();
  EXPECT_EQ(h.form->inputs()[InputSet::KeyTwo].drive, 0);
  EXPECT_TRUE(h.form->session().inputs().Keys().Down().none());
}

TEST_F(Safety, HeldKeysAreLetGoWhenAMenuOrAnotherControlTakesTheKeyboard) {
  auto& sets = h.form->inputs();
  for (QMenu* menu : {h.form->FileMenu, h.form->ViewMenu, h.form->HelpMenu}) {
    SCOPED_TRACE(menu->title().toStdString());
    QTest::keyPress(h.form->ListBox1, Qt::Key_R);
    ASSERT_EQ(sets[InputSet::KeyOne].drive, 1);
    QTimer::singleShot(0, menu, [&] {
      EXPECT_EQ(sets[InputSet::KeyOne].drive, 0) << "the release will reach the menu, not the window";
      menu->close();
    });
    menu->exec(h.form->mapToGlobal(QPoint(0, 0)));
    QTest::keyRelease(h.form->ListBox1, Qt::Key_R);
  }

  QTest::keyPress(h.form->ListBox1, Qt::Key_8, Qt::KeypadModifier);
  ASSERT_EQ(sets[InputSet::KeyTwo].drive, 1);
  h.form->Button3Click();  // the override dialog, whose edit box takes the keyboard
  QApplication::setActiveWindow(h.form->overrideDialog());
  h.form->overrideDialog()->Edit1->setFocus();
  EXPECT_EQ(sets[InputSet::KeyTwo].drive, 0);
}

TEST_F(Safety, TheAboutBoxLeavesTheKeyboardWithTheDriversDuringAMatch) {
  h.form->StartMatch();
  h.form->About1Click();
  QTest::qWait(50);
  EXPECT_TRUE(h.form->aboutBox()->isVisible());
  // The offscreen platform activates every window it shows; a desktop's leaves this one alone (the end-to-end
  // tests drive keys past it).
  EXPECT_TRUE(h.form->aboutBox()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(h.form->aboutBox()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

  h.form->aboutBox()->hide();
  h.form->StopMatch();
  h.form->About1Click();
  EXPECT_FALSE(h.form->aboutBox()->testAttribute(Qt::WA_ShowWithoutActivating)) << "outside a match as ever";
  EXPECT_FALSE(h.form->aboutBox()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

// Whether `window` is the active window, once the platform has had its say. (A dialog counts as active for
// QWindow whenever its parent is, so that is no test here.)
bool HasKeyboard(QWidget* window) {
  QDeadlineTimer deadline(5000);
  while (QApplication::activeWindow() != window && !deadline.hasExpired()) QTest::qWait(5);
  return QApplication::activeWindow() == window;
}

// The box stands beside the console without the keyboard; Return, Enter or Escape there close it, and
// nothing a driver presses does.
TEST_F(Safety, ReturnEnterOrEscapeCloseTheErrorBoxAndTheDriversKeysNeverDo) {
  struct CloseKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  h.form->StartMatch();
  h.Sent();
  for (const auto& [name, key, modifiers] : {CloseKey{"Return", Qt::Key_Return, Qt::NoModifier},
                                             CloseKey{"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                                             CloseKey{"Escape", Qt::Key_Escape, Qt::NoModifier}}) {
    SCOPED_TRACE(name);
    for (const bool boxHasKeyboard : {false, true}) {
      SCOPED_TRACE(boxHasKeyboard ? "the box has the keyboard" : "the console has the keyboard");
      h.form->errors().Report(QStringLiteral("I/O error 5 writing to the tower"));
      QMessageBox* box = h.form->errors().box();
      ASSERT_TRUE(box->isVisible());
      // The offscreen platform activates every window it shows; a desktop leaves the keyboard where it is.
      QWidget* keyboard = boxHasKeyboard ? static_cast<QWidget*>(box) : h.form.get();
      keyboard->activateWindow();
      ASSERT_TRUE(HasKeyboard(keyboard));
      QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : keyboard;

      for (const Qt::Key driver : {Qt::Key_R, Qt::Key_Q, Qt::Key_Space, Qt::Key_Insert}) {
        QTest::keyClick(at, driver);
      }
      QTest::keyClick(at, Qt::Key_8, Qt::KeypadModifier);
      ASSERT_TRUE(h.form->errors().isShowing()) << "a driver's key closed it";
      if (!boxHasKeyboard) {
        EXPECT_FALSE(h.form->MatchRunning()) << "Space at the console is the emergency stop, box or not";
        h.form->StartMatch();
        h.SettleReleases();
        h.Sent();
      }

      QTest::keyClick(at, key, modifiers);
      EXPECT_FALSE(h.form->errors().isShowing());
      ASSERT_TRUE(HasKeyboard(h.form.get())) << "the keyboard is back with the drivers";
      EXPECT_TRUE(h.form->MatchRunning()) << "closing the box is all the key did";
      QTest::keyPress(QApplication::focusWidget(), Qt::Key_R);
      h.Tick();
      EXPECT_EQ(h.Sent(), (Messages{46, 1}));
      QTest::keyRelease(QApplication::focusWidget(), Qt::Key_R);
      h.SettleReleases();
      h.Tick();
      h.Sent();
    }
  }
}

TEST_F(Safety, AHeldShortcutStartsOneMatch) {
  QWindow* window = h.form->windowHandle();
  ASSERT_NE(window, nullptr);
  // As the platform delivers a held key: one press, then repeated release and press pairs marked as repeats.
  QTest::simulateEvent(window, true, Qt::Key_F9, Qt::NoModifier, QString(), false);
  ASSERT_EQ(Cues(), 1);
  for (int i = 0; i < 5; ++i) {
    QTest::simulateEvent(window, false, Qt::Key_F9, Qt::NoModifier, QString(), true);
    QTest::simulateEvent(window, true, Qt::Key_F9, Qt::NoModifier, QString(), true);
  }
  QTest::simulateEvent(window, false, Qt::Key_F9, Qt::NoModifier, QString(), false);
  EXPECT_EQ(Cues(), 1);
}

// Records packets into the sound bank's own list, so that one sequence shows which came first.
class PacketsAmongSounds final : public MatchListener {
 public:
  explicit PacketsAmongSounds(std::vector<std::string>& calls) : calls_(calls) {}
  void PacketSent(const PacketReport& packet) override {
    calls_.push_back("packet " + std::to_string(packet.attempt.command));
  }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(Safety, TheRobotsStopBeforeTheHorn) {
  PacketsAmongSounds log(h.sound.calls);
  h.form->match().AddListener(log);
  for (const StopReason reason : {StopReason::Time, StopReason::Button, StopReason::OverrideOpener}) {
    SCOPED_TRACE(NameOf(reason));
    h.form->StartMatch();
    h.sound.calls.clear();
    h.form->StopMatch(reason);
    const std::vector<std::string> stops(4, "packet 0");
    ASSERT_GE(h.sound.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(h.sound.calls.begin(), h.sound.calls.begin() + 4), stops);
    EXPECT_EQ(std::vector<std::string>(h.sound.calls.begin() + 4, h.sound.calls.end()),
              (std::vector<std::string>{"stop " + std::to_string(h.form->match().State().MusicTrack),
                                        "play 1", "play 2"}));
  }
  // A tower that refuses the stops must not leave the match music playing.
  h.form->StartMatch();
  h.sound.calls.clear();
  h.PlanWrites({true});
  Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
  EXPECT_EQ(h.sound.calls.back(), "play 2");
  EXPECT_TRUE(h.form->match().OwesAllStops());
  h.form->match().RemoveListener(log);
}

TEST_F(Safety, ClosingWithStopsTheTowerDidNotTakeIsNoSuccess) {
  h.form->StartMatch();
  h.PlanWrites({true});
  h.form->close();
  EXPECT_TRUE(h.form->StopsUnwritten());
}

}  // namespace
}  // namespace vellacorde
