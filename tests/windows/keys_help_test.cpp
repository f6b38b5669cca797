// Help > Keys: the one table of the keys the console answers, against the shortcuts the real window carries,
// the drivers' keys the key sets take and the manual page; and the dialog that shows it, which leaves the
// stopping keys live and the keyboard with the drivers once it closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "console/event/event_store.h"
#include "console/windows/event_control.h"
#include "console/windows/keys_help.h"
#include "input/key_sets.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using testing::TempDir;
using Messages = std::vector<MessageValue>;

// Every action of the menus, submenus included, and of the window itself (Escape is one).
void CollectActions(const QList<QAction*>& actions, std::vector<QAction*>& into) {
  for (QAction* action : actions) {
    into.push_back(action);
    // A submenu hangs off an action, and menu() is null for a plain command. The submenu's own
    // action is collected too; without a shortcut it adds nothing later.
    if (action->menu() != nullptr) CollectActions(action->menu()->actions(), into);
  }
}

// Compares the shortcuts found by walking the live window with those the help table claims, in
// both directions. A table line without a shortcut fails the middle loop, a shortcut without a
// table line the last one.
TEST(KeysHelp, NamesEveryShortcutTheWindowCarriesAndNoOther) {
  ConsoleHarness h;
  // With an event, so that its menu and the audience views are there too.
  TempDir dir;
  const auto list = dir.path() / "event.csv";
  std::ofstream(list) << "match,one,one,two,two\n1,Owls,,Herons,\n";
  EventControl event(h.Desk(), EventStore::Open(list, EventStore::Access::Console, dir.path() / "state"));

  std::vector<QAction*> actions;
  CollectActions(h.form->menuBar()->actions(), actions);
  CollectActions(h.form->actions(), actions);
  // Keyed by portable text, which does not change with the user's language. An action reached both
  // through a menu and through the window overwrites its own entry.
  std::map<QString, QString> carried;  // shortcut, the action's text
  for (QAction* action : actions) {
    for (const QKeySequence& key : action->shortcuts()) {
      carried[key.toString(QKeySequence::PortableText)] =
          action->text().isEmpty() ? action->objectName() : action->text();
    }
  }
  std::set<QString> listed;
  for (const KeyHelpSection& section : KeysHelp()) {
    for (const KeyHelp& line : section.lines) {
      for (const QKeySequence& key : line.shortcuts) {
        const QString text = key.toString(QKeySequence::PortableText);
        EXPECT_TRUE(listed.insert(text).second) << text.toStdString() << " is listed twice";
        EXPECT_TRUE(carried.contains(text))
            << "the table lists " << text.toStdString() << " (" << line.keys.toStdString()
            << "), which nothing in the window carries";
      }
    }
  }
  for (const auto& [key, action] : carried) {
    EXPECT_TRUE(listed.contains(key))
        << action.toStdString() << " carries " << key.toStdString() << ", which Help > Keys does not list";
  }
  // A shortcut that the walk misses and the table omits would slip past both loops, so the walk
  // must find a minimum number.
  EXPECT_GE(carried.size(), 20u) << "the walk reached the event's shortcuts and the window's own";
}

TEST(KeysHelp, NamesEveryDriversKeyAndOnlyThose) {
  std::set<int> listed;
  for (const KeyHelpSection& section : KeysHelp()) {
    for (const KeyHelp& line : section.lines) listed.insert(line.drivingKeys.begin(), line.drivingKeys.end());
  }
  // Comparing the two answers for each code from 0 to 255 catches both a driving key left out of
  // the table and a listed key that no set takes.
  for (int key = 0; key < 256; ++key) {
    EXPECT_EQ(listed.contains(key), DrivesASet(key)) << "virtual key 0x" << std::hex << key;
  }
}

// The KEYS section of the manual page, its roff taken out and its blanks folded.
QString ManualKeys() {
  std::ifstream in(VELLACORDE_MANUAL_PAGE);
  std::stringstream page;
  page << in.rdbuf();
  QString text;
  bool inKeys = false;
  for (const QString& line : QString::fromStdString(page.str()).split('\n')) {
    if (line.startsWith(".SH")) {
      // Each .SH line closes the section before it, so only the lines between .SH KEYS and the
      // next heading are kept.
      inKeys = line.simplified() == ".SH KEYS";
      continue;
    }
    if (!inKeys) continue;
    QString plain = line;
    // Drops a macro at the start of the line and keeps its arguments: ".B F9" becomes "F9", and a
    // bare ".TP" becomes empty.
    plain.remove(QRegularExpression(R"(^\.[A-Z]+ ?)"));
    plain.remove(QRegularExpression(R"(\\f[BIRP])"));
    plain.replace("\\-", "-")
        .replace("\\(->", ">")
        .replace("\\(em", "-")
        .remove("\\&")
        .remove("\\%")
        .remove('"');
    // The added blank keeps words on neighbouring source lines apart, so a key's name split over
    // two lines still matches once the blanks are folded.
    text += plain + ' ';
  }
  return text.simplified();
}

TEST(KeysHelp, TheManualPageNamesTheSameKeys) {
  const QString manual = ManualKeys();
  ASSERT_FALSE(manual.isEmpty()) << "no KEYS section in " << VELLACORDE_MANUAL_PAGE;
  for (const KeyHelpSection& section : KeysHelp()) {
    for (const KeyHelp& line : section.lines) {
      EXPECT_TRUE(manual.contains(line.keys.simplified())) << line.keys.toStdString() << " is not in KEYS";
    }
  }
}

// Activation arrives through the event loop, so this waits with qWait, which keeps events running,
// for about five seconds at most. A timeout gives false instead of a hang.
bool HasKeyboard(QWidget* window) {
  QDeadlineTimer deadline(5000);
  while (QApplication::activeWindow() != window && !deadline.hasExpired()) QTest::qWait(5);
  return QApplication::activeWindow() == window;
}

// Each test gets its own shown and active main window. The dialog is opened through the menu
// action, and test keys go to the widget that has the focus, as real ones would.
class KeysDialogAtTheConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    h.form->show();
    h.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
  }
  // The dialog open and holding the keyboard, as after the operator clicked it.
  KeysDialog& OpenWithTheKeyboard() {
    h.form->KeysAction->trigger();
    KeysDialog& dialog = *h.form->keysDialog();
    dialog.activateWindow();
    EXPECT_TRUE(HasKeyboard(&dialog));
    return dialog;
  }
  QWidget* Keyboard() { return QApplication::focusWidget() ? QApplication::focusWidget() : h.form.get(); }

  ConsoleHarness h;
};

TEST_F(KeysDialogAtTheConsole, ShowsEveryLineOfTheTable) {
  KeysDialog& dialog = OpenWithTheKeyboard();
  EXPECT_EQ(dialog.windowTitle(), "Keys");
  EXPECT_FALSE(dialog.isModal());
  std::vector<QString> shown;
  for (int row = 0; row < dialog.Table->rowCount(); ++row)
    shown.push_back(dialog.Table->item(row, 0)->text());
  std::vector<QString> expected;
  for (const KeyHelpSection& section : KeysHelp()) {
    expected.push_back(section.title);
    for (const KeyHelp& line : section.lines) expected.push_back(line.keys);
  }
  EXPECT_EQ(shown, expected);
  // Row 0 is the first section's title and row 1 its first line, so row 2 is lines[1]. Column 1
  // holds the description.
  EXPECT_EQ(dialog.Table->item(2, 1)->text(), KeysHelp()[0].lines[1].what);
}

TEST_F(KeysDialogAtTheConsole, SpaceF8AndF4ActWhileItIsOpen) {
  struct Case {
    const char* name;
    Qt::Key key;
    std::function<bool()> done;
  };
  // F4 comes last because it closes the main window, while Space and F8 leave it up for the next
  // round.
  for (const Case& c : {Case{"Space", Qt::Key_Space, [&] { return !h.form->MatchRunning(); }},
                        Case{"F8", Qt::Key_F8, [&] { return !h.form->MatchRunning(); }},
                        Case{"F4", Qt::Key_F4, [&] { return !h.form->isVisible(); }}}) {
    SCOPED_TRACE(c.name);
    h.form->StartMatch();
    ASSERT_TRUE(h.form->MatchRunning());
    OpenWithTheKeyboard();
    // Reading Sent() empties it, so the start's own all-stops do not count among those checked
    // below.
    h.Sent();
    QTest::keyClick(Keyboard(), c.key);
    EXPECT_TRUE(c.done());
    // Round brackets matter: Messages(4, 1) is four messages of value 1, while Messages{4, 1}
    // would be a 4 and a 1.
    EXPECT_EQ(h.Sent(), Messages(4, 1)) << "the four all-stops";
  }
}

TEST_F(KeysDialogAtTheConsole, OpenedMidMatchItLeavesTheKeyboardWithTheDrivers) {
  h.form->StartMatch();
  h.form->KeysAction->trigger();
  EXPECT_TRUE(h.form->keysDialog()->isVisible());
  // The offscreen platform activates every window it shows; a desktop's leaves this one alone.
  EXPECT_TRUE(h.form->keysDialog()->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(h.form->keysDialog()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(KeysDialogAtTheConsole, ClosedAnyWayTheKeyboardIsBackWithTheDrivers) {
  struct Close {
    const char* name;
    std::function<void(KeysDialog&)> close;
  };
  // Started once for the three rounds, so each of them also shows that closing the dialog leaves
  // the match running.
  h.form->StartMatch();
  for (const Close& c : {Close{"Escape", [&](KeysDialog&) { QTest::keyClick(Keyboard(), Qt::Key_Escape); }},
                         Close{"its button",
                               [](KeysDialog& d) {
                                 d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
                               }},
                         Close{"the window's close", [](KeysDialog& d) { d.close(); }}}) {
    SCOPED_TRACE(c.name);
    KeysDialog& dialog = OpenWithTheKeyboard();
    c.close(dialog);
    EXPECT_FALSE(dialog.isVisible());
    // An ASSERT, since the key press below goes to focusWidget(), which is null when no window has
    // the focus.
    ASSERT_TRUE(HasKeyboard(h.form.get())) << "the keyboard is back with the drivers";
    ASSERT_TRUE(h.form->MatchRunning());
    h.Sent();
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_R);
    h.Tick();
    EXPECT_EQ(h.Sent(), (Messages{46, 1}));
    // The release is settled and ticked so that the next round starts with R up; otherwise its
    // press would be no change. What this tick sends is emptied by the Sent() before the next
    // press.
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_R);
    h.SettleReleases();
    h.Tick();
  }
}

}  // namespace
}  // namespace vellacorde
