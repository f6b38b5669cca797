#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/match_clock.h"
#include "console/sound_cue_bank.h"
#include "core/command.h"
#include "core/echo_check.h"
#include "core/infrared_link.h"

namespace vellacorde {

inline constexpr int MatchLength = 120;  // seconds

// Where the traffic of a match stands. Commands are owed while they have not reached the air, so that a
// failed write is made good at the next tick instead of leaving a robot on its old command.
struct MatchState {
  bool Running = false;
  std::chrono::steady_clock::time_point MatchStartTime{};
  std::uint8_t MusicTrack = 0;
  std::array<bool, 2> Owed{};
  // Set while a tick's first packet went out and its second did not: the link's packet count after that first
  // packet. The open pair is ours to finish as long as the count has not moved on.
  std::optional<std::uint64_t> OpenPairAt;
  // All-stop packets of the last stop that the tower has not taken yet.
  int OwedAllStops = 0;
};

// Why a match ended, for whoever keeps account of it.
enum class StopReason { Time, Button, Menu, OverrideOpener, EmergencyStop, Close, Signal };
const char* NameOf(StopReason reason);
// What the countdown reads once a match has stopped for `reason`, on the console and on the audience display.
const char* CountdownAfterStop(StopReason reason);

// Who put a packet on the air.
enum class PacketOrigin { StartBurst, Traffic, AllStop, Manual };
const char* NameOf(PacketOrigin origin);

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
  std::chrono::steady_clock::time_point at{};
};

// Follows a match without the match knowing who it is: the window, the audience display, the record. Called
// on the thread that drives the match, at the moment each thing happens; a listener must not throw.
class MatchListener {
 public:
  virtual ~MatchListener() = default;
  // The start burst is out and the cue has played: the clock starts now.
  virtual void MatchStarted(std::chrono::steady_clock::time_point /*at*/) {}
  virtual void MatchTicked(const TickReport& /*tick*/) {}
  virtual void PacketSent(const PacketReport& /*packet*/) {}
  virtual void MatchStopped(StopReason /*reason*/) {}
  // How the tower echoed one write, a packet or the keep-alive byte, whether a match runs or not.
  virtual void EchoJudged(const EchoVerdict& /*verdict*/) {}
  // The tower's counts for the match that ended last, once the echo of its last all-stop has been judged
  // (some time after MatchStopped). `checked` is false for a tower that gives no echo to judge.
  virtual void TowerCounted(const EchoCounts& /*counts*/) {}
};

// One timed match on the link, with its sounds and its clock: the start burst and cue, the traffic of every
// tick, the stop with its horn and all-stops. It owns the drivers' and the operator's commands; the devices
// belong to whoever starts the console.
class Match {
 public:
  Match(InfraredLink& link, SoundCueBank& sound, const MatchClock& clock, std::uint32_t randomSeed);
  ~Match();
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  void AddListener(MatchListener& listener);
  void RemoveListener(MatchListener& listener);

  // Stops every robot (four all-stops, then until the pair is complete), plays the start cue to its end,
  // loops a drawn track and starts the clock. IoError abandons it where the write failed.
  void Start();

  struct TickResult {
    // None when the time is up: the caller stops the match.
    std::optional<int> secondsLeft;
    // The tower refused the tick's traffic. The clock was read and the listeners told all the same: a tower
    // lost mid-match must not freeze the countdown, or the match would never end. The caller shows it once
    // the tick's work is done; the commands stay owed for the next tick.
    std::exception_ptr sendFailed;
  };
  // Sends what the drivers changed since the last tick and reads the clock at `now`.
  TickResult Tick(std::chrono::steady_clock::time_point now);

  // Gives every robot four all-stops, then stops the music and plays the stop horn and the after-match track.
  void Stop(StopReason reason);
  // Outside a match: all-stops until the pair is complete, so that robots on the bench can be stopped too.
  void AllStop();
  // The console is going away: a running match gets its all-stops without any sound, and so does a stop that
  // still owes some. Throws IoError when the tower did not take them all.
  void Close(StopReason reason = StopReason::Close);
  // Sends the all-stops still owed from the last stop; IoError leaves the rest owed.
  void RetryOwedAllStops();

  // Passed on to the listeners by whoever hears the tower.
  void ReportEcho(const EchoVerdict& verdict);
  void ReportTowerCounts(const EchoCounts& counts);

  bool Running() const { return state_.Running; }
  bool OwesAllStops() const { return state_.OwedAllStops > 0; }
  // A pair whose second write failed is still the last thing on the air: its second half is owed at the next
  // tick, and nothing may go between the halves.
  bool SecondHalfOwed() const { return state_.OpenPairAt == link_.PacketsSent(); }
  const MatchState& State() const { return state_; }
  MatchState& State() { return state_; }
  CommandState& Commands() { return commands_; }
  const CommandState& Commands() const { return commands_; }
  InfraredLink& Link() { return link_; }
  const InfraredLink& Link() const { return link_; }
  const MatchClock& Clock() const { return clock_; }

 private:
  void SendTraffic();
  void SendOwedAllStops();
  void Attempted(const PacketAttempt& attempt);
  template <typename Event>
  void Tell(Event&& event);

  InfraredLink& link_;
  SoundCueBank& sound_;
  const MatchClock& clock_;
  std::mt19937 random_;
  CommandState commands_;
  MatchState state_;
  // Packets the link reports while the match is sending are the match's; everything else is the operator's.
  PacketOrigin sending_ = PacketOrigin::Manual;
  std::vector<MatchListener*> listeners_;
};

}  // namespace vellacorde
