#include "console/session/session.h"

#include <algorithm>
#include <exception>

#include "console/session/log.h"

namespace vellacorde {

Session::Session(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, Reporter& errors,
                 Settings settings)
    : clock_(clock),
      errors_(errors),
      match_(link, sound, clock, settings.randomSeed, settings.traffic),
      inputs_([&clock] { return clock.Now(); }) {
  match_.AddListener(errors_);
  match_.AddListener(*this);
  // A robot let go of follows its driver again from the driver's first change, however soon it is undone.
  inputs_.OnChange([this] { match_.FollowDrivers(inputs_.Sets()); });

  tick_.setObjectName("DXTimer1");
  tick_.setInterval(MatchTickInterval);
  // A coarse timer may run 5% late, which would shift every tick of a two-minute match.
  tick_.setTimerType(Qt::PreciseTimer);
  connect(&tick_, &QTimer::timeout, this, &Session::Tick);

  steps_.setObjectName("StepTimer");
  steps_.setSingleShot(true);
  steps_.setTimerType(Qt::PreciseTimer);
  connect(&steps_, &QTimer::timeout, this, &Session::TakeSteps);

  // The stops of a match the tower refused are retried until every robot has had its stop.
  stopsRetry_.setObjectName("StopsTimer");
  stopsRetry_.setInterval(StopsRetryInterval);
  connect(&stopsRetry_, &QTimer::timeout, this, [this] { Guarded(errors_, [&] { RetryOwedStops(); }); });

  if (settings.hearTower) {
    tower_ = std::make_unique<TowerWatch>(link.writer(), match_, clock, errors_);
    keepAlive_ = std::make_unique<KeepAliveTimer>(link.writer());
  }
}

Session::~Session() {
  keepAlive_.reset();
  tower_.reset();
  match_.RemoveListener(*this);
  match_.RemoveListener(errors_);
}

void Session::Start() {
  try {
    match_.Start();
  } catch (const IoError&) {
    FollowSteps();
    throw;
  }
  FollowSteps();
}

void Session::Stop(StopReason reason) {
  tick_.stop();
  try {
    match_.Stop(reason);
  } catch (const IoError&) {
    RetryWhileOwed();
    FollowSteps();
    throw;
  }
  FollowSteps();
}

void Session::EmergencyStop() {
  if (match_.Running() || match_.Starting()) {
    Stop(StopReason::EmergencyStop);
  } else {
    match_.AllStop();
  }
}

void Session::SoundCheck(Match::SoundCheckShown shown) {
  if (match_.Running() || match_.Starting()) return;
  // A check asked for again starts over.
  match_.EndSoundCheck();
  match_.SoundCheck(std::move(shown));
  FollowSteps();
}

void Session::Hold(Robot robot, bool held) {
  match_.Hold(robot, held);
  // Let go, the robot waits for what its driver asks for now to change.
  match_.FollowDrivers(inputs_.Sets());
}

void Session::SetMuted(bool muted) {
  match_.SetMuted(muted);
  listeners_.Tell([&](SessionListener& l) { l.MutedChanged(muted); });
}

void Session::SetEventMatch(std::optional<EventMatch> match) {
  eventMatch_ = std::move(match);
  listeners_.Tell([&](SessionListener& l) { l.EventMatchChanged(eventMatch_); });
}

void Session::ResultConfirmed(const MatchResult& result) {
  listeners_.Tell([&](SessionListener& l) { l.ResultConfirmed(result); });
}

void Session::Tick() {
  inputs_.Settle();
  const Match::TickResult tick = match_.Tick(clock_.Now(), inputs_.Sets());
  std::exception_ptr failed = tick.sendFailed;
  // The end of time comes whatever the tower did: a tower pulled mid-match still gets a match that ends, with
  // its stops owed and retried.
  if (!tick.secondsLeft) {
    try {
      Stop(StopReason::Time);
    } catch (const IoError&) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) Guarded(errors_, [&] { std::rethrow_exception(failed); });
}

void Session::RetryOwedStops() {
  if (match_.OwesAllStops()) match_.RetryOwedAllStops();
  if (!match_.OwesAllStops()) stopsRetry_.stop();
}

void Session::RetryWhileOwed() {
  if (match_.OwesAllStops()) stopsRetry_.start();
}

void Session::TakeSteps() {
  Guarded(errors_, [&] { match_.Advance(clock_.Now()); });
  FollowSteps();
}

void Session::FollowSteps() {
  const auto due = match_.NextStepDue();
  if (!due) {
    steps_.stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_.Now());
  steps_.start(std::max(wait, std::chrono::milliseconds::zero()));
}

void Session::PhaseChanged(MatchPhase phase) {
  // Nothing but the start burst goes on the air during the start cue; a restart whose burst the tower refused
  // leaves the match under way ticking on.
  if (phase == MatchPhase::Starting) tick_.stop();
  if (phase == MatchPhase::Running && !tick_.isActive()) tick_.start();
}

void Session::MatchStarted(std::chrono::steady_clock::time_point) {
  tick_.start();
}

bool Session::StopRobotsOnTheWayOut(StopReason reason) {
  tick_.stop();
  // An error still repeating gets its count first, while the match record still listens, and before the
  // lines of the way out.
  errors_.EndRepeats();
  try {
    match_.Close(reason);
    return true;
  } catch (const std::exception& error) {
    qCWarning(lcSession, "%s", error.what());
    qCWarning(lcSession, "the robots may still be driving: the all-stops did not reach the tower");
    return false;
  }
}

}  // namespace vellacorde
