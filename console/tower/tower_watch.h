#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "console/match/match.h"
#include "console/match/match_clock.h"
#include "core/echo_check.h"
#include "core/listeners.h"
#include "core/tower_writer.h"

class QSocketNotifier;
class QTimer;

namespace vellacorde {

class Reporter;

// Follows what the tower says back: told when its health changes, of every verdict, and of each match's
// counts. Called on the window's thread; a listener must not throw.
class TowerListener {
 public:
  virtual ~TowerListener() = default;
  virtual void TowerHealthChanged(TowerHealth /*health*/) {}
  // How the tower echoed one write, a packet or the keep-alive byte, whether a match runs or not.
  virtual void EchoJudged(const EchoVerdict& /*verdict*/) {}
  // The tower's counts for the match that ended last, once the echo of its last all-stop has been judged
  // (some time after the match ended). `checked` is false for a tower that gives no echo to judge.
  virtual void TowerCounted(const EchoCounts& /*counts*/) {}
};

// Hears the serial tower's echo, on the window's thread: it is told of every write by the tower writer, and
// watches the tower's descriptor for bytes coming back; a timer judges overdue echoes. It writes nothing.
class TowerWatch final : public QObject, public MatchListener, public TowerWriteListener {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds PollInterval{100};
  // Bytes taken from the tower in one go, so that a flooding line cannot hold the window up.
  static constexpr std::size_t ReadChunk = 512;
  // Chunks a poll takes at most. A tower at 2400 baud needs more than two seconds to fill one chunk: a
  // device that fills one floods the line, and is read at the polls' pace from then on, a bounded cost
  // however fast it sends, until a read finds it dry.
  static constexpr int ChunksPerPoll = 4;

  TowerWatch(TowerWriter& writer, Match& match, const MatchClock& clock, Reporter& errors);
  ~TowerWatch() override;
  TowerWatch(const TowerWatch&) = delete;
  TowerWatch& operator=(const TowerWatch&) = delete;

  void AddListener(TowerListener& listener);
  void RemoveListener(TowerListener& listener);

  // Reads what has come back and judges what is overdue.
  void Poll();

  TowerHealth Health() const { return health_; }
  const EchoCheck& check() const { return check_; }
  // A device to read is open and has not hung up.
  bool hearing() const;
  // The device floods the line: it is read at each poll, not whenever it has bytes.
  bool flooded() const { return paused_; }
  // Whether the watch wakes again by itself: while an echo is due, a match runs or foreign traffic fades.
  bool polling() const;

  void MatchStarting() override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchStopped(StopReason reason) override;
  void StartAbandoned(StopReason reason) override;
  void MatchEnded() override;
  void Wrote(const TowerWrite& write) override;

 private:
  bool Heard() const;
  enum class ReadResult : std::uint8_t { Short, Full, Ended };
  ReadResult ReadSome();
  void Readable();
  void FollowDescriptor();
  void Judge();
  void UpdateHealth();
  void Reschedule();
  void BeginTally();
  void FinishTally();
  template <typename Event>
  void Tell(Event&& event);

  TowerWriter& writer_;
  Match& match_;
  const MatchClock& clock_;
  Reporter& errors_;
  EchoCheck check_;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<QSocketNotifier> notifier_;
  int watchedFd_ = -1;
  std::uint64_t watchedOpen_ = 0;
  // The device hung up; nothing more comes until a reopen.
  bool ended_ = false;
  // The notifier is off while the device floods: the polls read it.
  bool paused_ = false;
  TowerHealth health_ = TowerHealth::Checking;
  ListenerList<TowerListener> listeners_;

  // The counts of the match under way, or of the one that ended while the echo of its last packets is due.
  struct Tally {
    EchoCounts counts;
    std::uint64_t firstSerial = 0;
    std::uint64_t foreignAtStart = 0;
    bool ended = false;
  };
  std::optional<Tally> tally_;
  bool stopped_ = false;
};

}  // namespace vellacorde
