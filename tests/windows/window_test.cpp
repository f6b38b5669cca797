/*
 * Checks what the operator sees and hears at the main window: its layout, menus, keys, status
 * lines, error box, sound check and break display. A test that needs the window builds its own
 * ConsoleHarness, acts through the form's actions or handlers, and then compares widget texts, the
 * sound calls recorded in h.sound.calls and the messages that h.Sent() returns. The sound calls
 * pile up and Sent() hands over what has gone out since it was last asked, so a test empties both
 * before the step it wants to judge. Match and break time moves only when a test advances the
 * harness's clock or steps it, which lets minutes of countdown pass at once.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/event/event_file.h"
#include "console/event/event_store.h"
#include "console/windows/Unit3.h"
#include "console/windows/audience_display.h"
#include "console/windows/event_control.h"
#include "console/windows/looks.h"
#include "input/key_sets.h"
#include "input/virtual_key.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using testing::TempDir;

// The message list to compare with Sent() when n stops and nothing else are due. With n of 0 it is
// empty, which then demands that nothing at all was sent.
std::vector<MessageValue> AllStops(std::size_t n) {
  return std::vector<MessageValue>(n, 1);
}

// Matches the whole recorded string, so "play 1" is not found in "play 10". It sees only the calls
// made since the list was last cleared.
bool Called(const ConsoleHarness& h, const std::string& call) {
  return std::find(h.sound.calls.begin(), h.sound.calls.end(), call) != h.sound.calls.end();
}

TEST(MainWindow, ControlsStandWhereTheDesignPutsThem) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  f.show();
  EXPECT_EQ(f.windowTitle(), "Vellacorde Control Centre");
  EXPECT_EQ(f.centralWidget()->size(), QSize(277, 262));
  struct Expected {
    QWidget* widget;
    QRect geometry;
  };
  // Positions are relative to the parent and leave no gap at the bottom: the clock ends at 109 +
  // 25 = 134, where the list begins, and the list ends at 134 + 128 = 262, the height of the
  // central widget.
  for (const auto& [widget, geometry] : std::initializer_list<Expected>{
           {f.Image1, {8, 8, 145, 89}},
           {f.Bevel1, {32, 8, 129, 89}},
           {f.Bevel2, {8, 32, 265, 73}},
           {f.Button3, {168, 8, 99, 25}},
           {f.Button1, {168, 40, 99, 25}},
           {f.Button2, {168, 72, 99, 25}},
           {f.TimeLabel, {0, 109, 277, 25}},
           {f.ListBox1, {0, 134, 277, 128}},
       }) {
    EXPECT_EQ(widget->geometry(), geometry) << widget->objectName().toStdString();
  }
  EXPECT_EQ(f.Button3->text(), "Basic Control");
  EXPECT_EQ(f.Button1->text(), "Start Game");
  EXPECT_EQ(f.Button2->text(), "Stop Game");
  EXPECT_EQ(f.TimeLabel->font().pixelSize(), 21);
  EXPECT_TRUE(f.TimeLabel->font().bold());
  EXPECT_EQ(f.font().pixelSize(), 11);
  EXPECT_EQ(f.palette().color(QPalette::Window), QColor(149, 160, 215));
  EXPECT_EQ(f.ListBox1->frameShape(), QFrame::NoFrame);
  EXPECT_FALSE(f.Image1->pixmap().isNull()) << "the logo is embedded";

  // Tab order: list, Start, Stop, Basic Control.
  const std::set<QWidget*> stops{f.ListBox1, f.Button1, f.Button2, f.Button3};
  std::vector<QWidget*> order;
  QWidget* w = f.ListBox1;
  // The focus chain is a ring that also holds widgets outside the four of interest, so those are
  // passed over. The walk ends on coming back to the list box; the limit of 8 ends it too if the
  // four should go round without the list box closing the ring.
  do {
    if (stops.count(w)) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != f.ListBox1 && order.size() < 8);
  EXPECT_EQ(order, (std::vector<QWidget*>{f.ListBox1, f.Button1, f.Button2, f.Button3}));
}

TEST(MainWindow, HasOneSizeAndNoMinimiseOrMaximise) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  f.show();
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  // The fixed size belongs to the central widget, and the menu bar's height comes on top of it.
  // That height depends on style and font, so it is asked for and not written as a number.
  EXPECT_EQ(f.height(), 262 + f.menuBar()->height());
  // With equal minimum and maximum sizes Qt clamps this request, so the central widget must keep
  // its 277 by 262.
  f.resize(600, 600);
  EXPECT_EQ(f.centralWidget()->size(), QSize(277, 262));
  const Qt::WindowFlags flags = f.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

TEST(MainWindow, StartsWithFourEmptyStatusLinesTheTowerLineAndTheFullClock) {
  ConsoleHarness h;
  QListWidget& list = *h.form->ListBox1;
  // Four drivers' lines in rows 0 to 3, then the tower's line, then one line for each of two
  // joysticks in rows 5 and 6. A new row placed before the joysticks shifts the fixed indexes
  // below.
  ASSERT_EQ(list.count(), 7);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.item(i)->text(), "");
  EXPECT_EQ(list.item(TForm1::TowerLineRow)->text(), "Tower: not heard");
  EXPECT_EQ(list.item(5)->text(), "Joystick 1: not connected") << "the joysticks' lines come last";
  EXPECT_EQ(list.item(6)->text(), "Joystick 2: not connected");
  EXPECT_EQ(h.form->TimeLabel->text(), "120");
  EXPECT_TRUE(h.form->Timer1->isActive()) << "the idle pulse runs from start-up";
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  // The form has to start from the standard assignment of robots, since a match started without
  // touching the menus uses what stands here.
  EXPECT_EQ(h.form->commands().RobotAssignment.sets, StandardAssignment.sets);
  EXPECT_TRUE(h.Sent().empty()) << "nothing goes on the air at start-up";
}

TEST(MainWindow, MenuItemsCarryTheirTextsAndPlainFunctionKeys) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  EXPECT_EQ(f.FileMenu->title(), "&File");
  EXPECT_EQ(f.HelpMenu->title(), "&Help");
  struct Item {
    QAction* action;
    const char* text;
    QKeySequence key;
  };
  // The shortcuts are function keys without modifiers. About has none, which an empty QKeySequence
  // stands for.
  for (const auto& [action, text, key] : std::initializer_list<Item>{
           {f.Begin1, "&Begin", QKeySequence(Qt::Key_F9)},
           {f.End1, "&End", QKeySequence(Qt::Key_F8)},
           {f.Messages1, "&Messages", QKeySequence(Qt::Key_F3)},
           {f.Exit1, "E&xit", QKeySequence(Qt::Key_F4)},
           {f.About1, "&About", QKeySequence()},
       }) {
    EXPECT_EQ(action->text(), text);
    EXPECT_EQ(action->shortcut(), key) << text;
  }
}

// The letter Alt opens a menu or picks an item with; none when the text has no single "&".
QChar MenuLetter(const QString& text) {
  // Stopping one short of the end keeps text[i + 1] in range, so a lone "&" as the last character
  // gives no letter. For "E&xit" the loop stops at i = 1 and returns 'X'.
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    // Qt shows "&&" as a plain ampersand. Both characters are skipped, or the second would be
    // taken for the mark before a letter: "A && &B" must give 'B'.
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  // A null QChar, which the menu check below tests for before it compares letters.
  return {};
}

// Walks the real menu bar, an event's menu included, so that every menu and item added later is held to the
// rule: no letter of the console's own is a driver's key, and no two menus, nor two items of a menu, share
// one. File and Help with File's match items and About keep their fixed texts, letters and all.
TEST(MainWindow, MenuLettersAreNoDriversKeyAndNeverShared) {
  ConsoleHarness h;
  TempDir dir;
  const auto list = dir.path() / "event.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before EventStore::Open reads it on the next line.
  std::ofstream(list) << "match,one,one,two,two\n1,Owls,,Herons,\n";
  // Kept as a local because its Event menu has to be on the bar while the walk runs. Being
  // declared last, it is also destroyed before the folder and the window it uses.
  EventControl event(h.Desk(), EventStore::Open(list, EventStore::Access::Console, dir.path() / "state"));
  const std::set<QString> fixedTexts{"&File", "&Begin", "&End", "&Messages", "E&xit", "&Help", "&About"};
  std::set<QString> fixedSeen;
  // Two rules with different reach: every letter must be new in the set passed in, but only texts
  // outside the fixed list must also keep off the drivers' keys. A fixed text still takes its
  // letter, so a new item in File cannot reuse the 'B' of "&Begin".
  const auto check = [&](const QString& text, std::set<QChar>& taken, const QString& where) {
    if (fixedTexts.contains(text)) fixedSeen.insert(text);
    const QChar letter = MenuLetter(text);
    if (letter.isNull()) return;
    EXPECT_TRUE(taken.insert(letter).second) << where.toStdString() << ": " << text.toStdString() << " takes "
                                             << QString(letter).toStdString() << ", which another has";
    if (fixedTexts.contains(text)) return;
    // Translates the letter as if typed without modifiers, because that is the form in which
    // DrivesASet knows the drivers' keys.
    const int key = VirtualKeyFor(letter.unicode(), Qt::NoModifier);
    EXPECT_FALSE(DrivesASet(key)) << where.toStdString() << ": " << text.toStdString() << " opens on "
                                  << QString(letter).toStdString() << ", a driver's key";
  };
  std::set<QChar> bar;
  int items = 0;
  for (QAction* top : h.form->menuBar()->actions()) {
    ASSERT_NE(top->menu(), nullptr) << top->text().toStdString();
    check(top->text(), bar, "menu bar");
    // A fresh set for each menu, as letters need to differ only among items that are open
    // together. The titles on the bar share the one set outside the loop.
    std::set<QChar> inMenu;
    for (QAction* item : top->menu()->actions()) {
      if (item->isSeparator()) continue;
      check(item->text(), inMenu, top->text());
      ++items;
    }
  }
  // Keeps the list of exceptions honest: a fixed text that is renamed or removed fails here and
  // cannot linger as an unused exemption.
  EXPECT_EQ(fixedSeen, fixedTexts) << "every fixed text is there as it is";
  // These lower bounds stop the test from passing on an empty walk. Letters are counted here, one
  // for each title that has one.
  EXPECT_GE(bar.size(), 5u) << "File, View, Robots, Event and Help";
  EXPECT_GE(items, 20) << "the walk reached the items";
}

TEST(MainWindow, FunctionKeysReachTheirActions) {
  ConsoleHarness h;
  TForm1& f = *h.form;
  f.show();
  f.activateWindow();
  // Shortcuts act only in an active, visible window, so the keys wait until the window system has
  // shown it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

  QTest::keyClick(&f, Qt::Key_F9);
  EXPECT_TRUE(f.MatchRunning());
  QTest::keyClick(&f, Qt::Key_F8);
  EXPECT_FALSE(f.MatchRunning());
  EXPECT_EQ(f.TimeLabel->text(), "Match Terminated");

  QTest::keyClick(&f, Qt::Key_F4);
  EXPECT_FALSE(f.isVisible()) << "F4 closes the console";
}

TEST(MainWindow, AboutBoxShowsItsTextsAndComesForwardWhenShownAgain) {
  ConsoleHarness h;
  TAboutBox& about = *h.form->aboutBox();
  EXPECT_FALSE(about.isVisible());
  h.form->About1->trigger();
  ASSERT_TRUE(about.isVisible());
  EXPECT_FALSE(about.isModal());
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(298, 213));
  EXPECT_EQ(about.ProductName->text(), "Product Name: Marrowfen");
  EXPECT_EQ(about.Version->text(), "Version: 3.2.4.31");
  EXPECT_EQ(about.Label1->text(), "Comments:");
  EXPECT_TRUE(about.Comments->wordWrap());
  EXPECT_EQ(about.OKButton->geometry(), QRect(111, 180, 75, 25));
  EXPECT_TRUE(about.OKButton->isDefault());

  const QPoint placed = about.pos();
  // Moves the box off its first place, so that a second show which placed it anew would be seen in
  // the position compared below.
  about.move(placed + QPoint(40, 40));
  QTest::mouseClick(h.form->Image1, Qt::LeftButton);
  EXPECT_EQ(about.pos(), placed + QPoint(40, 40)) << "a second show only brings it forward";
  QTest::mouseClick(about.ProgramIcon, Qt::LeftButton);
  EXPECT_TRUE(about.isVisible());

  about.OKButton->click();
  EXPECT_FALSE(about.isVisible());
  QTest::mouseClick(h.form->Image1, Qt::LeftButton);
  EXPECT_TRUE(about.isVisible()) << "it can be shown again";
}

// The console's style builds the menu bar's overflow button from the same pictures as the style it stands in
// for, in both directions.
TEST(ConsoleStyle, GivesTheMenuBarItsOwnOverflowIcon) {
  // A separate instance of the current style, made by name before UseConsoleStyle puts the
  // console's own in its place. Taken afterwards, the name could lead to the console's style and
  // the comparison would prove nothing.
  std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
  ASSERT_NE(plain, nullptr);
  looks::UseConsoleStyle();
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction);
    QApplication::setLayoutDirection(direction);
    const QIcon expected = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    // Without this an icon with no sizes would skip the loop below and pass with no picture
    // compared.
    ASSERT_FALSE(expected.availableSizes().isEmpty());
    EXPECT_EQ(icon.availableSizes(), expected.availableSizes());
    for (const QSize size : expected.availableSizes()) {
      EXPECT_EQ(icon.pixmap(size).toImage(), expected.pixmap(size).toImage()) << size.width();
    }
  }
  // The layout direction belongs to the whole application, so it is put back for the tests that
  // run later in this process.
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(IdlePulse, CyclesSeventyStepsBetweenFourAndTwoFiftyThree) {
  PulseState pulse;
  std::vector<int> levels;
  // One lead-in value and two full cycles: 1 + 2 * 70 = 141. The level climbs by 7 from 15 at
  // index 1 to 253 at index 35, drops to 242 at index 36 and falls by 7 to 4 at index 70. Index 71
  // is 15 again.
  for (int i = 0; i < 141; ++i) levels.push_back(AdvancePulse(pulse));
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[1], 15);
  EXPECT_EQ(levels[2], 22);
  const auto top = std::find(levels.begin(), levels.end(), 253);
  ASSERT_NE(top, levels.end());
  EXPECT_EQ(*(top - 1), 246);
  EXPECT_EQ(*(top + 1), 242) << "turns at 249";
  const auto bottom = std::find(top, levels.end(), 4);
  ASSERT_NE(bottom, levels.end());
  EXPECT_EQ(*(bottom + 1), 15) << "turns at 8";
  // Compares indexes 1 to 70 with 71 to 140. Index 0 is left out because the starting level of 1
  // never comes back, and for the same reason the minimum below is sought from index 1.
  for (std::size_t i = 1; i + 70 < levels.size(); ++i) EXPECT_EQ(levels[i], levels[i + 70]) << i;
  EXPECT_EQ(*std::min_element(levels.begin() + 1, levels.end()), 4);
  EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 253);
}

TEST(IdlePulse, ColoursTheClockPureRed) {
  ConsoleHarness h;
  // Two ticks by hand give the levels 1 and then 15, and the second is the red value expected
  // here.
  h.form->Timer1Timer();
  h.form->Timer1Timer();
  EXPECT_EQ(h.form->TimeLabel->palette().color(QPalette::WindowText), QColor(15, 0, 0));
}

TEST(StatusList, ShowsEachSetWithItsEffectorThenDriveText) {
  SetControlTable sets;
  sets[InputSet::PadTwo] = {1, 2};
  sets[InputSet::KeyOne] = {4, 1};
  const auto lines = StatusLines(sets);
  // The lines come in the fixed order Pad One, Pad Two, Key One, Key Two, whichever set was filled
  // first, and an untouched set reads "off" and "stop". Spaces count in the comparison, the double
  // and trailing ones included.
  EXPECT_EQ(lines[0], "Pad One: effector off stop ");
  EXPECT_EQ(lines[1], "Pad Two: effector reverse  drive ");
  EXPECT_EQ(lines[2], "Key One: effector forward right ");
  EXPECT_EQ(lines[3], "Key Two: effector off stop ");
}

TEST(ErrorReporter, KeepsOneBoxAndCountsRepeats) {
  ConsoleHarness h;
  ErrorReporter& errors = h.form->errors();
  for (int i = 0; i < 10; ++i) errors.Report(QStringLiteral("I/O error 5 writing to the tower"));
  EXPECT_TRUE(errors.isShowing());
  // Ten reports of one text must share a single box, whose text carries the count. A different
  // text reuses that box and starts without a count.
  EXPECT_EQ(h.form->findChildren<QMessageBox*>().size(), 1);
  EXPECT_TRUE(errors.shownText().contains("10 times")) << errors.shownText().toStdString();
  EXPECT_FALSE(errors.box()->isModal());

  errors.Report(QStringLiteral("another fault"));
  EXPECT_EQ(h.form->findChildren<QMessageBox*>().size(), 1);
  EXPECT_EQ(errors.shownText(), "another fault");
}

// The console's lines on standard error while it lives, one entry a line.
class StandardErrorLines {
 public:
  // Takes over Qt's message handler for the life of the object, so messages are collected here and
  // not passed on to the earlier handler.
  StandardErrorLines() : previous_(qInstallMessageHandler(&Take)) { current_ = this; }
  ~StandardErrorLines() {
    // The earlier handler goes back first, so no new message is sent to Take once current_ is
    // null.
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  StandardErrorLines(const StandardErrorLines&) = delete;
  StandardErrorLines& operator=(const StandardErrorLines&) = delete;
  std::vector<std::string> lines;

 private:
  static void Take(QtMsgType, const QMessageLogContext& context, const QString& text) {
    // Keeps only messages whose logging category begins with "vellacorde.", so that Qt's own
    // warnings cannot upset the exact comparisons of lines.
    if (current_ && context.category && std::string_view(context.category).starts_with("vellacorde.")) {
      current_->lines.push_back(text.toStdString());
    }
  }
  // Qt takes a plain function as handler, which has no object of its own, so Take finds the
  // collector through this pointer. Only one may live at a time: a second would take the pointer
  // over and leave it null when it goes.
  static inline StandardErrorLines* current_ = nullptr;
  QtMessageHandler previous_;
};

// A tower unplugged with stops owed fails every retry: standard error and the record hear of it once, and
// once more with its count when the box's count of it ends, whatever ends it.
TEST(ErrorReporter, WritesARepeatedErrorOnceAndItsCountWhenTheBoxsCountEnds) {
  const std::string failure = "I/O error 5 writing to the tower at /dev/ttyS0";
  const std::string counted = failure + " (27 times)";
  struct Ending {
    const char* what;
    std::function<void(ErrorReporter&)> end;
    // The lines the ending itself writes, expected after the count line. It is empty for endings
    // that only close the count.
    std::vector<std::string> after;
  };
  // A report of a packet that was written, which is how the reporter learns that the tower answers
  // again. It is declared outside the loop because one of the endings holds it by reference.
  PacketReport written;
  written.attempt.written = true;
  written.attempt.number = 9;
  for (const Ending& ending : std::initializer_list<Ending>{
           {"another error",
            [](ErrorReporter& e) { e.Report(QStringLiteral("another fault")); },
            {"another fault"}},
           {"the box closed", [](ErrorReporter& e) { e.box()->close(); }, {}},
           {"the tower back",
            [&](ErrorReporter& e) { e.PacketSent(written); },
            {ErrorReporter::TowerBackText}},
           {"the console closing", [](ErrorReporter& e) { e.EndRepeats(); }, {}},
       }) {
    SCOPED_TRACE(ending.what);
    ConsoleHarness h;
    ErrorReporter& errors = h.form->errors();
    QSignalSpy reported(&errors, &ErrorReporter::reported);
    QSignalSpy ended(&errors, &ErrorReporter::repeatsEnded);
    // Created after the harness and destroyed before it, so lines written while the console starts
    // up or shuts down are not collected.
    StandardErrorLines stderrLines;
    // The first report is logged and signalled at once. The other 26 only raise the count in the
    // box.
    for (int i = 0; i < 27; ++i) errors.Report(IoError(failure, 5));
    EXPECT_EQ(stderrLines.lines, std::vector<std::string>{failure});
    EXPECT_EQ(reported.count(), 1);
    EXPECT_EQ(ended.count(), 0) << "the count is written once it is over";
    EXPECT_TRUE(errors.shownText().contains("(27 times)"));

    ending.end(errors);
    // The order matters: the count of the old error is written before the line of whatever ended
    // it, so the record reads in the order things happened.
    std::vector<std::string> expected{failure, counted};
    expected.insert(expected.end(), ending.after.begin(), ending.after.end());
    EXPECT_EQ(stderrLines.lines, expected);
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].toString().toStdString(), failure);
    EXPECT_EQ(ended[0][1].toInt(), 27);
    // The count was already closed by the ending, so this further call must find nothing to write.
    errors.EndRepeats();
    EXPECT_EQ(ended.count(), 1) << "a count is written once";
  }

  // An error that came once has no count to write; one that comes again after its box was closed is new.
  ConsoleHarness h;
  ErrorReporter& errors = h.form->errors();
  StandardErrorLines stderrLines;
  errors.Report(QString::fromStdString(failure));
  // Closing after a single report writes no count line. The next two reports therefore start a new
  // run, which logs the text once and then "(2 times)", three lines in all.
  errors.box()->close();
  errors.Report(QString::fromStdString(failure));
  errors.Report(QString::fromStdString(failure));
  errors.EndRepeats();
  EXPECT_EQ(stderrLines.lines, (std::vector<std::string>{failure, failure, failure + " (2 times)"}));
}

// Wherever the main window stands, the box leaves all of it in view while the screen has room beside it.
TEST(ErrorReporter, StandsBesideTheMainWindow) {
  ConsoleHarness h;
  const QRect screen = h.form->screen()->availableGeometry();
  // Top left, top right and bottom centre: no one fixed side for the box would suit all three, so
  // it has to look for room.
  for (const QPoint& at :
       {QPoint(0, 0), QPoint(screen.right() - h.form->width(), 0),
        QPoint(screen.center().x() - h.form->width() / 2, screen.bottom() - h.form->height())}) {
    h.form->move(at);
    h.form->show();
    h.form->errors().Report(QStringLiteral("I/O error 5 writing to the tower at /dev/ttyS0"));
    // The frame's rectangle includes the title bar and borders, which would cover the main window
    // just as the contents would.
    const QRect box = h.form->errors().box()->frameGeometry();
    EXPECT_FALSE(box.intersects(h.form->frameGeometry()))
        << "box " << box.x() << "," << box.y() << " window " << h.form->x() << "," << h.form->y();
    EXPECT_TRUE(screen.contains(box));
    // Closed so that the next round opens the box afresh and places it for the window's new
    // position.
    h.form->errors().box()->close();
  }
}

TEST(ErrorReporter, AnErrorInAHandlerAbandonsItAndTheWindowCarriesOn) {
  ConsoleHarness h;
  // With the far end of the pseudo-terminal closed, the console's writes to its own end fail with
  // an I/O error.
  h.tower.CloseMaster();
  h.form->Button1->click();  // the start burst cannot be written
  EXPECT_TRUE(h.form->errors().isShowing());
  EXPECT_TRUE(h.form->errors().shownText().startsWith("I/O error"))
      << h.form->errors().shownText().toStdString();
  // A start whose burst failed must not leave a match running. The About box then shows that the
  // window still handles actions after the error.
  EXPECT_FALSE(h.form->MatchRunning());
  h.form->About1->trigger();
  EXPECT_TRUE(h.form->aboutBox()->isVisible());
}

// Mute and the sound check, from the View menu's shortcuts: what the operator sees and what the sound bank is
// asked to do.
TEST(MainWindow, MuteShowsInTheTitleAndTheSoundCheckPlaysEachCueOutsideAMatch) {
  ConsoleHarness h;
  h.form->MuteAction->trigger();
  EXPECT_EQ(h.form->windowTitle(), "Vellacorde Control Centre (muted)");
  h.form->MuteAction->trigger();
  EXPECT_EQ(h.form->windowTitle(), "Vellacorde Control Centre");
  EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"mute", "unmute"}));
  EXPECT_EQ(h.form->MuteAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));

  h.sound.calls.clear();
  h.form->SoundCheckAction->trigger();
  // This test gives the cues no lengths, so all three follow each other within the one trigger.
  // The next test sets lengths and sees them one at a time.
  EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"play 0", "play 1", "play 9"}));
  EXPECT_EQ(h.form->TimeLabel->text(), "120") << "the countdown reads as before";
  EXPECT_TRUE(h.Sent().empty()) << "a sound check sends nothing";

  h.form->StartMatch();
  EXPECT_FALSE(h.form->SoundCheckAction->isEnabled()) << "never during a match";
  h.sound.calls.clear();
  // Called directly, past the disabled menu item, to show that the handler itself refuses during a
  // match.
  h.form->SoundCheck();
  EXPECT_TRUE(h.sound.calls.empty());
  h.form->StopMatch();
  EXPECT_TRUE(h.form->SoundCheckAction->isEnabled());
}

// The sound check plays one cue after the other without holding the console: Space, F8 and F4 act at once
// during it, and end it.
TEST(MainWindow, TheSoundCheckHoldsNothingAndAStopEndsIt) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> act;
    // How many all-stop messages the action must send. Closing the window outside a match sends
    // none.
    std::size_t stops;
  };
  const std::vector<Case> cases = {
      {"Space", [](TForm1& f) { f.EmergencyStop(); }, 2},
      {"F8", [](TForm1& f) { f.End1->trigger(); }, 4},
      {"F4", [](TForm1& f) { f.close(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleHarness h;
    // Lengths in milliseconds by cue number. They make the check wait between cues, which gives
    // the action a moment to interrupt.
    h.sound.lengths = {{0, milliseconds(3500)}, {1, milliseconds(650)}, {9, milliseconds(800)}};
    h.form->show();
    h.form->SoundCheckAction->trigger();
    EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"play 0"}));
    EXPECT_EQ(h.form->TimeLabel->text(), "Start cue");
    h.Steps(milliseconds(3500));
    EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"play 0", "play 1"}));
    EXPECT_EQ(h.form->TimeLabel->text(), "Stop horn");
    // 300 ms into the 650 ms horn, so the cue is still sounding when the action comes.
    h.Steps(milliseconds(300));
    // The robots on the bench drive on a hand-typed command: the stop must not wait for the cues.
    h.link.SendCommand(45);
    h.link.SendCommand(45);
    // Drops the two drive commands from the record, so that the next call returns only what the
    // action sent.
    h.Sent();
    h.sound.calls.clear();
    c.act(*h.form);
    EXPECT_EQ(h.Sent(), AllStops(c.stops));
    EXPECT_FALSE(h.form->match().SoundChecking());
    // The sound list was emptied just before the action, so the first entry is the action's first
    // call to the sound bank: the horn must stop before anything else plays.
    EXPECT_EQ(h.sound.calls.front(), "stop 1") << "the check's cue is cut short";
    // Long enough for a check still alive to show itself: the horn had 350 ms left, after which
    // cue 9 would have started.
    h.Steps(seconds(2));
    EXPECT_FALSE(Called(h, "play 9")) << "the check is over";
    // The clock's text is not compared after F4, which closes the window. F8 leaves its
    // termination text, while Space gives back the full 120.
    if (c.stops != 0) {
      EXPECT_EQ(h.form->TimeLabel->text(), std::string(c.name) == "F8" ? "Match Terminated" : "120");
    }
  }
}

// A break on the audience display: its countdown on the match's clock, its chime once at the end, and a
// match that starts ends it unheard.
TEST(MainWindow, ABreakCountsDownOnTheAudienceDisplayAndChimesOnceAtItsEnd) {
  ConsoleHarness h;
  AudienceDisplay& room = h.form->audienceDisplay();
  h.form->StartBreak(2);
  EXPECT_TRUE(room.isVisible());
  EXPECT_EQ(room.mode(), AudienceDisplay::Mode::Break);
  EXPECT_EQ(room.breakText(), "2:00");
  // 120 - 61 = 59 seconds left, which also takes the display across the minute. The display is
  // stepped by hand because only the harness's clock has moved.
  h.clock.Advance(std::chrono::seconds(61));
  room.StepBreak();
  EXPECT_EQ(room.breakText(), "0:59");
  EXPECT_TRUE(h.sound.calls.empty());
  h.clock.Advance(std::chrono::seconds(59));
  // The first step reaches the end at 61 + 59 = 120 seconds and chimes. The second shows that a
  // finished break does not chime again.
  room.StepBreak();
  room.StepBreak();
  EXPECT_EQ(room.mode(), AudienceDisplay::Mode::Clock) << "without an event the clock follows the break";
  EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"play 10"})) << "the break's own end, once";

  h.sound.calls.clear();
  h.form->StartBreak(1);
  h.form->StartMatch();
  EXPECT_EQ(room.mode(), AudienceDisplay::Mode::Clock);
  EXPECT_FALSE(h.form->BreakAction->isEnabled());
  // Well past the end of the one-minute break, so a break that had outlived the start of the match
  // would chime at the next step.
  h.clock.Advance(std::chrono::minutes(2));
  room.StepBreak();
  // Counts the one chime and does not ask for an empty list, because the match that started may
  // have recorded sounds of its own.
  EXPECT_EQ(std::count(h.sound.calls.begin(), h.sound.calls.end(), "play 10"), 0);
}

}  // namespace
}  // namespace vellacorde
