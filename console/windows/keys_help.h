#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <vector>

class QTableWidget;

namespace vellacorde {

// One line of the keys the console answers.
struct KeyHelp {
  QString keys;  // as the operator reads them: "Ctrl+Shift+C", "R F D G"
  QString what;
  // The shortcuts of the console's menus and window that this line is about, for the window's own check.
  std::vector<QKeySequence> shortcuts = {};
  // The drivers' keys it names, as Windows virtual-key codes.
  std::vector<int> drivingKeys = {};
};

struct KeyHelpSection {
  QString title;
  std::vector<KeyHelp> lines;
};

// Every key the console answers, in the order Help > Keys shows them.
const std::vector<KeyHelpSection>& KeysHelp();

// Help > Keys: the table, shown non-modal as often as asked. Space, F8 and F4 act while it is open, as at
// every window of the console.
class KeysDialog : public QDialog {
  Q_OBJECT
 public:
  explicit KeysDialog(QWidget* parent);

  // Shows the dialog, or brings it forward when it is already up; without `takeFocus` the keyboard stays
  // where it is, with the drivers mid-match.
  void ShowKeys(bool takeFocus);

  QTableWidget* Table = nullptr;
};

}  // namespace vellacorde
