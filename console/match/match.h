#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/match/match_clock.h"
#include "console/sound/sound_cue_bank.h"
#include "core/command.h"
#include "core/infrared_link.h"
#include "core/listeners.h"

namespace vellacorde {

inline constexpr int MatchLength = 120;  // seconds

// Where a match stands. Idle until the first start; Starting while the start burst and the cue go out (the
// console stays live: a stop in the cue ends the start before the clock starts); Running while the clock
// runs; Stopping while a stop sends its all-stops; StopsOwed while the tower has not taken them all; Ended
// once every robot has had its stop.
enum class MatchPhase : std::uint8_t { Idle, Starting, Running, Stopping, StopsOwed, Ended };
const char* NameOf(MatchPhase phase);

// Where the traffic of a match stands. Commands are owed while they have not reached the air, so that a
// failed write is made good at the next tick instead of leaving a robot on its old command.
struct MatchState {
  MatchPhase Phase = MatchPhase::Idle;
  std::chrono::steady_clock::time_point MatchStartTime{};
  std::uint8_t MusicTrack = 0;
  std::array<bool, 2> Owed{};
  // A tick's first packet went out and its second did not: the pair is the match's to finish, as long as
  // nothing else has been sent since.
  bool SecondHalfOwed = false;
  // All-stop packets of the last stop that the tower has not taken yet.
  int OwedAllStops = 0;
};

// How the match's traffic is spaced for the robots, which tell pairs apart by the quiet between them.
struct TrafficRules {
  // A pair starts no sooner than this after the previous one started: at 2400 baud a pair is 82.5 ms on the
  // air, so 200 ms leaves 117.5 ms of quiet between pairs against none inside one, and at least 112.5 ms when
  // the tick comes as early as TickJitter allows. Zero: any tick.
  std::chrono::milliseconds pairSpacing{200};
  // How early a tick may come and still count as the one the spacing waits for.
  static constexpr std::chrono::milliseconds TickJitter{5};
  // While a match runs and no pair has gone out for this long, the current pair goes out again, so that a
  // robot can stop when it hears nothing. Zero: no refresh.
  std::chrono::milliseconds refresh{500};
  // A half pair is repaired by sending the whole pair again, and Shut Off and Space end on a pair boundary.
  bool wholePairs = true;
  // What is written in one go (a pair, a burst, Shut Off, Space, a manual packet) is kept apart on the air
  // from what went before by a quiet spell (TowerWriter::SeparateRun), so that a robot never finds two
  // packets of different runs back to back.
  bool runsApart = true;

  // Every tick that changed something, nothing else: a half pair is finished with its second half alone.
  static constexpr TrafficRules EveryChange() {
    return {std::chrono::milliseconds(0), std::chrono::milliseconds(0), false, false};
  }
};

// Why a match ended, for whoever keeps account of it.
enum class StopReason { Time, Button, Menu, OverrideOpener, EmergencyStop, Close, Signal };
const char* NameOf(StopReason reason);
// What the countdown reads once a match has stopped for `reason`, on the console and on the audience display.
const char* CountdownAfterStop(StopReason reason);

struct PacketReport {
  PacketOrigin origin = PacketOrigin::Manual;
  PacketAttempt attempt;
  std::chrono::steady_clock::time_point at{};
};

struct TickReport {
  // Whole seconds left on the clock; none on the tick that ran out of time.
  std::optional<int> secondsLeft;
  std::array<CommandValue, 2> commands{};
  SetControlTable sets;
  // The robots held at rest in this tick's commands.
  RobotFlags held{};
  std::chrono::steady_clock::time_point at{};
};

// Follows a match without the match knowing who it is: the window, the audience display, the record, the
// tower watch. Called on the thread that drives the match, at the moment each thing happens; a listener must
// not throw, and must not block between the packets of a burst.
class MatchListener {
 public:
  virtual ~MatchListener() = default;
  // Every change of the match's phase, as it happens, before the event that goes with it.
  virtual void PhaseChanged(MatchPhase /*phase*/) {}
  // A start is under way: its burst goes out next, then the start cue plays.
  virtual void MatchStarting() {}
  // The start burst is out and the cue has played: the clock starts now.
  virtual void MatchStarted(std::chrono::steady_clock::time_point /*at*/) {}
  // A stop came during the start cue: the clock never started and no match ran. The start's all-stops go out
  // next, as for a stop, and MatchEnded follows once they are on the air.
  virtual void StartAbandoned(StopReason /*reason*/) {}
  virtual void MatchTicked(const TickReport& /*tick*/) {}
  virtual void PacketSent(const PacketReport& /*packet*/) {}
  // The match that ran is over; its all-stops go out next. A stop between matches is no match's: only its
  // phases are told.
  virtual void MatchStopped(StopReason /*reason*/) {}
  // Every all-stop of the stop is on the air (at once, or once the tower took the owed ones).
  virtual void MatchEnded() {}
  // The operator held a robot at rest or let it drive again; also for each hold the end of a match lets go.
  virtual void RobotHeld(Robot /*robot*/, bool /*held*/) {}
};

// One timed match on the link, with its sounds and its clock: the start burst and cue, the traffic of every
// tick, the stop with its horn and all-stops, and the operator's own packets. It is the one way to the air:
// every packet goes out through one of its calls, with its origin. It owns the commands; the devices belong
// to whoever starts the console.
class Match {
 public:
  Match(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, std::uint32_t randomSeed,
        TrafficRules rules = {});
  ~Match();
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  void AddListener(MatchListener& listener);
  void RemoveListener(MatchListener& listener);

  // The warning cue plays once a match, at the first tick with `seconds` or fewer left; none by default.
  void SetWarningAt(std::optional<int> seconds) { warningAt_ = seconds; }
  std::optional<int> WarningAt() const { return warningAt_; }

  // Which input set drives which robot; computing commands before this is a RangeError.
  void AssignRobots(const RobotAssignmentTable& assignment) { commands_.RobotAssignment = assignment; }

  // Stops every robot (four all-stops, then until the pair is complete) and plays the start cue; once the
  // cue has played (Advance), loops a drawn track and starts the clock. Returns at once: a stop during the
  // cue ends the start. IoError abandons it where the write failed.
  void Start();
  // Takes the steps that are due by `now`: the clock once the start cue has played, the after-match track
  // once the horn has, the sound check's next cue.
  void Advance(std::chrono::steady_clock::time_point now);
  // When Advance has the next step to take; none while nothing waits.
  std::optional<std::chrono::steady_clock::time_point> NextStepDue() const;

  struct TickResult {
    // None when the time is up: the caller stops the match.
    std::optional<int> secondsLeft;
    // The tower refused the tick's traffic. The clock was read and the listeners told all the same: a tower
    // lost mid-match must not freeze the countdown, or the match would never end. The caller shows it once
    // the tick's work is done; the commands stay owed for the next tick.
    std::exception_ptr sendFailed;
  };
  // Sends what the drivers changed in `inputs` since the last tick and reads the clock at `now`.
  TickResult Tick(std::chrono::steady_clock::time_point now, const SetControlTable& inputs);

  // Gives every robot four all-stops, then stops the music and plays the stop horn and, once it has played,
  // the after-match track. During the start cue it ends the start instead: the all-stops and the horn, no
  // after-match track, and the clock never starts.
  void Stop(StopReason reason);
  // Outside a match: all-stops until the pair is complete, so that robots on the bench can be stopped too.
  void AllStop();
  // The console is going away: a running match gets its all-stops without any sound, and so does a stop that
  // still owes some. Throws IoError when the tower did not take them all.
  void Close(StopReason reason = StopReason::Close);
  // Sends the all-stops still owed from the last stop; IoError leaves the rest owed.
  void RetryOwedAllStops();

  // Holds a robot at rest, or lets its driver drive it again once the driver asks for something new. Before
  // or during a match; it reaches the air with the next tick's traffic, as any change does. A hold lasts
  // until it is let go or the match stops, so that the next match starts with every robot driven; one set
  // between matches lasts into the next match.
  void Hold(Robot robot, bool held);
  bool Held(Robot robot) const { return FlagOf(commands_.Held, robot); }
  // Let go of by the operator, the robot rests until its driver asks for something new (a fresh press, a
  // stick that moves): a key or stick still held as the hold ends must not lurch it away.
  bool WaitsForDriver(Robot robot) const;
  // The drivers' input as it stands now, between ticks: a robot let go of follows its driver again from the
  // first change, however soon the change is undone.
  void FollowDrivers(const SetControlTable& inputs);
  const RobotFlags& Holds() const { return commands_.Held; }

  // The operator's command, typed into the override dialog.
  void SetManualCommand(CommandValue command) { commands_.ManualCommand = command; }
  // One packet of the operator's command to the next target. RangeError for 255, which has no message byte.
  void SendManual();
  // The operator's all-stop: command 0, one packet for each alliance.
  void ShutOff();

  // Told as each cue of a sound check starts, and with no name once the check is over.
  using SoundCheckShown = std::function<void(const char* name)>;
  // Outside a match: each cue once, one after the other (start cue, stop horn, warning cue), told to `shown`
  // as it starts. Returns at once (Advance plays the next cue); whatever else the match is asked to do, a
  // start, a stop, an all-stop or the console closing, ends it first.
  void SoundCheck(SoundCheckShown shown);
  // Silences the sound check's cue and tells it is over; nothing when none runs.
  void EndSoundCheck();
  bool SoundChecking() const { return soundCheck_.has_value(); }
  // A cue of the operator's outside a match (a break's end), not waited for.
  void PlayCue(Clip cue);
  // Every clip plays on, silently; the match keeps its timing.
  void SetMuted(bool muted);
  bool Muted() const { return muted_; }

  MatchPhase Phase() const { return state_.Phase; }
  bool Running() const { return state_.Phase == MatchPhase::Running; }
  // From the start burst to the end of the start cue.
  bool Starting() const { return state_.Phase == MatchPhase::Starting; }
  bool OwesAllStops() const { return state_.OwedAllStops > 0; }
  // A pair whose second write failed is still the last thing on the air: its second half is owed at the next
  // tick, and nothing may go between the halves.
  bool SecondHalfOwed() const { return state_.SecondHalfOwed; }
  const MatchState& State() const { return state_; }
  const CommandState& Commands() const { return commands_; }
  const TrafficRules& Rules() const { return rules_; }
  Alliance NextTarget() const { return link_.NextTarget(); }
  bool PairComplete() const { return link_.PairComplete(); }
  const InfraredLink& Link() const { return link_; }
  const MatchClock& Clock() const { return clock_; }

 private:
  void Send(CommandValue command, PacketOrigin origin);
  void SendTraffic(std::chrono::steady_clock::time_point now);
  void SendPair(PacketOrigin origin, std::chrono::steady_clock::time_point tick);
  // Called before each run the match writes in one go.
  void OpenRun();
  // Called before each stop meant for everyone: a unit of at least two all-stops back to back, written in
  // one go after real silence on the line (TowerWriter::QuietForStop).
  void OpenStopUnit();
  // Completes a broken pairing with all-stops, ending on a pair boundary.
  void StopsToAPairBoundary(PacketOrigin origin);
  void SendOwedAllStops();
  // The start cue has played: the music and the clock.
  void BeginClock();
  // A stop or a close during the start cue.
  void AbandonStart(StopReason reason);
  void SetPhase(MatchPhase phase);
  void PlaySoundCheckCue();
  void LetGoOfHolds();
  void Attempted(const PacketAttempt& attempt);
  void SetSecondHalfOwed(bool owed);
  template <typename Event>
  void Tell(Event&& event);

  InfraredLink& link_;
  SoundCueBank& sound_;
  const MatchClock& clock_;
  std::mt19937 random_;
  TrafficRules rules_;
  // When the last pair (or burst) of the match's own started going out.
  std::optional<std::chrono::steady_clock::time_point> lastPairAt_;
  CommandState commands_;
  MatchState state_;
  std::optional<int> warningAt_;
  // When the start cue has played, while the match is Starting.
  std::chrono::steady_clock::time_point startCueEnds_{};
  // When each stop's horn has played and its after-match track is due.
  std::vector<std::chrono::steady_clock::time_point> afterMatchDue_;
  struct SoundCheckRun {
    SoundCheckShown shown;
    std::size_t cue = 0;
    std::chrono::steady_clock::time_point cueEnds{};
  };
  std::optional<SoundCheckRun> soundCheck_;
  bool muted_ = false;
  bool warned_ = false;
  ListenerList<MatchListener> listeners_;
};

}  // namespace vellacorde
