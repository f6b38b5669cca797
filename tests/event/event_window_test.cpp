// The event on the console's window and audience display, on the offscreen platform.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "console/event/event_file.h"
#include "console/event/event_store.h"
#include "console/startup/auto_repeat_marker.h"
#include "console/windows/audience_display.h"
#include "console/windows/event_control.h"
#include "console/windows/schedule_panel.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using testing::TempDir;

// Drives the operator's window with simulated keys, clicks and direct calls, then checks the
// title, the schedule, the result dialog, the exported files and the texts painted for the
// audience. Most tests build a rig that joins a console harness, a temporary folder and an event
// control over the sample event. A match goes from start through ticks to stop, and then its
// result is entered, which moves the current match on. What was kept is read back through a
// second, read-only store on the same folder, so the control's own memory cannot answer for the
// disk.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The members are built in the order they are declared, and `control` takes both `h.Desk()` and
// `dir.path()`, so it must stay last; it is then also destroyed first, while the desk and the
// folder still exist. The constructor waits for the window to become active because shortcuts
// reach only an active window. It uses EXPECT, since gtest's ASSERT macros cannot be used in a
// constructor.
struct EventRig {
  EventRig() : control(h.Desk(), EventStore::Open(SAMPLE_EVENT, EventStore::Access::Console, dir.path())) {
    h.form->show();
    h.form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  }
  // Runs the current match from start to stop with one tick between and leaves it without a new
  // result. A match never scored then reads "played"; one scored 14-9 before reads "replayed
  // (14-9)". Callers enter the result themselves, by `Confirm` or through the dialog.
  void PlayMatch() {
    Guarded(h.form->errors(), [&] { h.form->StartMatch(); });
    h.Tick();
    Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
  }
  // A reader of the event's database, as the monitor is.
  EventStore Read() const { return EventStore::Open(SAMPLE_EVENT, EventStore::Access::ReadOnly, dir.path()); }
  ConsoleHarness h;
  TempDir dir;
  EventControl control;
};

// One owner composes the title: the match and its teams stay through a mute, and "(muted)" through a move
// along the list.
TEST(EventWindow, TheTitleKeepsTheMatchAndTheMuteWhicheverChanges) {
  EventRig rig;
  const QString one =
      "Vellacorde Control Centre - Match 1: Gearbox Owls & Rust Buckets v Tin Herons & Bolt Brigade";
  QTest::keyClick(rig.h.form.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(rig.h.form->windowTitle(), one + " (muted)");
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(rig.h.form->windowTitle().startsWith("Vellacorde Control Centre - Match 2: "));
  EXPECT_TRUE(rig.h.form->windowTitle().endsWith(" (muted)"));
  // Back on match 1 and unmuted, the title must equal the first one exactly, so nothing of match 2
  // or of the mute may linger in it.
  QTest::keyClick(rig.h.form.get(), Qt::Key_P, Qt::ControlModifier);
  QTest::keyClick(rig.h.form.get(), Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(rig.h.form->windowTitle(), one);
}

// F8 between matches stops the robots on the bench; no match ran, so there is nothing to score.
TEST(EventWindow, AStopBetweenMatchesLeavesNothingToScore) {
  EventRig rig;
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StopMatch(); });
  EXPECT_FALSE(rig.control.EnterResultAction->isEnabled());
  EXPECT_EQ(rig.control.event().Schedule().front().state, PlayState::ToPlay);
  // The same rig now plays a real match, which shows that the action was disabled above for want
  // of a run and not for some other reason.
  rig.PlayMatch();
  EXPECT_TRUE(rig.control.EnterResultAction->isEnabled()) << "a match that ran is scored";
}

TEST(EventWindow, MovesAlongTheListAndOffersNothingDuringAMatch) {
  EventRig rig;
  EXPECT_EQ(rig.h.form->windowTitle(),
            "Vellacorde Control Centre - Match 1: Gearbox Owls & Rust Buckets v Tin Herons & Bolt Brigade");
  // Match 1 heads the list, so there is nothing before it to go back to.
  EXPECT_FALSE(rig.control.PreviousMatchAction->isEnabled());
  EXPECT_FALSE(rig.control.EnterResultAction->isEnabled()) << "no result before the match is played";
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 2);
  EXPECT_TRUE(
      rig.h.form->windowTitle().endsWith("Match 2: Sprocket Foxes v Cogs, Cams & Levers & Dynamo Dormice"));
  QTest::keyClick(rig.h.form.get(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 1);

  // The display is put on the standings first, so that the check for the clock below can only pass
  // if starting the match changed the mode.
  rig.h.form->audienceDisplay().SetMode(AudienceDisplay::Mode::Standings);
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StartMatch(); });
  ASSERT_TRUE(rig.h.form->MatchRunning());
  EXPECT_EQ(rig.h.form->audienceDisplay().mode(), AudienceDisplay::Mode::Clock) << "a match shows the clock";
  for (QAction* action :
       {rig.control.NextMatchAction, rig.control.PreviousMatchAction, rig.control.EnterResultAction}) {
    EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
  }
  for (const auto& [mode, action] : rig.control.views) EXPECT_FALSE(action->isEnabled());
  // The shortcut is tried as well as the action's state, as the current match must not move under
  // a running clock by either way.
  QTest::keyClick(rig.h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 1) << "the match in play stays the current one";
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StopMatch(); });
  EXPECT_TRUE(rig.control.EnterResultAction->isEnabled());
  EXPECT_TRUE(rig.control.NextMatchAction->isEnabled());
}

TEST(EventWindow, TakesAResultFromTheKeyboardAndKeepsItBeforeShowingIt) {
  EventRig rig;
  rig.PlayMatch();
  QTest::keyClick(rig.h.form.get(), Qt::Key_R, Qt::ControlModifier);
  // The control hands out one dialog by reference and uses it again for the second entry below, so
  // this reference serves the whole test.
  ResultDialog& dialog = rig.control.dialog();
  ASSERT_TRUE(dialog.isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The focus moves once the window system has activated the dialog.
  QDeadlineTimer deadline(5000);
  while (!dialog.spinBox(0)->hasFocus() && !deadline.hasExpired()) QTest::qWait(10);
  ASSERT_TRUE(dialog.spinBox(0)->hasFocus()) << "Alliance One's score takes the keys first";
  // The keys go to whichever widget has the focus, not to a named spin box. This tests the tab
  // order too: 12 lands in the first box, Tab must lead to the second for the 7, and Return there
  // must confirm. A wrong order would show as a score other than 12-7.
  QTest::keyClicks(QApplication::focusWidget(), "12");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "7");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  const auto kept = rig.Read().Results(1);
  ASSERT_EQ(kept.size(), 1u) << "on the disk once the dialog has closed";
  EXPECT_EQ(kept[0].score, (std::array<int, 2>{12, 7}));
  const auto table = rig.control.CurrentStandings();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0].wins, 1);

  EXPECT_EQ(rig.control.Current().number, 2) << "the next match without a result is the current one";
  // Entered again, from its row of the schedule, the dialog starts from the earlier score and the new one
  // replaces it.
  rig.control.EnterResultFor(0);
  EXPECT_EQ(dialog.spinBox(0)->value(), 12);
  dialog.spinBox(1)->setValue(20);
  QTest::keyClick(dialog.spinBox(1), Qt::Key_Return);
  // A correction adds a second result and leaves the first in the store, while the standings count
  // only the latest. With 12-7 replaced by 12-20, Alliance One's two teams lose their win and
  // Alliance Two's two gain one, so two teams have one win. Were both results counted, there would
  // be four.
  EXPECT_EQ(rig.Read().Results(1).size(), 2u);
  const auto again = rig.control.CurrentStandings();
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const Standing& s) { return s.wins == 1; }), 2)
      << "Alliance Two's two teams won instead";
}

TEST(EventWindow, ARestartOpensAtTheFirstMatchWithoutAResult) {
  ConsoleHarness h;
  TempDir dir;
  const auto open = [&] { return EventStore::Open(SAMPLE_EVENT, EventStore::Access::Console, dir.path()); };
  {
    // The inner block closes this store before the control opens its own on the same folder, as a
    // restart would. Match 1 is left run and scored, match 2 with a run that was started and never
    // ended.
    EventStore event = open();
    const QDateTime now = QDateTime::currentDateTime();
    event.StartRun(1, now);
    event.EndRun(StopReason::Time, now);
    event.SetResult(1, {1, 0}, now);
    event.StartRun(2, now);  // and the console is killed with match 2's clock running
  }
  EventControl control(h.Desk(), open());
  // Match 1 has its result, so the first match without one is 2. Its unfinished run still counts
  // as a run, which is why a result may be entered for it.
  EXPECT_EQ(control.Current().number, 2);
  EXPECT_TRUE(control.EnterResultAction->isEnabled())
      << "the match played before the kill can still be scored";
}

// The schedule stands beside the window's controls, which keep their place and size.
TEST(Schedule, StandsBesideTheControlsWithEveryMatchAndTheCurrentOneLarge) {
  EventRig rig;
  TForm1& form = *rig.h.form;
  SchedulePanel* panel = rig.control.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  const QWidget* client = form.findChild<QWidget*>("ClientArea");
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->size(), QSize(277, 262));
  EXPECT_EQ(client->mapTo(&form, QPoint(0, 0)).x(), 0);
  // The panel begins where the client area ends, 277 pixels from the window's left edge, and the
  // window is exactly as wide as the two together. A change to either width must keep this sum.
  EXPECT_EQ(panel->mapTo(&form, QPoint(0, 0)).x(), 277);
  EXPECT_EQ(form.width(), 277 + SchedulePanel::Width);

  const QAbstractItemModel& model = *panel->view().model();
  ASSERT_EQ(model.rowCount(), 6);
  // Rows count from zero and match numbers from one, so row 1 holds match 2.
  const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(cell(1, ScheduleModel::Number), "2");
  EXPECT_EQ(cell(1, ScheduleModel::One), "Sprocket Foxes");
  EXPECT_EQ(cell(1, ScheduleModel::Two), "Cogs, Cams & Levers & Dynamo Dormice");
  EXPECT_EQ(panel->currentNumber().text(), "Match 1");
  EXPECT_EQ(panel->currentTeams(0).text(), "One: Gearbox Owls & Rust Buckets");
  EXPECT_EQ(panel->currentTeams(1).text(), "Two: Tin Herons & Bolt Brigade");
  EXPECT_GT(panel->currentNumber().font().pixelSize(), form.font().pixelSize()) << "the current one large";
  // Bold type marks the current match's row in the list; it must move from row 0 to row 1 when
  // match 1 is scored further down.
  EXPECT_TRUE(model.index(0, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(model.index(1, 0).data(Qt::FontRole).value<QFont>().bold());

  // Each state as the match goes through it.
  EXPECT_EQ(cell(0, ScheduleModel::State), "to play");
  Guarded(form.errors(), [&] { form.StartMatch(); });
  rig.h.Tick();
  EXPECT_EQ(cell(0, ScheduleModel::State), "running");
  Guarded(form.errors(), [&] { form.StopMatch(); });
  EXPECT_EQ(cell(0, ScheduleModel::State), "played");
  // `Confirm` enters the score without opening the dialog. It scores match 1, which has just been
  // played, and makes match 2 the current one.
  rig.control.Confirm({14, 9});
  EXPECT_EQ(cell(0, ScheduleModel::State), "scored 14-9");
  EXPECT_EQ(panel->currentNumber().text(), "Match 2");
  EXPECT_TRUE(model.index(1, 0).data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(panel->view().currentIndex().row(), 1) << "the list follows the current match";
  // Goes back to match 1, already scored 14-9, and plays it again, to reach the state of a match
  // with both a result and a later run.
  QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
  rig.PlayMatch();
  EXPECT_EQ(cell(0, ScheduleModel::State), "replayed (14-9)") << "the earlier result counts until then";
  // The longest names are cut to the panel's width, and shown whole on hover.
  for (int n = 0; n < 4; ++n) QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 5);
  // The label's wanted width must not exceed the panel's, or a long name would ask the layout for
  // more room than the panel has. The tool tip carries the uncut text, so its end is where a cut
  // would show.
  EXPECT_LE(panel->currentTeams(1).sizeHint().width(), SchedulePanel::Width);
  EXPECT_TRUE(panel->currentTeams(1).toolTip().endsWith("The Quite Remarkably Long-Named Brick Botherers"));
}

// Results from the schedule follow the rule of Ctrl+R: between matches, for a match that ran.
TEST(Schedule, ReturnOrADoubleClickOnARowThatRanOpensItsResult) {
  EventRig rig;
  TForm1& form = *rig.h.form;
  ScheduleView& view = rig.control.panel()->view();
  ResultDialog& dialog = rig.control.dialog();
  rig.PlayMatch();  // match 1
  QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
  Guarded(form.errors(), [&] { form.StopMatch(); });  // F8 between matches: match 2 did not run

  // `visualRect` answers in the coordinates of the viewport, which is why the clicks are sent to
  // `view.viewport()` and not to the view. Called anew for each click, it also allows for the list
  // having scrolled.
  const auto rowCentre = [&](int row) {
    return view.visualRect(view.model()->index(row, ScheduleModel::One)).center();
  };
  struct Ask {
    const char* how;
    int row;
    bool opens;
  };
  // Row 0 is match 1, which ran. Row 1 was only stopped without being started, and row 2 was never
  // touched, so neither may open the dialog.
  for (const Ask& ask : {Ask{"Return", 0, true}, Ask{"double-click", 0, true}, Ask{"Return", 1, false},
                         Ask{"double-click", 1, false}, Ask{"Return", 2, false}}) {
    SCOPED_TRACE(std::string(ask.how) + " on row " + std::to_string(ask.row));
    if (std::string(ask.how) == "Return") {
      // Return acts on the selected row, so a single click selects it first and brings the focus
      // to the list. A double click needs no such preparation.
      QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCentre(ask.row));
      ASSERT_TRUE(view.hasFocus());
      QTest::keyClick(&view, Qt::Key_Return);
    } else {
      QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rowCentre(ask.row));
    }
    EXPECT_EQ(dialog.isVisible(), ask.opens);
    if (ask.opens) {
      EXPECT_EQ(dialog.windowTitle(), "Result of Match 1");
      // Closes the dialog without keeping a score. Left open, it would make the next check of
      // `isVisible()` say nothing about the next row.
      dialog.reject();
    }
  }
  EXPECT_EQ(rig.control.Current().number, 2) << "a click selects a row; the current match stays";

  // Confirmed from the schedule, the next match without a result becomes current; a correction of an earlier
  // match leaves the operator where they are.
  rig.control.EnterResultFor(0);
  dialog.spinBox(0)->setValue(3);
  QTest::keyClick(dialog.spinBox(0), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(rig.control.Current().number, 2);
  EXPECT_EQ(rig.Read().Results(1).size(), 1u);

  // During a match nothing opens.
  Guarded(form.errors(), [&] { form.StartMatch(); });
  rig.h.Tick();
  QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, rowCentre(0));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  Guarded(form.errors(), [&] { form.StopMatch(); });
  // Match 2 was the current one when the match was started above, so this result is for match 2.
  // Match 1 was scored earlier, which leaves 3 as the next match without a result.
  rig.control.EnterResult();
  dialog.spinBox(1)->setValue(5);
  QTest::keyClick(dialog.spinBox(1), Qt::Key_Return);
  EXPECT_EQ(rig.control.Current().number, 3) << "match 2 scored: on to 3";
}

// The schedule takes the keyboard when clicked, but never from the drivers.
TEST(Schedule, KeepsTheKeyboardTheDrivers) {
  EventRig rig;
  TForm1& form = *rig.h.form;
  ScheduleView& view = rig.control.panel()->view();
  // An ASSERT inside a lambda leaves only the lambda. The callers therefore wrap `click()` in
  // ASSERT_NO_FATAL_FAILURE, which ends the test when the list did not get the focus.
  const auto click = [&] {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(view.model()->index(3, ScheduleModel::Two)).center());
    ASSERT_TRUE(view.hasFocus());
  };
  ASSERT_NO_FATAL_FAILURE(click());
  // A driver's key drives from there, and a letter searches nothing.
  QTest::keyPress(&view, Qt::Key_R);
  QTest::keyPress(&view, Qt::Key_8, Qt::KeypadModifier);
  // The keypad modifier tells this key from the arrow of the main keyboard. With it the key drives
  // and the list stays on row 3; the plain Down arrow sent later moves the list to row 4. Both
  // forms of the pad's key are held here, and the drive is still 1.
  QTest::keyPress(&view, Qt::Key_Up, Qt::KeypadModifier);  // Num Lock off: the pad's 8 as an arrow
  EXPECT_EQ(form.inputs()[InputSet::KeyOne], (SetControl{1, 0}));
  EXPECT_EQ(form.inputs()[InputSet::KeyTwo].drive, 1);
  EXPECT_EQ(view.currentIndex().row(), 3) << "no driver's key moves through the list";
  QTest::keyRelease(&view, Qt::Key_R);
  QTest::keyRelease(&view, Qt::Key_8, Qt::KeypadModifier);
  QTest::keyRelease(&view, Qt::Key_Up, Qt::KeypadModifier);
  rig.h.SettleReleases();
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.currentIndex().row(), 4) << "the arrows are the list's";

  // F9 there gives the keyboard back to the status list.
  QTest::keyClick(&view, Qt::Key_F9);
  // The start may not have finished when the key click returns, so a match still starting is
  // accepted too. The tick that follows brings it on.
  ASSERT_TRUE(form.MatchRunning() || form.match().Starting());
  EXPECT_TRUE(form.ListBox1->hasFocus());
  rig.h.Tick();
  // Takes the messages sent up to here and drops them, so that the comparison below sees only what
  // the driver's key causes.
  rig.h.Sent();
  // Clicked mid-match: Space stops from there, and so does F8.
  ASSERT_NO_FATAL_FAILURE(click());
  QTest::keyPress(&view, Qt::Key_R);
  rig.h.Tick();
  EXPECT_EQ(rig.h.Sent(), (std::vector<MessageValue>{46, 1})) << "the driver drives";
  QTest::keyClick(&view, Qt::Key_Space);
  EXPECT_FALSE(form.MatchRunning()) << "Space is the emergency stop";
  // R was still held when Space stopped the match. It is released before the next start so that
  // the new match does not begin with a key down.
  QTest::keyRelease(&view, Qt::Key_R);
  QTest::keyClick(&view, Qt::Key_F9);
  rig.h.Tick();
  ASSERT_TRUE(form.MatchRunning());
  ASSERT_NO_FATAL_FAILURE(click());
  QTest::keyClick(&view, Qt::Key_F8);
  EXPECT_FALSE(form.MatchRunning()) << "F8 stops";
  QTest::keyClick(&view, Qt::Key_F4);
  EXPECT_FALSE(form.isVisible()) << "F4 closes";
}

// F9 from a dialog closes it and gives the keyboard back to the status list; at the start check's question it
// answers nothing.
TEST(Schedule, F9GivesTheKeyboardBackWhateverHadIt) {
  EventRig rig;
  TForm1& form = *rig.h.form;
  ResultDialog& dialog = rig.control.dialog();
  rig.PlayMatch();
  rig.control.EnterResult();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClicks(dialog.spinBox(0), "12");
  QTest::keyClick(dialog.spinBox(0), Qt::Key_F9);
  // The match does not start within the key click itself, so the test lets events run until it
  // does, for five seconds at most. The assertion after the loop reports a start that never came.
  QDeadlineTimer deadline(5000);
  while (!form.MatchRunning() && !deadline.hasExpired()) QTest::qWait(10);
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(form.MatchRunning()) << "F9 started the match";
  // `focusWidget()` names the widget that has the focus within its window, even while the window
  // is inactive. `hasFocus()` is true only in the active window, so it is checked later, after the
  // wait.
  EXPECT_EQ(form.focusWidget(), form.ListBox1);
  // The application's focus follows once the window system has activated the window.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
  QDeadlineTimer focused(5000);
  while (!form.ListBox1->hasFocus() && !focused.hasExpired()) QTest::qWait(10);
  EXPECT_TRUE(form.ListBox1->hasFocus());
  EXPECT_TRUE(rig.Read().Results(1).empty()) << "nothing typed there was confirmed";
  Guarded(form.errors(), [&] { form.StopMatch(); });

  // Holding a robot is what makes the start check ask its question when `StartGame` is called
  // below.
  Guarded(form.errors(), [&] { form.HoldRobot(Robot::AllianceOneLowBot, true); });
  bool asked = false;
  bool stillAsking = false;
  // The question runs an event loop of its own, and `StartGame` does not return until it is
  // answered. The timer is therefore set beforehand and fires inside that loop: it sends F9, notes
  // whether the box is still there, then sends Escape so that the call can return.
  QTimer::singleShot(50, &form, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    asked = box != nullptr;
    if (!box) return;
    QTest::keyClick(box, Qt::Key_F9);
    stillAsking = box->isVisible();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  Guarded(form.errors(), [&] { form.StartGame(); });
  // Where no question appeared, `StartGame` returns before the timer is due. This wait lets it
  // fire all the same, so that it finds no box and `asked` stays false.
  QTest::qWait(50);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(stillAsking) << "the question waits for its answer";
  EXPECT_FALSE(form.MatchRunning() || form.match().Starting()) << "Escape answered No";
}

// Held, Ctrl+N and Ctrl+P go on along the list, whether the window system flags the repeats or the console
// tells them (the repeat marker); no other shortcut repeats.
TEST(Schedule, HoldingCtrlNOrCtrlPMovesOn) {
  EventRig rig;
  TForm1& form = *rig.h.form;
  // The last argument flags the press as an auto-repeat, as a window system would for a held key.
  // One press and three of these move from match 1 to 5; a press and one repeat of Ctrl+P then go
  // back to 3.
  const auto repeat = [&](Qt::Key key) {
    QTest::simulateEvent(form.ListBox1, true, key, Qt::ControlModifier, QString(), true);
  };
  QTest::keyPress(form.ListBox1, Qt::Key_N, Qt::ControlModifier);
  for (int i = 0; i < 3; ++i) repeat(Qt::Key_N);
  QTest::keyRelease(form.ListBox1, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rig.control.Current().number, 5);
  QTest::keyPress(form.ListBox1, Qt::Key_P, Qt::ControlModifier);
  repeat(Qt::Key_P);
  EXPECT_EQ(rig.control.Current().number, 3);

  // The repeat marker keeps a held key's presses from the shortcuts and passes them on flagged.
  AutoRepeatMarker marker{[] { return std::vector<std::uint32_t>{57}; }};
  qApp->installEventFilter(&marker);
  // Builds the event by hand because the scan code and the time stamp matter here. A new event
  // counts as accepted, so it is ignored first; a true answer then means that something on the way
  // claimed it. For a `ShortcutOverride` that keeps the press from becoming a shortcut.
  const auto send = [&](QEvent::Type type, Qt::Key key, quint64 stamp) {
    QKeyEvent event(type, key, Qt::ControlModifier, 57, 0, 0);
    event.setTimestamp(stamp);
    event.ignore();
    QApplication::sendEvent(form.ListBox1, &event);
    return event.isAccepted();
  };
  EXPECT_FALSE(send(QEvent::ShortcutOverride, Qt::Key_N, 1000)) << "the first press is the shortcut's";
  // This click is the first press acting as a shortcut, from match 3 to 4. The two repeats stamped
  // 1500 and 1533 then go on to 5 and 6, the last of the sample's six matches, so the one at 1566
  // has nowhere to go.
  QTest::keyClick(form.ListBox1, Qt::Key_N, Qt::ControlModifier);
  for (const quint64 stamp : {1500u, 1533u}) {
    EXPECT_TRUE(send(QEvent::ShortcutOverride, Qt::Key_N, stamp));
    send(QEvent::KeyPress, Qt::Key_N, stamp);
  }
  EXPECT_EQ(rig.control.Current().number, 6);
  send(QEvent::KeyPress, Qt::Key_N, 1566);
  EXPECT_EQ(rig.control.Current().number, 6) << "the end of the list";
  send(QEvent::KeyRelease, Qt::Key_N, 1600);

  // Ctrl+R held opens its dialog once, and a held Ctrl+N moves nothing during a match.
  rig.PlayMatch();
  QTest::keyPress(form.ListBox1, Qt::Key_R, Qt::ControlModifier);
  // Closed between the press and the repeat, the dialog would be seen again if a repeat of Ctrl+R
  // could still open it.
  rig.control.dialog().reject();
  repeat(Qt::Key_R);
  EXPECT_FALSE(rig.control.dialog().isVisible());
  Guarded(form.errors(), [&] { form.StartMatch(); });
  rig.h.Tick();
  QTest::keyPress(form.ListBox1, Qt::Key_P, Qt::ControlModifier);
  repeat(Qt::Key_P);
  EXPECT_EQ(rig.control.Current().number, 6);
  Guarded(form.errors(), [&] { form.StopMatch(); });
}

TEST(Schedule, ExportsTheResultsAndTheStandingsOrSaysWhyNot) {
  EventRig rig;
  rig.PlayMatch();
  rig.control.Confirm({4, 2});
  TempDir out;
  std::optional<std::filesystem::path> folder = out.path();
  // Answers in place of the folder question. The lambda holds `folder` by reference, so assigning
  // to it later changes the next answer: a real folder first, then one that does not exist, and at
  // last none, as when the question is cancelled.
  rig.control.askExportFolder = [&] { return folder; };
  const QMenu* menu = rig.control.ExportAction->associatedObjects().isEmpty()
                          ? nullptr
                          : qobject_cast<QMenu*>(rig.control.ExportAction->associatedObjects().front());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(rig.control.ExportAction->text(), "E&xport...");
  rig.control.ExportAction->trigger();
  const std::string results = Contents((out.path() / "sample-event-results.csv").string());
  EXPECT_NE(results.find("1,Gearbox Owls,Rust Buckets,Tin Herons,Bolt Brigade,4,2,"), std::string::npos)
      << results;
  // `rfind` with position 0 can match only at the very start, so a result of 0 means that the file
  // begins with this header.
  EXPECT_EQ(Contents((out.path() / "sample-event-standings.csv").string()).rfind("rank,team,", 0), 0u);
  auto* done = rig.h.form->findChild<QMessageBox*>("ExportDone");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->text().contains(QString::fromStdString(out.path().string())));
  done->close();
  EXPECT_FALSE(rig.h.errors.isShowing());

  // The missing folder makes the write fail. The error names the results file.
  folder = out.path() / "not-there";
  rig.control.ExportAction->trigger();
  ASSERT_TRUE(rig.h.errors.isShowing());
  EXPECT_TRUE(rig.h.errors.shownText().startsWith(
      QStringLiteral("cannot write %1")
          .arg(QString::fromStdString((*folder / "sample-event-results.csv").string()))))
      << rig.h.errors.shownText().toStdString();
  // Cancelled, nothing happens; during a match it is not offered.
  folder.reset();
  rig.control.ExportAction->trigger();
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StartMatch(); });
  EXPECT_FALSE(rig.control.ExportAction->isEnabled());
  Guarded(rig.h.form->errors(), [&] { rig.h.form->StopMatch(); });
}

// The largest list the console takes: a move, a run and a result each tell one or two rows, and no tick of
// the match tells any.
TEST(Schedule, TellsTheViewOnlyTheRowsThatChanged) {
  TempDir dir;
  const std::filesystem::path list = dir.path() / "big.csv";
  {
    std::ofstream out(list);
    out << "match,one,one,two,two\n";
    // Sixty-four teams, each playing some six hundred times, four to a match.
    for (int n = 1; n <= 9999; ++n) {
      out << n;
      // The steps of 17 make the four places differ: match 1 gets teams 4, 21, 38 and 55. Modulo 4
      // the team number equals the place, so each place draws on its own sixteen teams and no team
      // meets itself.
      for (int place = 0; place < 4; ++place) out << ",Team " << (n * 4 + place * 17) % 64;
      out << "\n";
    }
  }
  ConsoleHarness h;
  EventControl control(h.Desk(), EventStore::Open(list, EventStore::Access::Console, dir.path() / "state"));
  h.form->show();
  h.form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  const QAbstractItemModel& model = *control.panel()->view().model();
  ASSERT_EQ(model.rowCount(), 9999);
  // A reset or a new layout would make the view go through all 9999 rows again, so both are
  // counted through the whole test and must stay at zero.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Collects the rows covered by the `dataChanged` signals since the last call and then clears the
  // spy, so each check sees only its own step. The set lets a row told twice count once.
  const auto rowsTold = [&] {
    std::set<int> rows;
    for (const QList<QVariant>& signal : changed) {
      const auto from = signal[0].toModelIndex();
      const auto to = signal[1].toModelIndex();
      for (int r = from.row(); r <= to.row(); ++r) rows.insert(r);
    }
    changed.clear();
    return rows;
  };
  QTest::keyClick(h.form.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(rowsTold(), (std::set<int>{0, 1}));
  Guarded(h.form->errors(), [&] { h.form->StartMatch(); });
  h.Tick();
  EXPECT_EQ(rowsTold(), (std::set<int>{1}));
  for (int i = 0; i < 20; ++i) h.Tick();
  EXPECT_EQ(rowsTold(), (std::set<int>{})) << "the ticks tell nothing";
  Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
  EXPECT_EQ(rowsTold(), (std::set<int>{1}));
  // Match 2, on row 1, gets its score, and row 2 becomes current. The search for the next match
  // goes on from the scored one, so match 1 stays behind without a result.
  control.Confirm({1, 2});
  EXPECT_EQ(rowsTold(), (std::set<int>{1, 2})) << "scored, and on to the next match without a result";
  EXPECT_EQ(control.Current().number, 3) << "match 1, passed over, waits";
  EXPECT_EQ(resets.count() + layouts.count(), 0);
}

TEST(AudienceViews, EveryTextFitsAtEverySizeWithTheLongestNames) {
  EventRig rig;
  AudienceDisplay& display = rig.h.form->audienceDisplay();
  const EventFile event = ReadEventFile(SAMPLE_EVENT);
  // Match 5 has the sample's longest names on both sides.
  const EventMatch& longest = event.matches[4];
  display.SetEventMatch(longest);
  display.SetLastResult(MatchResult{longest, {123, 9999}, "2026-12-18T14:03:07.000+01:00"});
  std::vector<ScoredMatch> results;
  // The score is the match's own number against 3, which gives the standings wins on both sides
  // and a draw: match 1 ends 1-3, match 3 ends 3-3 and match 5 ends 5-3.
  for (const auto& match : event.matches) results.push_back({match.teams, {match.number, 3}});
  display.SetStandings(Standings(results, event.Teams()));
  using Mode = AudienceDisplay::Mode;
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(3840, 2160)}) {
    display.resize(size);
    for (const Mode mode : {Mode::Clock, Mode::NextMatch, Mode::LastResult, Mode::Standings}) {
      display.SetMode(mode);
      // `drawnTexts()` tells what the last painting drew, so the display must be painted after
      // each change of size or mode and before the texts are read.
      display.grab();  // paints
      const QString where =
          QStringLiteral("%1x%2 mode %3").arg(size.width()).arg(size.height()).arg(int(mode));
      QString all;
      for (const auto& text : display.drawnTexts()) {
        // The space keeps neighbouring texts apart, and a name broken at a space over two
        // consecutive texts is still found whole.
        all += text.text + u' ';
        EXPECT_TRUE(QRectF(display.rect()).contains(text.ink))
            << where.toStdString() << ": " << text.text.toStdString() << " runs off";
        // Readable from the hall: no text shrinks to a smudge.
        EXPECT_GE(text.ink.height(), 6) << where.toStdString() << ": " << text.text.toStdString();
      }
      // The standings are checked only for fit and height, not for the teams of this match.
      if (mode != Mode::Standings) {
        for (const QStringList& side : longest.teams) {
          for (const QString& team : side) EXPECT_TRUE(all.contains(team)) << where.toStdString();
        }
      }
    }
    // Texts that stand side by side do not run into each other.
    display.SetMode(Mode::NextMatch);
    // The loop above ended on the standings, so the next-match view has to be painted before its
    // texts are compared. Starting `j` after `i` takes each pair once and never compares a text
    // with itself.
    display.grab();
    const auto& drawn = display.drawnTexts();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        EXPECT_FALSE(drawn[i].ink.intersects(drawn[j].ink))
            << drawn[i].text.toStdString() << " / " << drawn[j].text.toStdString();
      }
    }
  }
  display.SetMode(Mode::Blank);
  const QImage blank = display.grab().toImage();
  EXPECT_EQ(blank.pixelColor(blank.width() / 2, blank.height() / 2), QColor(Qt::black));
}

}  // namespace
}  // namespace vellacorde
