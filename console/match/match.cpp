#include "console/match/match.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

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

const char* NameOf(MatchPhase phase) {
  switch (phase) {
    case MatchPhase::Idle:
      return "idle";
    case MatchPhase::Starting:
      return "starting";
    case MatchPhase::Running:
      return "running";
    case MatchPhase::Stopping:
      return "stopping";
    case MatchPhase::StopsOwed:
      return "stops owed";
    case MatchPhase::Ended:
      return "ended";
  }
  return "unknown";
}

Match::Match(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, std::uint32_t randomSeed,
             TrafficRules rules)
    : link_(link), sound_(sound), clock_(clock), random_(randomSeed), rules_(rules) {
  link_.SetObserver([this](const PacketAttempt& attempt) { Attempted(attempt); });
}

Match::~Match() {
  link_.SetObserver({});
}

void Match::AddListener(MatchListener& listener) {
  listeners_.Add(listener);
}

void Match::RemoveListener(MatchListener& listener) {
  listeners_.Remove(listener);
}

template <typename Event>
void Match::Tell(Event&& event) {
  listeners_.Tell(std::forward<Event>(event));
}

void Match::Attempted(const PacketAttempt& attempt) {
  const PacketReport report{attempt.origin, attempt, clock_.Now()};
  Tell([&](MatchListener& l) { l.PacketSent(report); });
}

void Match::SetSecondHalfOwed(bool owed) {
  state_.SecondHalfOwed = owed;
  // Nothing goes between the halves of a pair, not even the keep-alive.
  link_.writer().HoldKeepAlive(owed);
}

void Match::Send(CommandValue command, PacketOrigin origin) {
  // Whoever sends anything else takes an open pair over: the match keeps out of it until the next start.
  if (origin != PacketOrigin::Traffic && origin != PacketOrigin::Refresh) SetSecondHalfOwed(false);
  const bool opensAPair = link_.PairComplete();
  link_.SendCommand(command, origin);
  // The quiet before the next pair counts from when this one went on the air. An operator's packet counts
  // too, even one that closes a pairing: a pair written right behind it would run into it on the air.
  if (opensAPair || origin == PacketOrigin::Manual) lastPairAt_ = clock_.Now();
}

void Match::OpenRun() {
  if (rules_.runsApart) link_.writer().SeparateRun();
}

void Match::SetPhase(MatchPhase phase) {
  if (state_.Phase == phase) return;
  state_.Phase = phase;
  Tell([&](MatchListener& l) { l.PhaseChanged(phase); });
}

// A lone all-stop on the air may be the half of a pair whose other half was lost (Alliance Two at rest behind
// Alliance One's lost command), so a robot takes only two all-stops back to back for a stop of everyone's;
// every stop the match sends for everyone is such a unit, whatever the traffic rules. Each one follows real
// silence, in plain traffic too: it ends whatever a damaged byte before it started in a brickOS receiver.
void Match::OpenStopUnit() {
  link_.writer().QuietForStop();
}

void Match::Start() {
  EndSoundCheck();
  const MatchPhase before = state_.Phase;
  SetPhase(MatchPhase::Starting);
  Tell([](MatchListener& l) { l.MatchStarting(); });
  commands_.ManualCommand = 0;
  commands_.AllianceCommand = {0, 0};
  try {
    OpenStopUnit();
    for (int i = 0; i < 4; ++i) Send(commands_.ManualCommand, PacketOrigin::StartBurst);
    // At least one more, then until the pair is complete: the burst always ends on a pair boundary.
    do {
      Send(commands_.ManualCommand, PacketOrigin::StartBurst);
    } while (!link_.PairComplete());
  } catch (const IoError&) {
    // A start that could not stop every robot starts nothing: whatever stood before stands.
    SetPhase(before);
    throw;
  }
  // Every robot now has its stop, whatever was owed before.
  state_.Owed = {false, false};
  state_.OwedAllStops = 0;

  afterMatchDue_.clear();
  sound_.Stop(static_cast<int>(Clip::AfterMatchTrack));
  // A restart must not leave the old track looping beside the new one.
  sound_.Stop(state_.MusicTrack);
  const auto cue = sound_.Play(static_cast<int>(Clip::StartCue));
  startCueEnds_ = clock_.Now() + cue;
  if (cue <= std::chrono::milliseconds::zero()) BeginClock();
}

void Match::BeginClock() {
  constexpr int first = static_cast<int>(Clip::FirstMatchTrack);
  std::uniform_int_distribution<int> draw(0, static_cast<int>(Clip::LastMatchTrack) - first);
  state_.MusicTrack = static_cast<std::uint8_t>(draw(random_) + first);
  sound_.Play(state_.MusicTrack);
  warned_ = false;
  state_.MatchStartTime = clock_.Now();
  SetPhase(MatchPhase::Running);
  Tell([&](MatchListener& l) { l.MatchStarted(state_.MatchStartTime); });
}

void Match::Advance(std::chrono::steady_clock::time_point now) {
  if (Starting() && now >= startCueEnds_) BeginClock();
  const auto due = std::partition(afterMatchDue_.begin(), afterMatchDue_.end(),
                                  [&](std::chrono::steady_clock::time_point at) { return at > now; });
  const auto tunes = std::distance(due, afterMatchDue_.end());
  afterMatchDue_.erase(due, afterMatchDue_.end());
  for (std::ptrdiff_t i = 0; i < tunes; ++i) sound_.Play(static_cast<int>(Clip::AfterMatchTrack));
  if (soundCheck_ && now >= soundCheck_->cueEnds) {
    ++soundCheck_->cue;
    PlaySoundCheckCue();
  }
}

std::optional<std::chrono::steady_clock::time_point> Match::NextStepDue() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  const auto consider = [&](std::chrono::steady_clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (Starting()) consider(startCueEnds_);
  for (const auto at : afterMatchDue_) consider(at);
  if (soundCheck_) consider(soundCheck_->cueEnds);
  return next;
}

Match::TickResult Match::Tick(std::chrono::steady_clock::time_point now, const SetControlTable& inputs) {
  commands_.SetControls = inputs;
  TickResult result;
  // Nothing goes on the air during the start cue: the start burst is the last word until the clock starts.
  if (Starting()) {
    result.secondsLeft = MatchLength;
    return result;
  }
  try {
    SendTraffic(now);
  } catch (const IoError&) {
    result.sendFailed = std::current_exception();
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - state_.MatchStartTime).count();
  if (elapsed < MatchLength) result.secondsLeft = static_cast<int>(MatchLength - elapsed);
  if (warningAt_ && !warned_ && result.secondsLeft && *result.secondsLeft <= *warningAt_) {
    warned_ = true;
    sound_.Play(static_cast<int>(Clip::WarningCue));
  }
  const TickReport report{result.secondsLeft, commands_.AllianceCommand, commands_.SetControls,
                          commands_.Held, now};
  Tell([&](MatchListener& l) { l.MatchTicked(report); });
  return result;
}

// The pairing itself is the link's: a pair goes out only from a complete pair, One then Two. What the match
// adds is what keeps a robot from being left on a command it never got, or on another alliance's:
// - a command is owed from the tick it changed until it is on the air, so a failed write is made good at the
//   next tick even if nobody moved since;
// - pairs are spaced (TrafficRules::pairSpacing), so that the quiet between them tells robots where a pair
//   begins; a change that comes too soon waits for the next tick that may send;
// - a pair whose second write failed is repaired at the next allowed tick: with whole pairs, both halves go
//   out again as a new pair (the half alone, after the quiet, is no pair to a robot); otherwise Alliance
//   Two's half finishes it, whatever changed, because until then the pairing stays broken;
// - but only while that half pair is still the last thing on the air: once anyone else has sent (a manual
//   packet, Shut Off), the open pair is theirs, and the match keeps out of it until the next start;
// - a still match repeats its pair (TrafficRules::refresh), so that robots can tell a driver holding still
//   from a console that is gone.
void Match::SendTraffic(std::chrono::steady_clock::time_point now) {
  const auto before = commands_.AllianceCommand;
  ComputeCommands(commands_);
  for (std::size_t a = 0; a < 2; ++a) {
    if (commands_.AllianceCommand[a] != before[a]) state_.Owed[a] = true;
  }
  // Before any pair the spacing and the refresh are long over.
  const auto since = lastPairAt_ ? now - *lastPairAt_ : std::chrono::steady_clock::duration::max();
  // Two intervals of the tick timer add up to a hair under or over 200 ms; one that comes a little early
  // must not hold a change back a whole tick more. The robots' framing has room for those few ms.
  const bool mayStart = since + TrafficRules::TickJitter >= rules_.pairSpacing;
  if (state_.SecondHalfOwed) {
    if (!mayStart) return;
    if (rules_.wholePairs) {
      link_.AbandonHalfPair();
      SetSecondHalfOwed(false);
      state_.Owed = {true, true};
    } else {
      // Alliance One, if still owed, follows next tick.
      Send(commands_.CommandOf(Alliance::Two), PacketOrigin::Traffic);
      state_.Owed[1] = false;
      SetSecondHalfOwed(false);
      return;
    }
  }
  if (!link_.PairComplete() || !mayStart) return;
  if (state_.Owed[0] || state_.Owed[1]) {
    SendPair(PacketOrigin::Traffic, now);
  } else if (rules_.refresh.count() > 0 && lastPairAt_ &&
             since + TrafficRules::TickJitter >= rules_.refresh) {
    // The same allowance as the spacing: a refresh held back a whole tick for a tick a few ms early leaves
    // 600 ms between pairs, and one refresh lost then leaves 1.2 s.
    SendPair(PacketOrigin::Refresh, now);
  }
}

void Match::SendPair(PacketOrigin origin, std::chrono::steady_clock::time_point tick) {
  OpenRun();
  try {
    link_.SendAlliancePair(commands_, origin);
  } catch (const IoError&) {
    // Alliance One's half went out and Two's did not: the pair is the match's to finish.
    if (link_.NextTarget() == Alliance::Two) {
      state_.Owed[0] = false;
      lastPairAt_ = tick;
      SetSecondHalfOwed(true);
    }
    throw;
  }
  state_.Owed = {false, false};
  // The quiet before the next pair counts from the tick, so that the next tick two intervals on finds the
  // whole spacing passed.
  lastPairAt_ = tick;
}

void Match::Hold(Robot robot, bool held) {
  if (Held(robot) == held) return;
  FlagOf(commands_.Held, robot) = held;
  // Let go, the robot waits for its driver to ask for something new.
  FlagOf(commands_.Released, robot) = !held;
  if (held) commands_.WaitsForChange[static_cast<std::size_t>(robot)].reset();
  Tell([&](MatchListener& l) { l.RobotHeld(robot, held); });
}

void Match::FollowDrivers(const SetControlTable& inputs) {
  // Before the robots are assigned there is no driver to follow.
  if (commands_.RobotAssignment.sets[0] == 0) return;
  FollowReleases(commands_, inputs);
}

bool Match::WaitsForDriver(Robot robot) const {
  return FlagOf(commands_.Released, robot) || commands_.WaitsForChange[static_cast<std::size_t>(robot)];
}

void Match::LetGoOfHolds() {
  // The end of a match stops every robot anyway: the next match starts with every robot following its driver.
  commands_.Released = {};
  commands_.WaitsForChange = {};
  for (const Robot robot : Robots) {
    if (!Held(robot)) continue;
    FlagOf(commands_.Held, robot) = false;
    Tell([&](MatchListener& l) { l.RobotHeld(robot, false); });
  }
}

void Match::Stop(StopReason reason) {
  EndSoundCheck();
  if (Starting()) {
    AbandonStart(reason);
    return;
  }
  const bool ending = Running();
  SetPhase(MatchPhase::Stopping);
  // A stop between matches stops the robots on the bench; no match ran to be stopped.
  if (ending) Tell([&](MatchListener& l) { l.MatchStopped(reason); });
  // The end of a match lets go of its holds; a stop between matches keeps the ones set for the next. Before
  // the all-stops, so that the record has the releases inside the match they belong to.
  if (ending) LetGoOfHolds();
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
  const auto horn = sound_.Play(static_cast<int>(Clip::StopCue));
  if (horn > std::chrono::milliseconds::zero()) {
    afterMatchDue_.push_back(clock_.Now() + horn);
  } else {
    sound_.Play(static_cast<int>(Clip::AfterMatchTrack));
  }
  if (failed) std::rethrow_exception(failed);
}

void Match::AbandonStart(StopReason reason) {
  // Nothing ran: the cue is cut short, and the robots get the stop they would get at the end of a match.
  sound_.Stop(static_cast<int>(Clip::StartCue));
  SetPhase(MatchPhase::Stopping);
  Tell([&](MatchListener& l) { l.StartAbandoned(reason); });
  commands_.ManualCommand = 0;
  state_.OwedAllStops = 4;
  std::exception_ptr failed;
  try {
    SendOwedAllStops();
  } catch (const IoError&) {
    failed = std::current_exception();
  }
  // The horn says the start is off; the after-match tune would say a match was played.
  sound_.Play(static_cast<int>(Clip::StopCue));
  if (failed) std::rethrow_exception(failed);
}

void Match::AllStop() {
  EndSoundCheck();
  // From a complete pair that is one pair, from a broken one the packet that completes it and a whole pair
  // after it: every robot of both alliances gets its stop, and the pairing ends where a match expects it.
  commands_.ManualCommand = 0;
  StopsToAPairBoundary(PacketOrigin::AllStop);
}

void Match::StopsToAPairBoundary(PacketOrigin origin) {
  const bool broken = !link_.PairComplete();
  OpenStopUnit();
  do {
    Send(0, origin);
  } while (!link_.PairComplete());
  // A lone packet that completes the pairing is no stop to a robot: a whole pair follows it, back to back.
  if (broken) {
    Send(0, origin);
    Send(0, origin);
  }
}

void Match::SendManual() {
  if (commands_.ManualCommand == 255) {
    throw RangeError("Command 255 cannot go on the air: 254 is the largest command. Nothing was sent.");
  }
  OpenRun();
  // Whoever sends anything else takes an open pair over; the quiet before the next pair counts from here.
  SetSecondHalfOwed(false);
  link_.SendManual(commands_);
  lastPairAt_ = clock_.Now();
}

void Match::ShutOff() {
  commands_.ManualCommand = 0;
  if (rules_.wholePairs) {
    StopsToAPairBoundary(PacketOrigin::Manual);
    return;
  }
  // A second write that failed leaves the next packet for the other alliance, as the link says.
  OpenStopUnit();
  Send(commands_.ManualCommand, PacketOrigin::Manual);
  Send(commands_.ManualCommand, PacketOrigin::Manual);
}

namespace {
struct SoundCheckCue {
  Clip clip;
  const char* name;
};
constexpr std::array<SoundCheckCue, 3> SoundCheckCues{{
    {Clip::StartCue, "Start cue"},
    {Clip::StopCue, "Stop horn"},
    {Clip::WarningCue, "Warning cue"},
}};
}  // namespace

void Match::SoundCheck(SoundCheckShown shown) {
  if (Running() || Starting()) return;
  EndSoundCheck();
  soundCheck_ = SoundCheckRun{std::move(shown)};
  PlaySoundCheckCue();
}

void Match::PlaySoundCheckCue() {
  // Cues of no length (no sound device) follow one another at once.
  while (soundCheck_) {
    if (soundCheck_->cue >= SoundCheckCues.size()) {
      const SoundCheckShown shown = std::move(soundCheck_->shown);
      soundCheck_.reset();
      if (shown) shown(nullptr);
      return;
    }
    const SoundCheckCue& cue = SoundCheckCues[soundCheck_->cue];
    if (soundCheck_->shown) soundCheck_->shown(cue.name);
    const auto length = sound_.Play(static_cast<int>(cue.clip));
    soundCheck_->cueEnds = clock_.Now() + length;
    if (length > std::chrono::milliseconds::zero()) return;
    ++soundCheck_->cue;
  }
}

void Match::EndSoundCheck() {
  if (!soundCheck_) return;
  sound_.Stop(static_cast<int>(SoundCheckCues[std::min(soundCheck_->cue, SoundCheckCues.size() - 1)].clip));
  const SoundCheckShown shown = std::move(soundCheck_->shown);
  soundCheck_.reset();
  if (shown) shown(nullptr);
}

void Match::PlayCue(Clip cue) {
  if (Running() || Starting()) return;
  sound_.Play(static_cast<int>(cue));
}

void Match::SetMuted(bool muted) {
  muted_ = muted;
  sound_.SetMuted(muted);
}

void Match::Close(StopReason reason) {
  EndSoundCheck();
  if (Starting()) {
    sound_.Stop(static_cast<int>(Clip::StartCue));
    SetPhase(MatchPhase::Stopping);
    state_.OwedAllStops = 4;
    Tell([&](MatchListener& l) { l.StartAbandoned(reason); });
  } else if (Running()) {
    SetPhase(MatchPhase::Stopping);
    state_.OwedAllStops = 4;
    Tell([&](MatchListener& l) { l.MatchStopped(reason); });
    LetGoOfHolds();
  }
  SendOwedAllStops();
}

void Match::RetryOwedAllStops() {
  SendOwedAllStops();
}

void Match::SendOwedAllStops() {
  if (state_.OwedAllStops == 0) return;
  try {
    while (state_.OwedAllStops > 0) {
      // The stop goes out as units of two with silence between, so that a damaged byte that swallows the
      // rest of one unit leaves the next one whole. Three owed go as one unit, and one owed goes out as two:
      // a lone all-stop stops nobody.
      const int unit = state_.OwedAllStops == 4 ? 2 : std::max(state_.OwedAllStops, 2);
      const int after = std::max(state_.OwedAllStops - unit, 0);
      OpenStopUnit();
      for (int i = 0; i < unit; ++i) {
        Send(0, PacketOrigin::AllStop);
        state_.OwedAllStops = after + unit - i - 1;
      }
    }
  } catch (const IoError&) {
    SetPhase(MatchPhase::StopsOwed);
    throw;
  }
  SetPhase(MatchPhase::Ended);
  Tell([](MatchListener& l) { l.MatchEnded(); });
}

}  // namespace vellacorde
