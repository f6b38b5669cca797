#include "console/match.h"

#include <algorithm>
#include <exception>

#include "core/errors.h"

namespace vellacorde {

const char* NameOf(StopReason reason) {
  switch (reason) {
    case StopReason::Time:
      return "time";
    case StopReason::Button:
      return "button";
    case StopReason::Menu:
      return "menu";
    case StopReason::OverrideOpener:
      return "override opener";
    case StopReason::EmergencyStop:
      return "emergency stop";
    case StopReason::Close:
      return "close";
    case StopReason::Signal:
      return "signal";
  }
  return "unknown";
}

const char* CountdownAfterStop(StopReason reason) {
  return reason == StopReason::EmergencyStop ? "Emergency Stop" : "Match Terminated";
}

const char* NameOf(PacketOrigin origin) {
  switch (origin) {
    case PacketOrigin::StartBurst:
      return "start burst";
    case PacketOrigin::Traffic:
      return "traffic";
    case PacketOrigin::AllStop:
      return "all-stop";
    case PacketOrigin::Manual:
      return "manual";
  }
  return "unknown";
}

namespace {

// Marks the packets sent within a scope as the match's own, and hands the link back to the operator after.
class Sending {
 public:
  Sending(PacketOrigin& current, PacketOrigin origin) : current_(current), saved_(current) {
    current_ = origin;
  }
  ~Sending() { current_ = saved_; }
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;

 private:
  PacketOrigin& current_;
  PacketOrigin saved_;
};

}  // namespace

Match::Match(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, std::uint32_t randomSeed)
    : link_(link), sound_(sound), clock_(clock), random_(randomSeed) {
  link_.SetObserver([this](const PacketAttempt& attempt) { Attempted(attempt); });
}

Match::~Match() {
  link_.SetObserver({});
}

void Match::AddListener(MatchListener& listener) {
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
    listeners_.push_back(&listener);
  }
}

void Match::RemoveListener(MatchListener& listener) {
  std::erase(listeners_, &listener);
}

template <typename Event>
void Match::Tell(Event&& event) {
  // A copy, so that a listener may add or remove listeners while being told.
  const auto listeners = listeners_;
  for (MatchListener* listener : listeners) event(*listener);
}

void Match::Attempted(const PacketAttempt& attempt) {
  const PacketReport report{sending_, attempt, clock_.Now()};
  Tell([&](MatchListener& l) { l.PacketSent(report); });
}

void Match::Start() {
  commands_.ManualCommand = 0;
  commands_.AllianceCommand = {0, 0};
  {
    Sending burst(sending_, PacketOrigin::StartBurst);
    for (int i = 0; i < 4; ++i) link_.SendManual(commands_);
    // At least one more, then until the pair is complete: the burst always ends on a pair boundary.
    do {
      link_.SendManual(commands_);
    } while (!link_.PairComplete());
  }
  // Every robot now has its stop, whatever was owed before.
  state_.Owed = {false, false};
  state_.OpenPairAt.reset();
  state_.OwedAllStops = 0;

  sound_.Stop(static_cast<int>(Clip::AfterMatchTrack));
  // A restart must not leave the old track looping beside the new one.
  sound_.Stop(state_.MusicTrack);
  sound_.Play(static_cast<int>(Clip::StartCue), true);
  std::uniform_int_distribution<int> draw(0, 5);
  state_.MusicTrack = static_cast<std::uint8_t>(draw(random_) + static_cast<int>(Clip::FirstMatchTrack));
  sound_.Play(state_.MusicTrack, false);
  state_.Running = true;
  state_.MatchStartTime = clock_.Now();
  Tell([&](MatchListener& l) { l.MatchStarted(state_.MatchStartTime); });
}

Match::TickResult Match::Tick(std::chrono::steady_clock::time_point now) {
  TickResult result;
  try {
    SendTraffic();
  } catch (const IoError&) {
    result.sendFailed = std::current_exception();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - state_.MatchStartTime).count();
  if (elapsed < MatchLength) result.secondsLeft = static_cast<int>(MatchLength - elapsed);
  const TickReport report{result.secondsLeft, commands_.AllianceCommand, commands_.SetControls, now};
  Tell([&](MatchListener& l) { l.MatchTicked(report); });
  return result;
}

// The pairing itself is the link's: a pair goes out only from a complete pair, One then Two. What the match
// adds is what keeps a robot from being left on a command it never got:
// - a command is owed from the tick it changed until it is on the air, so a failed write is made good at the
//   next tick even if nobody moved since;
// - a pair whose second write failed is finished at the next tick with Alliance Two's command, whatever
//   changed, because until then the pairing stays broken and automatic traffic would stay silent for the
//   whole match;
// - but only while that half pair is still the last thing on the air: once anyone else has sent (a manual
//   packet, Shut Off), the open pair is theirs, and the match keeps out of it until the next start.
void Match::SendTraffic() {
  Sending traffic(sending_, PacketOrigin::Traffic);
  const auto before = commands_.AllianceCommand;
  ComputeCommands(commands_);
  for (std::size_t a = 0; a < 2; ++a) {
    if (commands_.AllianceCommand[a] != before[a]) state_.Owed[a] = true;
  }
  if (SecondHalfOwed()) {
    // Alliance One, if still owed, follows next tick.
    link_.SendCommand(commands_.CommandOf(Alliance::Two));
    state_.Owed[1] = false;
    state_.OpenPairAt.reset();
    return;
  }
  // Whoever sent since took the open pair over.
  state_.OpenPairAt.reset();
  if (!link_.PairComplete() || (!state_.Owed[0] && !state_.Owed[1])) return;
  const std::uint64_t sentBefore = link_.PacketsSent();
  try {
    link_.SendAlliancePair(commands_);
  } catch (...) {
    if (link_.PacketsSent() == sentBefore + 1) {
      state_.Owed[0] = false;
      state_.OpenPairAt = link_.PacketsSent();
    }
    throw;
  }
  state_.Owed = {false, false};
}

void Match::Stop(StopReason reason) {
  state_.Running = false;
  Tell([&](MatchListener& l) { l.MatchStopped(reason); });
  // The robots stop first: behind the horn they would drive on for its whole length. A tower that refuses the
  // stops must not keep the music playing either; the stops stay owed and the error goes on after the sounds.
  commands_.ManualCommand = 0;
  state_.OwedAllStops = 4;
  std::exception_ptr failed;
  try {
    SendOwedAllStops();
  } catch (const IoError&) {
    failed = std::current_exception();
  }
  sound_.Stop(state_.MusicTrack);
  sound_.Play(static_cast<int>(Clip::StopCue), true);
  sound_.Play(static_cast<int>(Clip::AfterMatchTrack), false);
  if (failed) std::rethrow_exception(failed);
}

void Match::AllStop() {
  // From a complete pair that is one pair, from a broken one the packet that completes it: every robot of
  // both alliances gets its stop, and the pairing ends where a match expects it.
  Sending stops(sending_, PacketOrigin::AllStop);
  commands_.ManualCommand = 0;
  do {
    link_.SendManual(commands_);
  } while (!link_.PairComplete());
}

void Match::Close(StopReason reason) {
  if (state_.Running) {
    state_.Running = false;
    state_.OwedAllStops = 4;
    Tell([&](MatchListener& l) { l.MatchStopped(reason); });
  }
  SendOwedAllStops();
}

void Match::RetryOwedAllStops() {
  if (state_.OwedAllStops > 0) SendOwedAllStops();
}

void Match::SendOwedAllStops() {
  Sending stops(sending_, PacketOrigin::AllStop);
  while (state_.OwedAllStops > 0) {
    link_.SendCommand(0);
    --state_.OwedAllStops;
  }
}

void Match::ReportEcho(const EchoVerdict& verdict) {
  Tell([&](MatchListener& l) { l.EchoJudged(verdict); });
}

void Match::ReportTowerCounts(const EchoCounts& counts) {
  Tell([&](MatchListener& l) { l.TowerCounted(counts); });
}

}  // namespace vellacorde
