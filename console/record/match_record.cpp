#include "console/record/match_record.h"
#include "console/session/state_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/report/reporter.h"
#include "core/serial_port.h"
#include "core/tower_discovery.h"

namespace vellacorde {

std::filesystem::path DefaultRecordDir() {
  return StateDir() / "matches";
}

record::Tower DescribeTower(const InfraredLink& link, const std::string& deviceName) {
  if (const auto* serial = dynamic_cast<const SerialPort*>(link.port())) {
    // The same words as --list-towers: serial, USB tower, virtual; a fifo or socket is neither.
    if (!serial->isTerminal() && serial->Kind() != TowerKind::UsbTower)
      return {serial->path(), "not a terminal"};
    return {serial->path(), TowerKindName(serial->Kind())};
  }
  return {deviceName, "other"};
}

namespace {

int OpenNewFile(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
}

// Appends `bytes` (whole lines); 0, or the error of a write that failed. A line cut off by a full disk is no
// line: the file is cut back to its whole lines, and a file that got none (not even its start line) is not
// left behind empty.
int AppendWhole(RecordFile& file, const QByteArray& bytes) {
  const char* data = bytes.constData();
  auto left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(file.fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      if (file.whole == 0) {
        ::unlink(file.path.c_str());
      } else if (::ftruncate(file.fd, file.whole) != 0) {
        // Nothing more to do: the next line starts after the cut one, which a reader reports as such.
      }
      return error;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  file.whole += static_cast<off_t>(bytes.size());
  return 0;
}

}  // namespace

MatchRecord::MatchRecord(Match& match, Reporter& reporter, RecordSettings settings, TowerWatch* tower,
                         QObject* parent)
    : QObject(parent), match_(match), tower_(tower), reporter_(reporter), settings_(std::move(settings)) {
  if (!settings_.open) settings_.open = OpenNewFile;
  if (!settings_.wallClock) settings_.wallClock = [] { return QDateTime::currentDateTime(); };
  if (!settings_.sync) settings_.sync = [](int fd) { return ::fsync(fd); };
  flushTimer_.setInterval(1000);
  connect(&flushTimer_, &QTimer::timeout, this, &MatchRecord::Flush);
  const auto error = [this](const QString& text, int times) {
    if (phase_ == Phase::Idle) return;
    if (phase_ == Phase::Starting) {
      held_.push_back({match_.Clock().Now(), std::nullopt, std::nullopt, text, times});
    } else {
      Queue(record::ErrorLine(Now(), text, times));
    }
  };
  connect(&reporter_, &Reporter::reported, this, [error](const QString& text) { error(text, 1); });
  connect(&reporter_, &Reporter::repeatsEnded, this, error);
  match_.AddListener(*this);
  if (tower_) tower_->AddListener(*this);
}

MatchRecord::~MatchRecord() {
  match_.RemoveListener(*this);
  if (tower_) tower_->RemoveListener(*this);
  if (phase_ == Phase::Starting && !held_.empty()) {
    // The console went before the clock ever started: the record counts from its first attempt.
    clockStart_ = held_.front().at;
    Begin();
    phase_ = Phase::Stopping;
  }
  if (phase_ == Phase::Running || phase_ == Phase::Stopping) Finish();
  CloseFile();
  CloseSetAside();
}

std::int64_t MatchRecord::Since(std::chrono::steady_clock::time_point at) const {
  if (!clockStart_) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - *clockStart_).count();
}

std::int64_t MatchRecord::Now() const {
  return Since(match_.Clock().Now());
}

void MatchRecord::MatchStarting() {
  // A start that failed is still the same attempt: its lines are held for the start that succeeds.
  if (phase_ == Phase::Starting) return;
  // A new match: whatever came before is finished, even a match restarted without a stop. Its file is
  // written and synced once the burst is out.
  SetAside();
  phase_ = Phase::Starting;
  held_.clear();
  totals_ = {};
  lastPair_.reset();
  towerEchoTotals_.reset();
  failed_ = false;
  path_.reset();
  clockStart_.reset();
  eventMatch_ = settings_.eventMatch ? settings_.eventMatch() : std::nullopt;
}

void MatchRecord::PacketSent(const PacketReport& packet) {
  const std::optional<std::uint64_t> number =
      packet.attempt.written ? std::optional(packet.attempt.number) : std::nullopt;
  switch (phase_) {
    case Phase::Idle:
      return;
    case Phase::Starting:
      held_.push_back({packet.at, packet, number, {}});
      return;
    case Phase::Running:
    case Phase::Stopping:
      Count(packet);
      [[fallthrough]];
    case Phase::Ended:
      queued_.push_back({record::PacketLine(Since(packet.at), packet, number, std::nullopt), number});
      return;
  }
}

void MatchRecord::Count(const PacketReport& packet) {
  if (!packet.attempt.written) {
    ++totals_.failed;
    return;
  }
  ++totals_.written;
  if (packet.origin == PacketOrigin::Manual) ++totals_.manual;
  if ((packet.origin == PacketOrigin::Traffic || packet.origin == PacketOrigin::Refresh) &&
      packet.attempt.target == Alliance::Two) {
    if (lastPair_) {
      const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(packet.at - *lastPair_).count();
      totals_.longestPairGapMs =
          std::max(totals_.longestPairGapMs.value_or(0), static_cast<std::int64_t>(gap));
    }
    lastPair_ = packet.at;
  }
}

void MatchRecord::MatchStarted(std::chrono::steady_clock::time_point at) {
  clockStart_ = at;
  Begin();
  // Holds set between matches count from the start, so that the record says what every robot obeyed.
  for (const Robot robot : Robots) {
    if (match_.Held(robot)) Queue(record::HoldLine(0, robot, true));
  }
  phase_ = Phase::Running;
}

void MatchRecord::RobotHeld(Robot robot, bool held) {
  // Between matches a hold belongs to no record yet: the next start writes the holds it begins with.
  if (phase_ == Phase::Running || phase_ == Phase::Stopping) Queue(record::HoldLine(Now(), robot, held));
}

void MatchRecord::SetAside() {
  if (phase_ == Phase::Running || phase_ == Phase::Stopping) QueueEnd();
  flushTimer_.stop();
  if (file_.fd >= 0) {
    SetAsideFile aside{std::exchange(file_, {}), {}};
    for (const Queued& q : queued_) aside.bytes += record::Serialised(q.line);
    setAside_.push_back(std::move(aside));
    QTimer::singleShot(0, this, &MatchRecord::CloseSetAside);
  }
  queued_.clear();
  phase_ = Phase::Idle;
}

void MatchRecord::CloseSetAside() {
  for (SetAsideFile& aside : std::exchange(setAside_, {})) {
    // The match it belongs to is over: a failure is said, and the current record goes on.
    QString what;
    int error = AppendWhole(aside.file, aside.bytes);
    if (error != 0) {
      what = "cannot write " + QString::fromStdString(aside.file.path.string());
    } else if (settings_.sync(aside.file.fd) != 0) {
      error = errno;
      what = "cannot sync " + QString::fromStdString(aside.file.path.string());
    }
    ::close(aside.file.fd);
    if (error != 0) {
      reporter_.Report(QStringLiteral("The last match's record may be incomplete: %1: %2")
                           .arg(what, QString::fromLocal8Bit(std::strerror(error))));
    }
  }
}

void MatchRecord::Begin() {
  CloseSetAside();
  Open();
  for (const Held& held : held_) {
    if (held.packet) {
      Count(*held.packet);
      queued_.push_back(
          {record::PacketLine(Since(held.at), *held.packet, held.number, std::nullopt), held.number});
    } else {
      Queue(record::ErrorLine(Since(held.at), held.error, held.times));
    }
  }
  held_.clear();
  if (!failed_) flushTimer_.start();
}

void MatchRecord::MatchStopped(StopReason reason) {
  if (phase_ != Phase::Running) return;
  Queue(record::StopLine(Now(), reason));
  // The all-stops go out after the listeners hear of the stop: the totals wait for the match's end.
  phase_ = Phase::Stopping;
}

void MatchRecord::StartAbandoned(StopReason reason) {
  if (phase_ != Phase::Starting) return;
  // No clock ran: the record's time counts from the stop, so that the start burst still reads negative.
  clockStart_ = match_.Clock().Now();
  Begin();
  Queue(record::StartAbandonedLine(0, reason));
  phase_ = Phase::Stopping;
}

void MatchRecord::MatchEnded() {
  if (phase_ == Phase::Stopping) Finish();
}

void MatchRecord::QueueEnd() {
  record::Totals totals = totals_;
  // The tower's own counts replace those counted from the verdicts.
  if (towerEchoTotals_) totals.echo = record::ByName(*towerEchoTotals_);
  Queue(record::EndLine(Now(), totals));
}

void MatchRecord::Finish() {
  QueueEnd();
  phase_ = Phase::Ended;
  Flush();
  if (file_.fd >= 0 && settings_.sync(file_.fd) != 0) Failed("cannot sync", errno);
}

void MatchRecord::EchoJudged(const EchoVerdict& verdict) {
  if (verdict.keepAlive || verdict.serial == 0) return;
  EchoJudged(verdict.serial, QString::fromUtf8(NameOf(verdict.kind)));
}

void MatchRecord::TowerCounted(const EchoCounts& counts) {
  // The USB tower gives no echo: nothing to count, and no echo totals in the record. The tower's own counts
  // replace those counted from the verdicts.
  if (!counts.checked) return;
  towerEchoTotals_ = counts;
  if (phase_ == Phase::Ended) Queue(record::EchoTotalsLine(Now(), counts));
}

void MatchRecord::EchoJudged(std::uint64_t number, const QString& verdict) {
  if (phase_ == Phase::Running || phase_ == Phase::Stopping) ++totals_.echo[verdict];
  for (auto it = queued_.rbegin(); it != queued_.rend(); ++it) {
    if (it->packet == number) {
      it->line["echo"] = verdict;
      return;
    }
  }
  if (phase_ != Phase::Idle && phase_ != Phase::Starting) Queue(record::EchoLine(Now(), number, verdict));
}

void MatchRecord::Queue(QJsonObject line) {
  queued_.push_back({std::move(line), std::nullopt});
}

void MatchRecord::Open() {
  if (failed_) return;
  const QDateTime wall = settings_.wallClock();
  if (const int error = MakePrivateFolders(settings_.dir).error) {
    Failed("cannot make the directory " + QString::fromStdString(settings_.dir.string()), error);
    return;
  }
  const QString stem = record::FileStem(wall);
  // Two matches started within one second get a name each.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const QString name =
        attempt == 1 ? stem + ".jsonl" : QStringLiteral("%1-%2.jsonl").arg(stem).arg(attempt);
    const std::filesystem::path path = settings_.dir / name.toStdString();
    file_.fd = settings_.open(path);
    if (file_.fd >= 0) {
      file_.path = path;
      path_ = path;
      break;
    }
    if (errno != EEXIST) {
      Failed("cannot create " + QString::fromStdString(path.string()), errno);
      return;
    }
  }
  if (file_.fd < 0) {
    Failed("cannot create a new file in " + QString::fromStdString(settings_.dir.string()), EEXIST);
    return;
  }
  queued_.insert(queued_.begin(),
                 {record::StartLine(wall, settings_.version, settings_.tower, eventMatch_), std::nullopt});
}

void MatchRecord::Flush() {
  if (file_.fd < 0 || failed_) {
    queued_.clear();
    return;
  }
  if (queued_.empty()) return;
  QByteArray bytes;
  for (const Queued& q : queued_) bytes += record::Serialised(q.line);
  queued_.clear();
  if (const int error = AppendWhole(file_, bytes)) {
    Failed("cannot write " + QString::fromStdString(file_.path.string()), error);
  }
}

void MatchRecord::AddResult(const MatchResult& result) {
  if (phase_ != Phase::Stopping && phase_ != Phase::Ended) return;
  if (!eventMatch_ || eventMatch_->number != result.match.number) return;
  Queue(record::ResultLine(result));
  // A match still owed its stops is finished, and synced, once the tower took them all.
  if (phase_ != Phase::Ended) return;
  Flush();
  if (file_.fd >= 0 && !failed_ && settings_.sync(file_.fd) != 0) Failed("cannot sync", errno);
}

void MatchRecord::CloseFile() {
  Flush();
  flushTimer_.stop();
  if (file_.fd >= 0) {
    settings_.sync(file_.fd);
    ::close(file_.fd);
  }
  file_ = {};
  phase_ = phase_ == Phase::Starting ? Phase::Starting : Phase::Idle;
}

void MatchRecord::Failed(const QString& what, int error) {
  if (failed_) return;
  failed_ = true;
  queued_.clear();
  flushTimer_.stop();
  if (file_.fd >= 0) ::close(file_.fd);
  file_ = {};
  reporter_.Report(QStringLiteral("The match record is off until the next match: %1: %2")
                       .arg(what, QString::fromLocal8Bit(std::strerror(error))));
}

}  // namespace vellacorde
