#pragma once

#include <QDialog>

#include "console/match/match.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacorde {

class ErrorReporter;

// The override dialog: send any command byte by hand, outside a match. It follows the match to offer "Send"
// only outside one, and sends through the match; closing it says so, for the main window's idle pulse.
class TForm2 : public QDialog, public MatchListener {
  Q_OBJECT
 public:
  TForm2(QWidget* parent, Match& match, ErrorReporter& errors);
  ~TForm2() override;

  // Shows the dialog non-modal, or brings it forward when it is already up (its labels as they were).
  void Open();

  // "Send" is only offered outside a match, and not from the start burst on.
  void MatchStateChanged();
  void PhaseChanged(MatchPhase) override { MatchStateChanged(); }
  // Whoever sent it, a packet moves the next target on: the label must follow while it is shown.
  void PacketSent(const PacketReport&) override;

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

 signals:
  // The dialog went from shown to hidden.
  void closed();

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

  Match& match_;
  ErrorReporter& errors_;
  bool frameFitted_ = false;
};

}  // namespace vellacorde
