#include "console/windows/keys_help.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/windows/console_keys.h"

namespace vellacorde {

namespace {

QKeySequence Ctrl(Qt::Key key) {
  return QKeySequence(Qt::CTRL | key);
}
QKeySequence CtrlShift(Qt::Key key) {
  return QKeySequence(Qt::CTRL | Qt::SHIFT | key);
}

}  // namespace

const std::vector<KeyHelpSection>& KeysHelp() {
  // Virtual-key codes: letters are their capitals, the numeric pad's digits 0x60 to 0x69, Insert 0x2D,
  // Delete 0x2E.
  static const std::vector<KeyHelpSection> table{
      {"The drivers",
       {
           {"Joystick 1",
            "Alliance One's LowBot: the stick drives forward, back, left and right (beyond 0.3 of its "
            "travel); "
            "button 1 runs the effector forward, button 2 in reverse"},
           {"R  F  D  G",
            "Alliance One's HighBot (keyboard, left hand): forward, reverse, right, left",
            {},
            {0x52, 0x46, 0x44, 0x47}},
           {"Q  A", "Alliance One's HighBot: effector forward, reverse", {}, {0x51, 0x41}},
           {"Joystick 2", "Alliance Two's LowBot, as joystick 1"},
           {"Keypad 8  2  4  6",
            "Alliance Two's HighBot (numeric pad, Num Lock on): forward, reverse, right, left",
            {},
            {0x68, 0x62, 0x64, 0x66}},
           {"Insert  Delete",
            "Alliance Two's HighBot: effector forward, reverse (the separate keys above the arrows)",
            {},
            {0x2D, 0x2E}},
       }},
      {"The match",
       {
           {"F9",
            "Start Game (File > Begin): the start cue, then the 120-second clock",
            {QKeySequence(Qt::Key_F9)}},
           {"F8", "Stop Game (File > End), from every window of the console", {QKeySequence(Qt::Key_F8)}},
           {"Space",
            "During a match (the start cue included): the emergency stop. Outside a match: every robot "
            "stops. "
            "From every window, except in a text field",
            {}},
           {"F3",
            "Basic Control (File > Messages): the override dialog; a running match ends first",
            {QKeySequence(Qt::Key_F3)}},
           {"F4",
            "Closes the console (File > Exit), every robot stopped first; from every window",
            {QKeySequence(Qt::Key_F4)}},
           {"Ctrl+1  Ctrl+2",
            "Hold Alliance One's LowBot, HighBot at rest, or release it (Robots menu)",
            {Ctrl(Qt::Key_1), Ctrl(Qt::Key_2)}},
           {"Ctrl+3  Ctrl+4",
            "Hold Alliance Two's LowBot, HighBot at rest, or release it",
            {Ctrl(Qt::Key_3), Ctrl(Qt::Key_4)}},
           {"Escape",
            "Closes a menu or a dialog; ends a sound check. Never changes the audience display",
            {QKeySequence(Qt::Key_Escape)}},
       }},
      {"Sound and the audience display",
       {
           {"Ctrl+M", "Mute every cue and the music, or sound them again (View > Mute)", {Ctrl(Qt::Key_M)}},
           {"Ctrl+K", "Sound check, outside a match: each cue once (View > Sound Check)", {Ctrl(Qt::Key_K)}},
           {"F11",
            "The audience display full screen, or back to a window (View > Audience Full Screen)",
            {QKeySequence(Qt::Key_F11)}},
           {"Ctrl+Shift+T",
            "A break of some minutes on the audience display, outside a match",
            {CtrlShift(Qt::Key_T)}},
           {"Ctrl+Shift+E",
            "A line of text the audience display shows, typed between matches (View > Audience: Message)",
            {CtrlShift(Qt::Key_E)}},
       }},
      {"An event (--event), between matches",
       {
           {"Ctrl+N  Ctrl+P", "The next, the previous match", {Ctrl(Qt::Key_N), Ctrl(Qt::Key_P)}},
           {"Ctrl+R",
            "The result of the current match, once its clock has run: Alliance One's score, Tab, Alliance "
            "Two's, Return",
            {Ctrl(Qt::Key_R)}},
           {"Ctrl+Shift+C  N  L  S  B",
            "The audience display shows the clock, the next match, the last result, the standings, a blank "
            "screen",
            {CtrlShift(Qt::Key_C), CtrlShift(Qt::Key_N), CtrlShift(Qt::Key_L), CtrlShift(Qt::Key_S),
             CtrlShift(Qt::Key_B)}},
       }},
      {"Boxes and menus",
       {
           {"Return  Enter  Escape", "Close the error box, at the console while it shows or at the box"},
           {"Alt+Y", "Yes at the start check's question; Return, Enter and Escape answer No"},
           {"Alt+letter", "Opens the menu of that letter; none is a driver's key"},
       }},
  };
  return table;
}

KeysDialog::KeysDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("KeysDialog");
  setWindowTitle(QStringLiteral("Keys"));
  auto* layout = new QVBoxLayout(this);

  Table = new QTableWidget(this);
  Table->setObjectName("KeysTable");
  Table->setColumnCount(2);
  Table->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("What they do")});
  Table->verticalHeader()->hide();
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionMode(QAbstractItemView::NoSelection);
  Table->setWordWrap(true);
  Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  Table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  const auto cell = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
  };
  for (const KeyHelpSection& section : KeysHelp()) {
    const int heading = Table->rowCount();
    Table->insertRow(heading);
    QTableWidgetItem* title = cell(section.title);
    QFont bold = Table->font();
    bold.setBold(true);
    title->setFont(bold);
    Table->setItem(heading, 0, title);
    Table->setSpan(heading, 0, 1, 2);
    for (const KeyHelp& line : section.lines) {
      const int row = Table->rowCount();
      Table->insertRow(row);
      Table->setItem(row, 0, cell(line.keys));
      Table->setItem(row, 1, cell(line.what));
    }
  }
  layout->addWidget(Table);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(640, 560);
}

void KeysDialog::ShowKeys(bool takeFocus) {
  ShowLeavingTheKeyboard(*this, takeFocus);
}

}  // namespace vellacorde
