#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <utility>

#include "console/match/match.h"
#include "core/errors.h"

namespace vellacorde {

// Where the parts of the console that run without a window report what the operator must see: the tower
// watch, the session, the match record. The program's reporter is the error box; it follows the match, to
// say when a tower failure is over.
class Reporter : public QObject, public MatchListener {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual void Report(const QString& text) = 0;
  virtual void Report(const std::exception& error) = 0;
  // The count of the error on show ends here; the console calls this on its way out, while the match record
  // still listens.
  virtual void EndRepeats() {}

 signals:
  // An error as it first shows, for whoever keeps account of them; its repeats while it shows are counted.
  void reported(const QString& text);
  // The count of an error that came more than once has ended: `times` in all, the first included.
  void repeatsEnded(const QString& text, int times);
};

// Runs one event handler; an error abandons the handler at that point and goes to the reporter, so that no
// exception crosses into Qt and the event loop carries on with the next event.
template <typename Handler>
void Guarded(Reporter& reporter, Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const IoError& error) {
    if (!error.repeat()) reporter.Report(error);
  } catch (const std::exception& error) {
    reporter.Report(error);
  }
}

}  // namespace vellacorde
