#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "console/match.h"
#include "console/match_clock.h"
#include "core/echo_check.h"

class QSocketNotifier;
class QTimer;

namespace vellacorde {

class ErrorReporter;

// Keeps the serial tower awake and hears its echo, on the window's thread: the tower's descriptor is watched
// for bytes coming back, and a timer judges overdue echoes and writes the keep-alive byte after a quiet
// spell. Nothing here changes what the match writes; the keep-alive is the only byte of its own, and it never
// goes between the two halves of a pair.
class TowerWatch final : public QObject, public MatchListener {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds PollInterval{100};
  // Bytes taken from the tower in one go, so that a flooding line cannot hold the window up.
  static constexpr std::size_t ReadChunk = 512;

  TowerWatch(Match& match, const MatchClock& clock, ErrorReporter& errors);
  ~TowerWatch() override;

  // Reads what has come back, judges what is overdue, and keeps the tower awake when no match is running.
  void Poll();
  // Writes the keep-alive byte when nothing has been written for KeepAliveQuiet. The match tick calls it
  // after its own traffic, so that a packet due at the same moment goes first.
  void KeepAwake();

  TowerHealth Health() const { return health_; }
  // Told of every change of the health, after it has gone to standard error.
  void SetHealthChanged(std::function<void(TowerHealth)> shown) { shown_ = std::move(shown); }
  const EchoCheck& check() const { return check_; }
  QTimer* timer() const { return timer_.get(); }
  bool hearing() const;

  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void PacketSent(const PacketReport& packet) override;
  void MatchStopped(StopReason reason) override;

 private:
  bool Heard() const;
  void ReadSome();
  void FollowDescriptor();
  void Judge();
  void UpdateHealth();
  void Reschedule();
  void BeginTally();
  void FinishTally();

  Match& match_;
  const MatchClock& clock_;
  ErrorReporter& errors_;
  EchoCheck check_;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int watchedFd_ = -1;
  std::uint64_t watchedOpen_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastWrite_;
  TowerHealth health_ = TowerHealth::Checking;
  std::function<void(TowerHealth)> shown_;

  // The counts of the match under way, or of the one that ended while the echo of its last packets is due.
  struct Tally {
    EchoCounts counts;
    std::uint64_t firstSerial = 0;
    std::uint64_t foreignAtStart = 0;
    bool stopped = false;
  };
  std::optional<Tally> tally_;
  // Which of the link's packets each of the check's writes was, for the verdicts still to come.
  std::deque<std::pair<std::uint64_t, std::uint64_t>> packetOfWrite_;
};

}  // namespace vellacorde
