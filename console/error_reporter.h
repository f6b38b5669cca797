#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <utility>

#include <QMessageBox>
class QWidget;

namespace vellacorde {

// The one place that shows errors to the operator. One box at a time, shown without taking the keyboard from
// the drivers: a new error replaces the text of the open box (with a count when it repeats) instead of
// stacking.
class ErrorReporter : public QObject {
  Q_OBJECT
 public:
  explicit ErrorReporter(QWidget* parent);

  void Report(const QString& text);
  void Report(const std::exception& error) { Report(QString::fromStdString(error.what())); }

  bool isShowing() const;
  QString shownText() const;
  QMessageBox* box() const { return box_; }

 signals:
  // Every report, repeats included, for whoever keeps account of them.
  void reported(const QString& text);

 private:
  QWidget* parent_;
  QPointer<QMessageBox> box_;
  QString lastText_;
  int repeats_ = 0;
};

// Runs one event handler; an error abandons the handler at that point and goes to the reporter, so that no
// exception crosses into Qt and the event loop carries on with the next event.
template <typename Handler>
void Guarded(ErrorReporter& reporter, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    reporter.Report(error);
  }
}

}  // namespace vellacorde
