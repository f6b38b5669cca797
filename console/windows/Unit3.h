#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace vellacorde {

// The About box: shown non-modal, as often as asked.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent);

  // Shows the box centred on the screen, or brings it forward when it is already up; without `takeFocus` the
  // keyboard stays where it is.
  void ShowBox(bool takeFocus = true);

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vellacorde
