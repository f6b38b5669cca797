#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>

#include "console/match/match.h"
#include "console/match/match_clock.h"
#include "console/report/reporter.h"
#include "console/session/event_match.h"
#include "console/sound/sound_cue_bank.h"
#include "console/tower/keep_alive.h"
#include "console/tower/tower_watch.h"
#include "core/infrared_link.h"
#include "input/driver_inputs.h"

namespace vellacorde {

// The match's tick: the drivers' changes go out on it and the pair spacing counts in it.
inline constexpr std::chrono::milliseconds MatchTickInterval{100};
// How often the all-stops the tower refused are tried again, until every robot has had its stop.
inline constexpr std::chrono::milliseconds StopsRetryInterval{50};

// Follows what the session carries beside the match: the event's current match, the results the operator
// confirms and whether the console is muted. The record, the windows' title and the audience display listen.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void EventMatchChanged(const std::optional<EventMatch>& /*match*/) {}
  virtual void ResultConfirmed(const MatchResult& /*result*/) {}
  virtual void MutedChanged(bool /*muted*/) {}
};

// The console's match as it runs, with no window: the match itself and its 100 ms tick, which sends the
// drivers' changes and ends the match when time is up; the steps of its cues; the retry of the all-stops the
// tower refused; the drivers' input sets; and what keeps the tower (the keep-alive and the tower watch).
// Built by start-up on its devices and handed to the windows by reference: they pass on what the operator
// does and show what the match reports. Errors the operator must see go to the reporter.
class Session : public QObject, private MatchListener {
 public:
  struct Settings {
    std::uint32_t randomSeed = 0;
    // Keep the tower awake and hear its echo. The program does; tests that account for every byte on the wire
    // leave it off.
    bool hearTower = false;
    TrafficRules traffic{};
  };

  Session(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, Reporter& errors,
          Settings settings);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // What the operator asks for. A tower that refuses a stop's all-stops leaves them owed and retried on a
  // timer of their own; the IoError goes on to the caller, who shows it.
  void Start();
  void Stop(StopReason reason);
  // Space: stops a running match (or a start in its cue) at once, or every robot outside one.
  void EmergencyStop();
  void SoundCheck(Match::SoundCheckShown shown);
  void Hold(Robot robot, bool held);
  // Every clip plays on, silently; the match keeps its timing.
  void SetMuted(bool muted);
  bool Muted() const { return match_.Muted(); }

  // The event's current match, which whoever follows the match names (the record's start line, the title);
  // none without an event. Said by the event.
  void SetEventMatch(std::optional<EventMatch> match);
  const std::optional<EventMatch>& CurrentEventMatch() const { return eventMatch_; }
  // A result the operator confirmed and the event kept, for whoever keeps account of it.
  void ResultConfirmed(const MatchResult& result);

  void AddListener(SessionListener& listener) { listeners_.Add(listener); }
  void RemoveListener(SessionListener& listener) { listeners_.Remove(listener); }

  // One tick of the match, as its timer runs it: the drivers' changes go out, the clock is read, and the
  // match ends when its time is up. A tower that refuses the tick's traffic is reported; the tick goes on.
  void Tick();
  // The all-stops of a stop that the tower refused, tried again until they are all out.
  void RetryOwedStops();
  // Takes the match's steps that are due (the clock after the start cue, a sound's end) and waits for the
  // next.
  void TakeSteps();

  // The all-stops owed as the console goes away: a running match's, or a stop's that the tower refused.
  // False, said on standard error, when the tower did not take them all.
  bool StopRobotsOnTheWayOut(StopReason reason);

  Match& match() { return match_; }
  const Match& match() const { return match_; }
  DriverInputs& inputs() { return inputs_; }
  const MatchClock& clock() const { return clock_; }
  Reporter& errors() { return errors_; }
  // None while the tower is not heard.
  TowerWatch* tower() const { return tower_.get(); }
  KeepAliveTimer* keepAlive() const { return keepAlive_.get(); }

  // The match tick, from the clock's start to the stop; the step timer; the retry of owed all-stops.
  QTimer& tickTimer() { return tick_; }
  QTimer& stepTimer() { return steps_; }
  QTimer& stopsTimer() { return stopsRetry_; }

 private:
  void PhaseChanged(MatchPhase phase) override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  // Keeps the step timer on the match's next step, after anything that may have changed it.
  void FollowSteps();
  // The all-stops of the stop the tower refused are owed: they are retried until the tower takes them.
  void RetryWhileOwed();

  const MatchClock& clock_;
  Reporter& errors_;
  Match match_;
  DriverInputs inputs_;
  QTimer tick_;
  QTimer steps_;
  QTimer stopsRetry_;
  std::unique_ptr<KeepAliveTimer> keepAlive_;
  std::unique_ptr<TowerWatch> tower_;
  std::optional<EventMatch> eventMatch_;
  ListenerList<SessionListener> listeners_;
};

}  // namespace vellacorde
