#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <optional>

#include "console/windows/audience_display.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using testing::TempDir;
using Messages = std::vector<MessageValue>;

void ShowActive(TForm1& form) {
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
}

TEST(RobotHolds, CtrlTwoHoldsKeyOnesRobotWhileRIsHeldAndTheDriverDrivesOnAfter) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  ShowActive(f);
  f.StartMatch();
  h.Sent();
  QTest::keyPress(f.ListBox1, Qt::Key_R);
  h.Tick();
  ASSERT_EQ(h.Sent(), (Messages{46, 1}));

  QTest::keyPress(f.ListBox1, Qt::Key_Control);
  QTest::keyClick(f.ListBox1, Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(f.HoldItems[1]->isChecked());
  EXPECT_TRUE(f.match().Held(Robot::AllianceOneHighBot));
  EXPECT_EQ(f.inputs()[InputSet::KeyOne].drive, 1) << "R is still held";
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{1, 1}));
  EXPECT_EQ(f.ListBox1->item(2)->text(), "Key One: effector off  drive held");
  EXPECT_EQ(f.ListBox1->item(0)->text(), "Pad One: effector off stop ") << "the other robots are not held";

  QTest::keyClick(f.ListBox1, Qt::Key_2, Qt::ControlModifier);
  QTest::keyRelease(f.ListBox1, Qt::Key_Control);
  EXPECT_FALSE(f.HoldItems[1]->isChecked());
  h.Tick();
  EXPECT_TRUE(h.Sent().empty()) << "let go with R still down, the robot does not lurch away";
  EXPECT_EQ(f.ListBox1->item(2)->text(), "Key One: effector off  drive waits");
  h.Tick(seconds(2));
  EXPECT_TRUE(h.Sent().empty()) << "it waits for as long as R is held";
  // Let go and pressed again within one tick: the fresh press drives.
  QTest::keyRelease(f.ListBox1, Qt::Key_R);
  h.SettleReleases();
  QTest::keyPress(f.ListBox1, Qt::Key_R);
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{46, 1})) << "a fresh press drives";
  EXPECT_EQ(f.ListBox1->item(2)->text(), "Key One: effector off  drive ");

  // Ctrl with a driver's key still drives: the pad's 2 is KeyTwo's reverse, not a hold.
  QTest::keyPress(f.ListBox1, Qt::Key_2, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(f.inputs()[InputSet::KeyTwo].drive, 2);
  EXPECT_FALSE(f.match().Held(Robot::AllianceOneHighBot));
  QTest::keyPress(f.ListBox1, Qt::Key_F, Qt::ControlModifier);
  QTest::keyRelease(f.ListBox1, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(f.inputs()[InputSet::KeyOne].drive, 2);
}

TEST(RobotHolds, TheMenuItemsFollowTheMatchAndTheEndOfAMatchLetsGo) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  for (std::size_t i = 0; i < Robots.size(); ++i) {
    EXPECT_EQ(f.HoldItems[i]->shortcut(),
              QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i))));
    EXPECT_TRUE(f.RobotsMenu->actions().contains(f.HoldItems[i]));
  }
  const auto shownOnTheRoom = [&](const QString& text) {
    f.audienceDisplay().resize(800, 600);
    f.audienceDisplay().grab();
    const auto& drawn = f.audienceDisplay().drawnTexts();
    return std::any_of(drawn.begin(), drawn.end(), [&](const auto& d) { return d.text == text; });
  };
  f.HoldItems[3]->trigger();  // between matches: lasts into the next
  f.StartMatch();
  EXPECT_TRUE(f.match().Held(Robot::AllianceTwoHighBot));
  EXPECT_EQ(f.ListBox1->item(3)->text(), "Key Two: effector off stop held");
  EXPECT_TRUE(shownOnTheRoom("HighBot held")) << "the audience display says so under Alliance Two";
  f.StopMatch(StopReason::Button);
  EXPECT_FALSE(f.HoldItems[3]->isChecked());
  EXPECT_EQ(f.ListBox1->item(3)->text(), "Key Two: effector off stop ");
  EXPECT_FALSE(shownOnTheRoom("HighBot held"));
}

// A robot let go of rests until its driver asks for something new, whether its driver is at the keyboard or
// on a stick: what the driver held through the hold must not lurch it away at the release.
TEST(RobotHolds, ARobotLetGoOfWaitsForItsDriversNextMove) {
  struct Case {
    const char* name;
    Robot robot;
    InputSet set;
    std::size_t line;
    MessageValue moved;  // Alliance One's message once the driver adds the effector
  };
  for (const Case& c : {Case{"keyboard", Robot::AllianceOneHighBot, InputSet::KeyOne, 2, 61},
                        Case{"stick", Robot::AllianceOneLowBot, InputSet::PadOne, 0, 5}}) {
    SCOPED_TRACE(c.name);
    ConsoleHarness h;
    TForm1& f = *h.form;
    f.StartMatch();
    f.inputs()[c.set] = SetControl{.drive = 1};
    h.Tick();
    h.Sent();
    f.HoldRobot(c.robot, true);
    h.Tick();
    EXPECT_EQ(h.Sent(), (Messages{1, 1}));
    f.HoldRobot(c.robot, false);
    for (int i = 0; i < 10; ++i) h.Tick();
    EXPECT_TRUE(h.Sent().empty()) << "still asked to drive as before the release: no lurch";
    EXPECT_TRUE(f.match().WaitsForDriver(c.robot));
    EXPECT_TRUE(f.ListBox1->item(static_cast<int>(c.line))->text().endsWith("waits"));
    // The driver asks for something new: the effector as well.
    f.inputs()[c.set] = SetControl{.drive = 1, .effector = 1};
    h.Tick();
    EXPECT_EQ(h.Sent(), (Messages{c.moved, 1}));
    EXPECT_FALSE(f.match().WaitsForDriver(c.robot));
    EXPECT_FALSE(f.ListBox1->item(static_cast<int>(c.line))->text().endsWith("waits"));
  }
}

// Qt reads Ctrl with the pad's 1 as Ctrl+1, which holds a robot: with Num Lock on every pad key is the
// pad driver's, Ctrl or not, and the main row's digits still hold.
TEST(RobotHolds, CtrlWithAnyPadKeyHoldsNothing) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  ShowActive(f);
  f.StartMatch();
  for (int digit = 0; digit <= 9; ++digit) {
    SCOPED_TRACE(digit);
    QTest::keyClick(f.ListBox1, static_cast<Qt::Key>(Qt::Key_0 + digit),
                    Qt::ControlModifier | Qt::KeypadModifier);
    for (const Robot robot : Robots) EXPECT_FALSE(f.match().Held(robot));
  }
  QTest::keyClick(f.ListBox1, Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(f.match().Held(Robot::AllianceOneLowBot)) << "the main row's 1 holds";
}

// A console whose tower has gone silent, or whose pads remember a joystick, or with a robot held: what
// "Start Game" asks.
struct StartCheckCase {
  const char* name;
  bool silentTower;
  const char* padMemory;  // the settings file's text; none: no file at all
  bool startCheck;
  bool asked;
  std::optional<Robot> held = std::nullopt;
  const char* says = nullptr;
};

TEST(StartCheck, AsksOnlyWhenTheTowerIsSilentOrARememberedJoystickIsMissing) {
  const std::vector<StartCheckCase> cases = {
      {"all well", false, nullptr, true, false},
      {"no echo", true, nullptr, true, true},
      {"remembered pad missing", false, "[joysticks]\nplace2=usb-0000:00:14.0-2\n", true, true},
      {"never-seen pads", false, "[joysticks]\nplace1=\nplace2=\n", true, false},
      {"keyboard only", false, nullptr, true, false},
      {"--no-start-check", true, "[joysticks]\nplace1=usb-0000:00:14.0-1\n", false, false},
      {"a hold from the last match", false, nullptr, true, true, Robot::AllianceOneHighBot,
       "Start with Alliance One's HighBot held?"},
      {"--no-start-check with a hold", false, nullptr, false, false, Robot::AllianceTwoLowBot},
  };
  for (const StartCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto settings = dir.path() / "pads.ini";
    if (c.padMemory) std::ofstream(settings) << c.padMemory;
    ConsoleHarness h(ConsoleHarness::Options{.hearTower = true, .padMemory = PadMemory::AtFile(settings)});
    TForm1& f = *h.form;
    f.SetStartCheck(c.startCheck);
    if (c.silentTower) {
      // Two writes whose echo never comes.
      f.EmergencyStop();
      h.clock.Advance(seconds(4));
      f.tower()->Poll();
      f.EmergencyStop();
      h.clock.Advance(milliseconds(200));
      f.tower()->Poll();
      ASSERT_EQ(f.tower()->Health(), TowerHealth::NoEcho);
    }
    if (c.held) f.HoldRobot(*c.held, true);
    h.Sent();
    int asked = 0;
    QString question;
    f.SetStartAsker([&](QWidget*, const QString& why) {
      ++asked;
      question = why;
      return false;
    });
    f.Button1Click();
    EXPECT_EQ(asked, c.asked ? 1 : 0);
    EXPECT_EQ(f.MatchRunning(), !c.asked) << "No starts nothing";
    if (c.asked) {
      EXPECT_EQ(h.Sent(), Messages{}) << "not even the start burst";
      EXPECT_TRUE(question.contains(c.says          ? c.says
                                    : c.silentTower ? "tower"
                                                    : "Joystick 2"))
          << question.toStdString();
      f.SetStartAsker([](QWidget*, const QString&) { return true; });
      f.Begin1Click();
      EXPECT_TRUE(f.MatchRunning()) << "Yes starts";
    }
  }
}

// Answers the box that is about to open with `key`, once it shows, and says what its default was.
void AnswerTheBoxWith(Qt::Key key, QString& defaultText) {
  QTimer::singleShot(0, [key, &defaultText] {
    const bool shown = QTest::qWaitFor(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!shown || !box) return;
    if (box->defaultButton()) defaultText = box->defaultButton()->text();
    QTest::keyClick(box, key);
  });
}

TEST(StartCheck, TheRealQuestionSaysNoToReturnAndEscapeAndLetsGoOfTheDriversKeys) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    TempDir dir;
    const auto settings = dir.path() / "pads.ini";
    std::ofstream(settings) << "[joysticks]\nplace1=usb-0000:00:14.0-1\n";
    ConsoleHarness h(1, PadMemory::AtFile(settings));
    TForm1& f = *h.form;
    ShowActive(f);
    QTest::keyPress(f.ListBox1, Qt::Key_R);
    ASSERT_EQ(f.inputs()[InputSet::KeyOne].drive, 1);
    QString defaultText;
    AnswerTheBoxWith(key, defaultText);
    f.Button1Click();
    EXPECT_FALSE(f.MatchRunning());
    EXPECT_EQ(defaultText.remove('&'), "No");
    EXPECT_EQ(f.inputs()[InputSet::KeyOne].drive, 0) << "the box took the keyboard: R was let go";
  }
}

// Y sits beside a driver's G and T: a plain letter answers nothing, and only Alt+Y (or a click) says Yes.
TEST(StartCheck, APlainYStartsNothingAndAltYStarts) {
  TempDir dir;
  const auto settings = dir.path() / "pads.ini";
  std::ofstream(settings) << "[joysticks]\nplace1=usb-0000:00:14.0-1\n";
  ConsoleHarness h(1, PadMemory::AtFile(settings));
  TForm1& f = *h.form;
  ShowActive(f);
  // Presses `keys` on the question once it shows, and says whether it was still open after them; a question
  // left open is answered No, so that the test never hangs on it.
  const auto answer = [](std::vector<QKeyCombination> keys, bool& stillOpen) {
    QTimer::singleShot(0, [keys, &stillOpen] {
      if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000)) return;
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      box->activateWindow();
      (void)QTest::qWaitForWindowActive(box);
      for (const QKeyCombination key : keys) {
        QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box;
        QTest::keyClick(to, key.key(), key.keyboardModifiers());
      }
      // A button's mnemonic presses it with a short animation.
      QTest::qWait(300);
      stillOpen = box->isVisible();
      if (stillOpen) box->button(QMessageBox::No)->click();
    });
  };
  bool stillOpen = false;
  answer({QKeyCombination(Qt::Key_Y), QKeyCombination(Qt::Key_N), QKeyCombination(Qt::Key_T)}, stillOpen);
  f.Button1Click();
  EXPECT_TRUE(stillOpen) << "a plain letter answers nothing";
  EXPECT_FALSE(f.MatchRunning());

  answer({QKeyCombination(Qt::Key_Y), QKeyCombination(Qt::AltModifier, Qt::Key_Y)}, stillOpen);
  f.Button1Click();
  EXPECT_FALSE(stillOpen);
  EXPECT_TRUE(f.MatchRunning()) << "Alt+Y starts";
}

// F8, Space and F4 are never held behind a question: each closes it (No) and does what it does at the
// main window, here with a match running and a restart asked about.
TEST(StartCheck, F8SpaceAndF4ActThroughTheQuestion) {
  struct Case {
    const char* name;
    Qt::Key key;
    std::size_t stops;
    bool closes;
  };
  for (const Case& c : {Case{"F8", Qt::Key_F8, 4, false}, Case{"Space", Qt::Key_Space, 4, false},
                        Case{"F4", Qt::Key_F4, 4, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto settings = dir.path() / "pads.ini";
    std::ofstream(settings) << "[joysticks]\nplace1=usb-0000:00:14.0-1\n";
    ConsoleHarness h(1, PadMemory::AtFile(settings));
    TForm1& f = *h.form;
    ShowActive(f);
    f.SetStartCheck(false);
    f.StartMatch();
    f.inputs()[InputSet::KeyOne].drive = 1;
    h.Tick();
    h.Sent();
    f.SetStartCheck(true);
    bool answered = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
      QTest::keyClick(QApplication::activeModalWidget(), c.key);
      answered = QApplication::activeModalWidget() == nullptr;
    });
    f.Button1Click();
    EXPECT_TRUE(answered) << "the question closed";
    EXPECT_FALSE(f.MatchRunning());
    EXPECT_EQ(h.Sent(), Messages(c.stops, 1)) << "every robot stopped, no restart";
    EXPECT_EQ(f.isVisible(), !c.closes);
  }
}

}  // namespace
}  // namespace vellacorde
