#include "console/console_core.h"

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

ConsoleCore::~ConsoleCore() {
  keepAlive_.reset();
  tower_.reset();
  match_.RemoveListener(errors_);
}

}  // namespace vellacorde
