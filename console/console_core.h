#pragma once

#include <cstdint>
#include <memory>

#include "console/error_reporter.h"
#include "console/keep_alive.h"
#include "console/match.h"
#include "console/match_clock.h"
#include "console/sound_cue_bank.h"
#include "console/tower_watch.h"
#include "core/infrared_link.h"

namespace vellacorde {

// The match and what keeps the tower, built by start-up on its devices and handed to the windows by
// reference: the match (the one way to the air), the keep-alive and the tower watch. Neither needs a window,
// so that each is tested on its own.
class ConsoleCore {
 public:
  struct Settings {
    std::uint32_t randomSeed = 0;
    // Keep the tower awake and hear its echo. The program does; tests that account for every byte on the wire
    // leave it off.
    bool hearTower = false;
    TrafficRules traffic{};
  };

  ConsoleCore(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, ErrorReporter& errors,
              Settings settings);
  ~ConsoleCore();
  ConsoleCore(const ConsoleCore&) = delete;
  ConsoleCore& operator=(const ConsoleCore&) = delete;

  // The all-stops owed as the console goes away: a running match's, or a stop's that the tower refused.
  // False, said on standard error, when the tower did not take them all.
  bool StopRobotsOnTheWayOut(StopReason reason);

  Match& match() { return match_; }
  const MatchClock& clock() const { return clock_; }
  ErrorReporter& errors() { return errors_; }
  // None while the tower is not heard.
  TowerWatch* tower() const { return tower_.get(); }
  KeepAliveTimer* keepAlive() const { return keepAlive_.get(); }

 private:
  const MatchClock& clock_;
  ErrorReporter& errors_;
  Match match_;
  std::unique_ptr<KeepAliveTimer> keepAlive_;
  std::unique_ptr<TowerWatch> tower_;
};

}  // namespace vellacorde
