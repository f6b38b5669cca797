#pragma once

#include <QDialog>

namespace vellacorde {

class TForm1;

// The override dialog: send any command byte by hand.
class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(TForm1& form1);

  // Shows the dialog non-modal, or brings it forward when it is already up.
  void Open();

 private:
  TForm1& form1_;
};

}  // namespace vellacorde
