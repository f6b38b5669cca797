#include "console/console_core.h"

#include "input/log.h"

namespace vellacorde {

ConsoleCore::ConsoleCore(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock,
                         ErrorReporter& errors, Settings settings)
    : clock_(clock), errors_(errors), match_(link, sound, clock, settings.randomSeed, settings.traffic) {
  match_.AddListener(errors_);
  if (settings.hearTower) {
    tower_ = std::make_unique<TowerWatch>(link.writer(), match_, clock, errors_);
    keepAlive_ = std::make_unique<KeepAliveTimer>(link.writer());
  }
}

bool ConsoleCore::StopRobotsOnTheWayOut(StopReason reason) {
  // An error still repeating gets its count first, while the match record still listens, and before the
  // lines of the way out.
  errors_.EndRepeats();
  try {
    match_.Close(reason);
    return true;
  } catch (const std::exception& error) {
    qCWarning(lcConsole, "%s", error.what());
    qCWarning(lcConsole, "the robots may still be driving: the all-stops did not reach the tower");
    return false;
  }
}

ConsoleCore::~ConsoleCore() {
  keepAlive_.reset();
  tower_.reset();
  match_.RemoveListener(errors_);
}

}  // namespace vellacorde
