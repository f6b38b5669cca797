#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <utility>

#include <QMessageBox>

#include "console/match/match.h"
#include "console/report/reporter.h"
#include "core/errors.h"
class QWidget;

namespace vellacorde {

// The one place that shows errors to the operator. One box at a time, shown without taking the keyboard from
// the drivers: a new error replaces the text of the open box (with a count when it repeats) instead of
// stacking. The box stands beside the main window, where it hides none of its controls and not the countdown.
// Told of the match's packets, it replaces a tower failure it shows with "The tower is back" as soon as a
// packet is written again, so that the operator does not act on an error that is over.
// Return, Enter and Escape close it: at the main window, where the keyboard stays while the box shows, and
// at the box once the operator has clicked it, after which the keyboard goes back to the main window.
// Nothing else closes it from the keyboard, Space included, so that no driver's key can dismiss an error
// unread.
// Standard error and the match record only ever grow, and a tower that stays unplugged fails every retry: an
// error is written there once, when it first shows, and once more with its count when the box's count of it
// ends, instead of at every repeat.
class ErrorReporter : public Reporter {
  Q_OBJECT
 public:
  static constexpr const char* TowerBackText = "The tower is back";

  explicit ErrorReporter(QWidget* window = nullptr);
  ~ErrorReporter() override;
  // The box belongs to `window` and stands beside it; set before the first report. A window going away
  // says so (nullptr) before it deletes the box with its other children.
  void ShowBeside(QWidget* window);

  void Report(const QString& text) override;
  void Report(const std::exception& error) override;

  void PacketSent(const PacketReport& packet) override;
  // The count of the error on show ends here: written, with how many times it came, if it came more than
  // once. Another error, the box closing and the tower coming back end it too; the console calls this on its
  // way out, while the match record still listens.
  void EndRepeats() override;

  bool isShowing() const;
  QString shownText() const;
  QMessageBox* box() const { return box_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* parent_;
  QPointer<QMessageBox> box_;
  void Show(const QString& text);
  void Place();
  void Closed();

  QString lastText_;
  int repeats_ = 0;
  bool showsTowerFailure_ = false;
};

}  // namespace vellacorde
