#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacorde {

class TForm1;

// The override dialog: send any command byte by hand, outside a match.
class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(TForm1& form1);

  // Shows the dialog non-modal, or brings it forward when it is already up (its labels as they were).
  void Open();

  // The main window calls this whenever a match starts or stops, so that "Send" is only offered outside a
  // match.
  void MatchStateChanged();

  // Handlers, by their design names. They raise errors; the connections hand them to the main window's
  // reporter.
  void FormShow();
  void Edit1Change();
  void Button1Click();
  void ShutOff();
  void FormClose();

  // Controls, by their design names.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  // The whole window, frame included, where a window manager draws one.
  static constexpr int OverallWidth = 358;
  static constexpr int OverallHeight = 117;

 public slots:
  void done(int result) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowTarget();
  void FitFrame();
  template <typename Handler>
  void Guard(Handler&& handler);

  TForm1& form1_;
  bool frameFitted_ = false;
};

}  // namespace vellacorde
