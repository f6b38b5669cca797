#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/match/match.h"
#include "console/record/record_format.h"
#include "console/session/session.h"
#include "console/tower/tower_watch.h"

namespace vellacorde {

class Reporter;

// $XDG_STATE_HOME/vellacorde/matches, or ~/.local/state/vellacorde/matches; the environment's value is taken
// only when it is an absolute path, as the base directory rules ask.
std::filesystem::path DefaultRecordDir();

// Where the link's packets go, in the record's words.
record::Tower DescribeTower(const InfraredLink& link, const std::string& deviceName);

// One record file as it is written: whole lines only, so that a failed write is cut back to them.
struct RecordFile {
  int fd = -1;
  std::filesystem::path path;
  // Bytes of whole lines written so far.
  off_t whole = 0;
};

struct RecordSettings {
  std::filesystem::path dir;
  record::Tower tower;
  QString version;
  // How a new record file is opened, returning a descriptor or -1 with errno set. The default makes a new
  // file of the operator's alone and never follows a link that is already there.
  std::function<int(const std::filesystem::path&)> open{};
  // How a finished record reaches the disk (fsync by default), returning 0 or -1 with errno set.
  std::function<int(int)> sync{};
  // The wall clock, for the start line and the file name.
  std::function<QDateTime()> wallClock{};
  // The event's match about to be played, named on the start line; none without an event.
  std::function<std::optional<EventMatch>()> eventMatch{};
};

// Writes one file per match. Everything a listener is told is queued and written from the event loop, at the
// latest a second later, and at every stop, so a tick never waits for the disk; the end of a match is also
// synced. A record that cannot be written says so once through the reporter and the match goes on without it.
class MatchRecord : public QObject, public SessionListener, public MatchListener, public TowerListener {
  Q_OBJECT
 public:
  // Follows `match`, and `tower` where the tower is heard, for the echo of each packet.
  MatchRecord(Match& match, Reporter& reporter, RecordSettings settings, TowerWatch* tower = nullptr,
              QObject* parent = nullptr);
  ~MatchRecord() override;
  MatchRecord(const MatchRecord&) = delete;
  MatchRecord& operator=(const MatchRecord&) = delete;

  void MatchStarting() override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void PacketSent(const PacketReport& packet) override;
  void MatchStopped(StopReason reason) override;
  void StartAbandoned(StopReason reason) override;
  void MatchEnded() override;
  void RobotHeld(Robot robot, bool held) override;
  // The tower's word on each packet and on the whole match, where the tower gives one.
  void EchoJudged(const EchoVerdict& verdict) override;
  void TowerCounted(const EchoCounts& counts) override;

  // The tower's verdict on the write numbered `number`: added to that packet's line while it is still
  // queued, or written as a line of its own after.
  void EchoJudged(std::uint64_t number, const QString& verdict);

  // The file of the current or last match, if any.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // Writes what is queued now.
  void Flush();
  // The result of the match just played, entered after its end: added to its record and synced. Nothing
  // happens when no match has been recorded since the console started, or when it is another match's.
  void AddResult(const MatchResult& result);
  void ResultConfirmed(const MatchResult& result) override { AddResult(result); }

 private:
  enum class Phase { Idle, Starting, Running, Stopping, Ended };
  struct Held {
    std::chrono::steady_clock::time_point at;
    std::optional<PacketReport> packet;
    std::optional<std::uint64_t> number;
    QString error;
    int times = 1;
  };
  void Begin();
  void SetAside();
  void CloseSetAside();
  void Open();
  void Count(const PacketReport& packet);
  void Queue(QJsonObject line);
  // The end line with the match's totals, queued.
  void QueueEnd();
  void Finish();
  void CloseFile();
  void Failed(const QString& what, int error);
  std::int64_t Since(std::chrono::steady_clock::time_point at) const;
  std::int64_t Now() const;

  Match& match_;
  TowerWatch* tower_;
  Reporter& reporter_;
  RecordSettings settings_;
  QTimer flushTimer_;
  RecordFile file_;
  bool failed_ = false;
  // The last match's file with its last lines, finished but not yet on the disk: a new match's start burst
  // is on the air, and nothing that can block may run between its packets.
  struct SetAsideFile {
    RecordFile file;
    QByteArray bytes;
  };
  std::vector<SetAsideFile> setAside_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::chrono::steady_clock::time_point> clockStart_;
  Phase phase_ = Phase::Idle;
  // What happened before the clock started (the start burst, a failed start), held for its times.
  std::vector<Held> held_;
  struct Queued {
    QJsonObject line;
    std::optional<std::uint64_t> packet;
  };
  std::vector<Queued> queued_;
  record::Totals totals_;
  std::optional<std::chrono::steady_clock::time_point> lastPair_;
  std::optional<EchoCounts> towerEchoTotals_;
  // The event's match this record is of, when an event is loaded.
  std::optional<EventMatch> eventMatch_;
};

}  // namespace vellacorde
