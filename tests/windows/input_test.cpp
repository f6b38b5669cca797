/*
 * Feeds the console window key events, focus changes, menus and virtual joystick movements, and
 * checks what reaches the four input sets and what goes on the air. Keys fill KeyOne and KeyTwo,
 * pads fill PadOne and PadTwo. During a match h.Tick() turns the sets into messages, Alliance
 * One's before Alliance Two's, and h.Sent() hands over those gathered since its last call. The
 * tests therefore call Sent() once after StartMatch() to drop the start burst. RepeatMarks tests
 * the auto-repeat marker on plain widgets, without a console.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "console/startup/auto_repeat_marker.h"
#include "console/windows/Unit3.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_stick.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using testing::VirtualStick;
using Messages = std::vector<MessageValue>;

// These four helpers return a copy, so a value shows the set at the moment of the call and has to
// be fetched again after each event.
SetControl KeyOne(ConsoleHarness& h) {
  return h.form->inputs()[InputSet::KeyOne];
}
SetControl KeyTwo(ConsoleHarness& h) {
  return h.form->inputs()[InputSet::KeyTwo];
}
SetControl PadOne(ConsoleHarness& h) {
  return h.form->inputs()[InputSet::PadOne];
}
SetControl PadTwo(ConsoleHarness& h) {
  return h.form->inputs()[InputSet::PadTwo];
}

TEST(Keyboard, KeysReachTheSetsWhicheverControlHasThem) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  // Each round releases what it pressed, so the next target starts with both sets at rest.
  for (QWidget* target : std::initializer_list<QWidget*>{&f, f.ListBox1, f.Button1, f.Button2, f.Button3}) {
    SCOPED_TRACE(target->objectName().toStdString());
    QTest::keyPress(target, Qt::Key_R);
    QTest::keyPress(target, Qt::Key_Insert);
    EXPECT_EQ(KeyOne(h), (SetControl{1, 0}));
    EXPECT_EQ(KeyTwo(h), (SetControl{0, 1}));
    QTest::keyRelease(target, Qt::Key_R);
    QTest::keyRelease(target, Qt::Key_Insert);
    EXPECT_EQ(KeyOne(h), (SetControl{0, 0}));
    EXPECT_EQ(KeyTwo(h), (SetControl{0, 0}));
  }
}

TEST(Keyboard, TheNumericPadDrivesOnlyWithNumLockOn) {
  ConsoleHarness h;
  // Qt tells the pad's digits from the main row's only by KeypadModifier. With Num Lock off the
  // same key arrives as an arrow that still carries the modifier.
  QTest::keyPress(h.form.get(), Qt::Key_8, Qt::KeypadModifier);
  EXPECT_EQ(KeyTwo(h).drive, 1);
  QTest::keyRelease(h.form.get(), Qt::Key_8, Qt::KeypadModifier);
  QTest::keyPress(h.form.get(), Qt::Key_8);
  EXPECT_EQ(KeyTwo(h).drive, 0) << "the 8 above the letters is not the pad's";
  QTest::keyPress(h.form.get(), Qt::Key_Up, Qt::KeypadModifier);
  EXPECT_EQ(KeyTwo(h).drive, 0) << "Num Lock off: the pad's 8 is an arrow";
}

TEST(Keyboard, APadKeyReleasedAfterNumLockWentOffIsReleased) {
  ConsoleHarness h;
  constexpr quint32 pad8ScanCode = 80;
  // Built by hand because the scan code matters here: the press arrives as Key_8 and the release
  // as Key_Up, and only the code 80 ties them together.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_8, Qt::KeypadModifier, pad8ScanCode, 0, 0);
  QApplication::sendEvent(h.form.get(), &press);
  ASSERT_EQ(KeyTwo(h).drive, 1);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::KeypadModifier, pad8ScanCode, 0, 0);
  QApplication::sendEvent(h.form.get(), &release);
  // A release may be the first half of an auto-repeat, so it is given time to settle before the
  // set is checked.
  h.SettleReleases();
  EXPECT_EQ(KeyTwo(h).drive, 0) << "the same physical key was let go";
  // The record of physical keys must be empty too, not just the drive: a key left in it would
  // still count as held.
  EXPECT_TRUE(h.form->session().inputs().Keys().Down().none());
}

TEST(Keyboard, AnAutoRepeatReleaseDoesNotLetGoOfAHeldKey) {
  ConsoleHarness h;
  QTest::keyPress(h.form.get(), Qt::Key_R);
  // The last argument marks the event as auto-repeat. Qt reports a held key as pairs of release
  // and press, and neither half may change the set.
  QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(h.form.get(), &repeatedRelease);
  QKeyEvent repeatedPress(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(h.form.get(), &repeatedPress);
  EXPECT_EQ(KeyOne(h).drive, 1);
}

// R as the X server sends it: its physical key and the server's time of the event.
void PostR(TForm1& form, QEvent::Type type, quint64 stamp, bool autoRepeat = false) {
  constexpr quint32 rScanCode = 27;
  auto event = std::make_unique<QKeyEvent>(type, Qt::Key_R, Qt::NoModifier, rScanCode, 0, 0, "r", autoRepeat);
  // The time is set by hand because the constructor does not take one. Both halves of a repeat
  // carry the same time, which sets them apart from a real release and a new press.
  event->setTimestamp(stamp);
  // The event loop deletes a posted event after delivery, so ownership is given up here.
  QCoreApplication::postEvent(&form, event.release());
  QCoreApplication::processEvents();  // one turn of the loop for each half
}

TEST(Keyboard, AnAutoRepeatSplitAcrossTurnsOfTheLoopKeepsTheRobotDriving) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  PostR(*h.form, QEvent::KeyPress, 1000);
  h.Tick();
  ASSERT_EQ(h.Sent(), (Messages{46, 1}));
  // Five repeats, at 1660, 1700, 1740, 1780 and 1820, the first one 660 ms after the press.
  for (quint64 stamp = 1660; stamp < 1660 + 40 * 5; stamp += 40) {
    // The press was not yet in the batch that brought the release: both come unflagged, a tick between them.
    PostR(*h.form, QEvent::KeyRelease, stamp);
    // This tick falls between the two halves, while the key looks released. Acting on the release
    // at once would send a stop here.
    h.Tick(std::chrono::milliseconds(20));
    PostR(*h.form, QEvent::KeyPress, stamp);
    h.Tick();
  }
  EXPECT_EQ(h.Sent(), Messages{}) << "not a single stop";
  EXPECT_EQ(KeyOne(h).drive, 1);

  // No press with the same time follows, so this release is a real one.
  PostR(*h.form, QEvent::KeyRelease, 3000);
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{1, 1})) << "a real release stops the robot at the first tick after it";
}

TEST(Keyboard, WithoutAGraceRepeatedPressesKeepDrivingAndTheReleaseStopsAtTheVeryNextTick) {
  ConsoleHarness h;
  // With no grace a release counts at once, which suits a server that sends none between a held
  // key's repeats.
  h.form->SetKeyReleaseGrace(std::chrono::milliseconds::zero());
  h.form->StartMatch();
  h.Sent();
  PostR(*h.form, QEvent::KeyPress, 1000);
  h.Tick();
  ASSERT_EQ(h.Sent(), (Messages{46, 1}));
  // The repeats of a server that sends no releases between them, unflagged as Qt hands them over.
  for (quint64 stamp = 1660; stamp < 1660 + 40 * 5; stamp += 40) {
    PostR(*h.form, QEvent::KeyPress, stamp);
    h.Tick();
  }
  EXPECT_EQ(h.Sent(), Messages{}) << "not a single stop";
  PostR(*h.form, QEvent::KeyRelease, 3000);
  // A single millisecond shows that the release is not held back: a wait longer than that would
  // leave this tick without a stop.
  h.Tick(std::chrono::milliseconds(1));
  EXPECT_EQ(h.Sent(), (Messages{1, 1})) << "the first tick after the release, however soon it comes";
}

// The marker on the application, as start-up installs it where the X server sends no releases between a held
// key's repeats; `down` is what the server says is down when the keyboard moves to another window.
class RepeatMarks : public ::testing::Test {
 protected:
  // Notes whether each press came flagged; one that does not take keys passes them on to its parent.
  struct Receiver : QWidget {
    explicit Receiver(QWidget* parent = nullptr, bool takes = true) : QWidget(parent), takes(takes) {}
    void keyPressEvent(QKeyEvent* event) override {
      // The flag is noted before the event is ignored, so a widget that passes the key on has
      // recorded it as well.
      flags.push_back(event->isAutoRepeat());
      if (!takes) event->ignore();
    }
    bool takes;
    std::vector<bool> flags;
  };
  // A filter on the application sees each event before its receiver does. QObject's destructor
  // takes the filter off again when the fixture goes.
  RepeatMarks() { qApp->installEventFilter(&marker); }
  static void Send(QWidget& to, QEvent::Type type, int key, quint32 scanCode, quint64 stamp) {
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0);
    event.setTimestamp(stamp);
    QApplication::sendEvent(&to, &event);
  }
  // Whether the widget keeps the key from the shortcuts, asked before a press that would trigger one.
  static bool KeptFromShortcuts(QWidget& to, quint32 scanCode, quint64 stamp) {
    QKeyEvent event(QEvent::ShortcutOverride, Qt::Key_F9, Qt::NoModifier, scanCode, 0, 0);
    event.setTimestamp(stamp);
    // The event goes out as not accepted. The receiver does not accept this type itself, so an
    // accepted event on return is the marker's doing.
    event.ignore();
    QApplication::sendEvent(&to, &event);
    return event.isAccepted();
  }

  // Declared before the marker, whose callback reads it. The callback looks at the list anew at
  // each call, so a test can change it midway.
  std::vector<std::uint32_t> down;
  AutoRepeatMarker marker{[this] { return down; }};
};

TEST_F(RepeatMarks, APressOfAKeyAlreadyDownIsARepeatAllTheWayThroughTheWidgets) {
  Receiver window;
  // The window owns the list as its child and deletes it.
  auto* list = new Receiver(&window, false);
  // How the press reached the list, and then the window.
  const auto press = [&](quint32 scanCode, quint64 stamp) {
    // The list ignores the press, so Qt offers the same event to the window and the application's
    // filter meets it twice. The second meeting must not turn a fresh press into a repeat.
    Send(*list, QEvent::KeyPress, Qt::Key_R, scanCode, stamp);
    return std::vector<bool>{list->flags.back(), window.flags.back()};
  };
  EXPECT_EQ(press(27, 1000), (std::vector<bool>{false, false})) << "a fresh press, all the way";
  EXPECT_EQ(press(27, 1660), (std::vector<bool>{true, true}));
  EXPECT_EQ(press(27, 1700), (std::vector<bool>{true, true}));
  // Keys are tracked one by one: 27 is still down, yet the first press of 38 is fresh.
  EXPECT_EQ(press(38, 1710), (std::vector<bool>{false, false})) << "another key";
  Send(*list, QEvent::KeyRelease, Qt::Key_R, 27, 2000);
  EXPECT_EQ(press(27, 2300), (std::vector<bool>{false, false})) << "pressed again";

  // A press that triggers a shortcut reaches no widget: only the question before it does.
  EXPECT_FALSE(KeptFromShortcuts(*list, 75, 3000));
  // The question at 3000 counted as the press, though no press event followed it. With no release
  // since, the one at 3660 is a repeat, and accepting it keeps the shortcut from firing again.
  EXPECT_TRUE(KeptFromShortcuts(*list, 75, 3660)) << "a held F9 starts its match once";
}

TEST_F(RepeatMarks, AKeyLetGoOfWhileTheKeyboardWasElsewhereIsPressedAfreshWhenItComesBack) {
  Receiver one;
  Receiver two;
  one.show();
  two.show();
  one.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&one));
  Send(one, QEvent::KeyPress, Qt::Key_R, 27, 1000);
  Send(one, QEvent::KeyPress, Qt::Key_F, 41, 1000);
  // Set before the other window is activated, because the marker asks for the keys that are down
  // when the keyboard moves.
  down = {41};  // R came up where its release was not heard
  two.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&two));
  // No release of 27 was ever sent. It counts as fresh only because the list above no longer holds
  // it, while 41 is still listed and so repeats.
  Send(two, QEvent::KeyPress, Qt::Key_R, 27, 1500);
  Send(two, QEvent::KeyPress, Qt::Key_F, 41, 1660);
  EXPECT_EQ(two.flags, (std::vector<bool>{false, true})) << "R pressed afresh, F still held";
}

TEST(Keyboard, NoPressCountsWhileAMenuIsOpen) {
  ConsoleHarness h;
  h.form->show();
  h.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  PostR(*h.form, QEvent::KeyPress, 1000);
  ASSERT_EQ(KeyOne(h).drive, 1);
  // popup() returns at once, unlike exec(), so the test can go on sending keys while the menu is
  // open.
  h.form->FileMenu->popup(h.form->mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == h.form->FileMenu; }, 5000));
  EXPECT_EQ(KeyOne(h).drive, 0) << "the menu took the keyboard";
  // What the menu has no use for reaches the window through the bar: the repeats of the key still held, and
  // a key pressed while the menu is open.
  PostR(*h.form, QEvent::KeyRelease, 1660, true);
  PostR(*h.form, QEvent::KeyPress, 1660, true);
  // Insert would set KeyTwo's effector, so KeyTwo staying at rest shows that new presses are
  // refused as well as repeats.
  QTest::keyPress(h.form.get(), Qt::Key_Insert);
  EXPECT_EQ(KeyOne(h), (SetControl{0, 0}));
  EXPECT_EQ(KeyTwo(h), (SetControl{0, 0}));
  h.form->FileMenu->hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 5000));
  // R is still held as the menu closes, so its flagged repeats go on. Taking them as a press would
  // set the robot off without a new move by its driver.
  PostR(*h.form, QEvent::KeyRelease, 1700, true);
  PostR(*h.form, QEvent::KeyPress, 1700, true);
  EXPECT_EQ(KeyOne(h).drive, 0) << "only a fresh press counts after the menu";
  PostR(*h.form, QEvent::KeyPress, 2500);
  EXPECT_EQ(KeyOne(h).drive, 1);
}

TEST(Keyboard, LosingTheFocusLetsGoOfEveryKey) {
  ConsoleHarness h;
  h.form->show();
  h.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  QTest::keyPress(h.form.get(), Qt::Key_R);
  QTest::keyPress(h.form.get(), Qt::Key_Delete);
  ASSERT_EQ(KeyOne(h).drive, 1);

  // A second top-level window takes the activation, so the console loses the keyboard with both
  // keys still down.
  QWidget elsewhere;  // another program's window, as far as the console can tell
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  ASSERT_NE(QApplication::activeWindow(), h.form.get());
  EXPECT_EQ(KeyOne(h), (SetControl{0, 0})) << "the release would never reach us";
  EXPECT_EQ(KeyTwo(h), (SetControl{0, 0}));
  EXPECT_TRUE(h.form->session().inputs().Keys().Down().none());
}

TEST(Keyboard, AHeldKeyGoesOnTheAirAtTheNextTick) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  QTest::keyPress(h.form.get(), Qt::Key_R);
  h.Tick();
  // A message is the command plus one, so a resting alliance sends 1. The high robot's part counts
  // fifteenfold and its drive threefold within that: 15 * 3 * 1 = 45, sent as 46.
  EXPECT_EQ(h.Sent(), (Messages{46, 1})) << "KeyOne forward is Alliance One's command 45";
  QTest::keyPress(h.form.get(), Qt::Key_8, Qt::KeypadModifier);
  h.Tick();
  // KeyTwo's forward gives Alliance Two the same 46, and R, still held, keeps Alliance One's.
  EXPECT_EQ(h.Sent(), (Messages{46, 46}));
  QTest::keyRelease(h.form.get(), Qt::Key_R);
  QTest::keyRelease(h.form.get(), Qt::Key_8, Qt::KeypadModifier);
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{1, 1}));
}

// Pads on SDL's virtual joysticks, plugged in before the window takes them as it starts.
class Pads : public testing::VirtualSticksTest {
 protected:
  // Takes the window down while the virtual sticks still exist.
  void TearDown() override { harness.reset(); }
  void Start(PadMemory memory = {}) {
    // The old window must be gone before the new one is built. The assignment alone would
    // construct the new one first, with both holding the pads.
    harness.reset();
    harness = std::make_unique<ConsoleHarness>(1, std::move(memory));
  }
  using VirtualSticksTest::Plug;
  // Adds to the inherited Plug(), which takes a count. The stick lives on the heap, so the
  // reference stays good when the vector grows.
  VirtualStick& Plug(const char* name) { return *sticks.emplace_back(std::make_unique<VirtualStick>(name)); }
  // The joysticks' status lines, the last two of the list.
  std::pair<std::string, std::string> JoystickLines() const {
    const QListWidget& list = *harness->form->ListBox1;
    return {list.item(list.count() - 2)->text().toStdString(),
            list.item(list.count() - 1)->text().toStdString()};
  }
  void Poll() {
    // Reads the pads now instead of waiting for PadTimer, so a test decides exactly when an input
    // arrives.
    Guarded(harness->form->errors(), [&] { harness->form->pads().Poll(); });
  }

  std::unique_ptr<ConsoleHarness> harness;
};

TEST_F(Pads, SticksAndButtonsReachTheirSetsWithinOnePoll) {
  Plug(2);
  Start();
  ConsoleHarness& h = *harness;
  ASSERT_TRUE(h.form->pads().PadPresent(0));
  ASSERT_TRUE(h.form->pads().PadPresent(1));
  Poll();
  EXPECT_EQ(PadOne(h), (SetControl{0, 0})) << "a centred stick stops";

  // Axis 1 runs from forward (negative, drive 1) to back (positive, drive 2), and axis 0 from left
  // (drive 3) to right (drive 4).
  sticks[0]->Axis(1, -32768);  // pushed forward
  sticks[0]->Button(0, true);
  sticks[1]->Axis(0, 32767);  // fully right
  sticks[1]->Button(1, true);
  Poll();
  EXPECT_EQ(PadOne(h), (SetControl{1, 1}));
  EXPECT_EQ(PadTwo(h), (SetControl{4, 2}));

  h.form->StartMatch();
  h.Sent();
  h.Tick();
  // The low robot's part is the effector plus three times the drive, then one is added: 1 + 3 + 1
  // = 5 for PadOne and 2 + 12 + 1 = 15 for PadTwo.
  EXPECT_EQ(h.Sent(), (Messages{1 + 3 + 1, 2 + 12 + 1})) << "pads drive the low robots";

  sticks[1]->Button(1, false);
  Poll();
  EXPECT_EQ(PadTwo(h).effector, 0);
}

TEST_F(Pads, WithJoystickOneGoneJoystickTwoStillDrives) {
  Plug(2);
  Start();
  ConsoleHarness& h = *harness;
  sticks[0]->Axis(1, -32768);
  Poll();
  ASSERT_EQ(PadOne(h).drive, 1);

  sticks[0]->Unplug();
  Poll();
  EXPECT_FALSE(h.form->pads().PadPresent(0));
  // An unplugged stick reports no return to centre, so the set has to be cleared when the pad
  // goes.
  EXPECT_EQ(PadOne(h), (SetControl{0, 0})) << "a robot must not keep the stick of a pad that is gone";
  sticks[1]->Axis(1, 32767);
  Poll();
  EXPECT_EQ(PadTwo(h).drive, 2);
  EXPECT_EQ(PadOne(h), (SetControl{0, 0}));

  Plug(1);  // plugged back in: joystick 1's driver gets control again
  Poll();
  EXPECT_TRUE(h.form->pads().PadPresent(0));
  // The unplugged stick keeps its index in the vector, so the new one is sticks[2] although it
  // takes the first place.
  sticks[2]->Axis(0, -32768);
  Poll();
  EXPECT_EQ(PadOne(h).drive, 3);
}

TEST_F(Pads, WithoutPadsTheConsoleOnlyLooksForOneNowAndThen) {
  Start();
  EXPECT_EQ(harness->form->PadTimer->interval(), 500);
  Plug(1);
  // No Poll() here: the wait runs the event loop, and the window's own timer has to find the pad.
  // Two seconds leave room for several looks at 500 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return harness->form->pads().PadPresent(0); }, 2000));
  EXPECT_EQ(harness->form->PadTimer->interval(), 30);
}

// The window's joystick handlers are the way the pads' events take, not a side entrance beside it.
class WatchedForm final : public TForm1 {
 public:
  using TForm1::TForm1;
  // Each override notes its name and then runs the window's own handler, so the sets still change
  // as usual.
  void Joy1Move(std::uint16_t x, std::uint16_t y) override {
    Note("Joy1Move", [&] { TForm1::Joy1Move(x, y); });
  }
  void Joy2Move(std::uint16_t x, std::uint16_t y) override {
    Note("Joy2Move", [&] { TForm1::Joy2Move(x, y); });
  }
  void Joy1Down(std::uint32_t buttons) override {
    Note("Joy1Down", [&] { TForm1::Joy1Down(buttons); });
  }
  void Joy2Down(std::uint32_t buttons) override {
    Note("Joy2Down", [&] { TForm1::Joy2Down(buttons); });
  }
  void Joy1Up() override {
    Note("Joy1Up", [&] { TForm1::Joy1Up(); });
  }
  void Joy2Up() override {
    Note("Joy2Up", [&] { TForm1::Joy2Up(); });
  }
  std::vector<std::string> calls;

 private:
  template <typename Handler>
  void Note(const char* name, Handler&& handler) {
    // Noted before the handler runs, so the list shows the order of the calls.
    calls.emplace_back(name);
    handler();
  }
};

TEST_F(Pads, TheirEventsReachTheWindowsJoystickHandlers) {
  Plug(2);
  harness = std::make_unique<ConsoleHarness>(
      1, false, [](ConsoleDevices devices) { return std::make_unique<WatchedForm>(devices); });
  // The cast holds because the factory above built this very type.
  auto& form = static_cast<WatchedForm&>(*harness->form);
  // The first reading may report the pads' starting state, so its calls are dropped before the
  // list is compared.
  Poll();
  form.calls.clear();
  sticks[0]->Axis(1, -32768);
  sticks[1]->Button(0, true);
  Poll();
  // Joystick 2's change is made first, yet Joy1Down is expected before Joy2Up: within one poll
  // joystick 1 is handled first.
  sticks[1]->Button(0, false);
  sticks[0]->Button(1, true);
  Poll();
  sticks[0]->Button(1, false);
  Poll();
  EXPECT_EQ(form.calls, (std::vector<std::string>{"Joy1Move", "Joy2Down", "Joy1Down", "Joy2Up", "Joy1Up"}));
  // The buttons are up again but stick 1 was never centred, so its drive stays.
  EXPECT_EQ(PadOne(*harness), (SetControl{1, 0}));
}

TEST_F(Pads, AnAbsentPadRests) {
  Plug(1);
  Start();
  ConsoleHarness& h = *harness;
  EXPECT_FALSE(h.form->pads().PadPresent(1));
  EXPECT_EQ(h.form->PadTimer->interval(), 30) << "a present pad is read every capture period";
  // Calls the handlers directly, as if the missing pad had reported. Its set must stay at rest all
  // the same.
  h.form->Joy2Move(32768, 0);
  h.form->Joy2Down(1);
  EXPECT_EQ(PadTwo(h), (SetControl{0, 0}));
}

using Lines = std::pair<std::string, std::string>;

TEST_F(Pads, StatusLinesNameThePadInEachPlace) {
  Plug("Left Pad");
  Start();
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: Left Pad", "Joystick 2: not connected"}));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(harness->form->ListBox1->item(i)->text(), "") << "the sets' lines wait";

  Plug("Right Pad");
  Poll();
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: Left Pad", "Joystick 2: Right Pad"}));
  sticks[0]->Unplug();
  Poll();
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: not connected", "Joystick 2: Right Pad"}));

  // Joystick 1's place is the free one, so the long name appears in the line before the last.
  Plug("A pad whose maker gave it a name far longer than the status list is wide");
  Poll();
  const QListWidget& list = *harness->form->ListBox1;
  const QString line = list.item(list.count() - 2)->text();
  EXPECT_TRUE(line.startsWith("Joystick 1: A pad whose")) << line.toStdString();
  EXPECT_LE(list.fontMetrics().horizontalAdvance(line), list.contentsRect().width()) << "cut, not scrolled";
}

TEST_F(Pads, SwapJoysticksExchangesTheRobotsOnlyOutsideAMatch) {
  Plug("Left Pad").Axis(1, -32768);  // pushed forward
  Plug("Right Pad");
  Start();
  ConsoleHarness& h = *harness;
  TForm1& f = *h.form;
  EXPECT_EQ(f.SwapJoysticksAction->text(), "Swap &Joysticks");
  EXPECT_TRUE(f.SwapJoysticksAction->shortcut().isEmpty());
  EXPECT_TRUE(f.FileMenu->actions().contains(f.SwapJoysticksAction));
  EXPECT_TRUE(f.SwapJoysticksAction->isEnabled());
  Poll();
  ASSERT_EQ(PadOne(h).drive, 1);

  f.StartMatch();
  EXPECT_FALSE(f.SwapJoysticksAction->isEnabled());
  // Called directly because a disabled action does not trigger: the method has to refuse by
  // itself.
  f.SwapJoysticks();
  Poll();
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: Left Pad", "Joystick 2: Right Pad"}))
      << "refused in a match";
  EXPECT_EQ(PadOne(h).drive, 1);
  f.StopMatch();
  EXPECT_TRUE(f.SwapJoysticksAction->isEnabled());

  f.SwapJoysticksAction->trigger();
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: Right Pad", "Joystick 2: Left Pad"}));
  // Checked before the next poll: the swap clears the set at once, and the stick still held
  // reaches PadTwo only when the pads are read again.
  EXPECT_EQ(PadOne(h), (SetControl{0, 0})) << "the stick held on joystick 1 is joystick 2's now";
  Poll();
  EXPECT_EQ(PadTwo(h).drive, 1);
  EXPECT_EQ(PadOne(h).drive, 0);
}

TEST_F(Pads, ALonePadDrivesJoystickTwosRobotAgainAfterARestart) {
  vellacorde::testing::TempDir dir;
  const auto settings = dir.path() / "Vellacorde.conf";
  Plug("Left Pad");
  Plug("Right Pad");
  // The first run has both pads, so the file remembers which one belongs to joystick 2.
  Start(PadMemory::AtFile(settings));
  sticks[0]->Unplug();
  // A new window reading the same file stands for the restart. Without the memory a lone pad would
  // take joystick 1's place and drive the other robot.
  Start(PadMemory::AtFile(settings));
  EXPECT_EQ(JoystickLines(), (Lines{"Joystick 1: not connected", "Joystick 2: Right Pad"}));
  sticks[1]->Axis(1, 32767);
  Poll();
  EXPECT_EQ(PadTwo(*harness).drive, 2);
  EXPECT_EQ(PadOne(*harness), (SetControl{0, 0}));
}

}  // namespace
}  // namespace vellacorde
