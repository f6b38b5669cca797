#include "console/tower/tower_watch.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>

#include "console/report/reporter.h"
#include "console/tower/log.h"

namespace vellacorde {

namespace {

constexpr const char* kNoEchoText =
    "The tower gives no echo: the robots may not hear the console.\n\n"
    "Check the tower's cable, its battery and its switch, and that it faces the field within range. "
    "The match runs as usual.";

}  // namespace

TowerWatch::TowerWatch(TowerWriter& writer, Match& match, const MatchClock& clock, Reporter& errors)
    : writer_(writer), match_(match), clock_(clock), errors_(errors), timer_(std::make_unique<QTimer>()) {
  match_.AddListener(*this);
  writer_.AddListener(*this);
  if (!Heard()) health_ = TowerHealth::NoEchoExpected;
  timer_->setInterval(PollInterval);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_.get(), &QTimer::timeout, this, [this] { Poll(); });
  FollowDescriptor();
}

TowerWatch::~TowerWatch() {
  writer_.RemoveListener(*this);
  match_.RemoveListener(*this);
}

void TowerWatch::AddListener(TowerListener& listener) {
  listeners_.Add(listener);
}

void TowerWatch::RemoveListener(TowerListener& listener) {
  listeners_.Remove(listener);
}

template <typename Event>
void TowerWatch::Tell(Event&& event) {
  listeners_.Tell(std::forward<Event>(event));
}

bool TowerWatch::Heard() const {
  const TowerPort* port = writer_.port();
  return port == nullptr || port->Kind() != TowerKind::UsbTower;
}

bool TowerWatch::hearing() const {
  return notifier_ != nullptr && !ended_;
}

bool TowerWatch::polling() const {
  return timer_->isActive();
}

// The port closes after a failed write and opens again at the next: the notifier must never outlive the
// descriptor it watches, and must move to the new one.
void TowerWatch::FollowDescriptor() {
  TowerPort* port = writer_.port();
  const int fd = port && Heard() ? port->ReadDescriptor() : -1;
  const std::uint64_t opens = port ? port->Opens() : 0;
  if (fd == watchedFd_ && opens == watchedOpen_) return;
  // What was written to the old descriptor echoes there or nowhere: an open flushes what came in before it.
  // Matched against the new device's echo, it would take the first packets' echo for its own.
  if (watchedFd_ >= 0) check_.Restart();
  notifier_.reset();
  watchedFd_ = fd;
  watchedOpen_ = opens;
  ended_ = false;
  paused_ = false;
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TowerWatch::Readable);
}

TowerWatch::ReadResult TowerWatch::ReadSome() {
  TowerPort* port = writer_.port();
  if (!port || !hearing()) return ReadResult::Ended;
  std::array<std::uint8_t, ReadChunk> buffer{};
  const TowerRead read = port->Read(buffer);
  if (read.ended) {
    // A hung-up terminal reads as ready for ever; wait for the reopen instead of spinning on it.
    ended_ = true;
    notifier_->setEnabled(false);
    return ReadResult::Ended;
  }
  check_.Read(std::span<const std::uint8_t>(buffer.data(), read.bytes), clock_.Now());
  if (read.bytes < buffer.size()) return ReadResult::Short;
  // More than a chunk waiting is more than two seconds of a tower's line, and more than the console writes
  // in one go: whatever the echo did, bytes are pouring in that nobody here wrote.
  check_.Flooded(clock_.Now());
  return ReadResult::Full;
}

void TowerWatch::Readable() {
  // One chunk a turn. A full one means more is waiting: the next poll takes it, so that a device that never
  // runs dry (/dev/zero, a line full of noise) cannot keep the window reading all the time.
  if (ReadSome() == ReadResult::Full) {
    paused_ = true;
    notifier_->setEnabled(false);
  }
  Judge();
}

void TowerWatch::Poll() {
  FollowDescriptor();
  // Whatever arrived while the window was busy counts before anything is called lost.
  ReadResult last = ReadResult::Short;
  for (int i = 0; i < ChunksPerPoll && hearing(); ++i) {
    last = ReadSome();
    if (last != ReadResult::Full) break;
  }
  if (hearing()) {
    paused_ = last == ReadResult::Full;
    notifier_->setEnabled(!paused_);
  }
  check_.Expire(clock_.Now());
  Judge();
}

void TowerWatch::Reschedule() {
  // Nothing can change before the next write while no echo is due, no match runs and no foreign traffic is
  // fading: a quiet console need not wake ten times a second for nothing.
  const bool due =
      check_.awaited() > 0 || match_.Running() || health_ == TowerHealth::ForeignTraffic || paused_;
  if (due && !timer_->isActive()) {
    timer_->start(PollInterval);
  } else if (!due && timer_->isActive()) {
    timer_->stop();
  }
}

void TowerWatch::Wrote(const TowerWrite& write) {
  FollowDescriptor();
  if (!write.written) {
    if (Heard()) check_.WriteFailed();
    UpdateHealth();
    Reschedule();
    return;
  }
  const bool packet = write.origin != PacketOrigin::KeepAlive;
  if (tally_ && packet && !tally_->ended) ++tally_->counts.written;
  if (Heard()) check_.Written(write.bytes, clock_.Now(), write.number);
  // Its echo is due within PollInterval or so.
  Reschedule();
}

void TowerWatch::MatchStarting() {
  // A restart without a stop goes on counting into the match under way.
  if (!tally_ || stopped_) BeginTally();
  stopped_ = false;
}

void TowerWatch::MatchStarted(std::chrono::steady_clock::time_point /*at*/) {
  if (health_ == TowerHealth::NoEcho) errors_.Report(QString::fromUtf8(kNoEchoText));
  Reschedule();
}

void TowerWatch::MatchStopped(StopReason /*reason*/) {
  stopped_ = true;
}

void TowerWatch::StartAbandoned(StopReason /*reason*/) {
  stopped_ = true;
}

void TowerWatch::MatchEnded() {
  if (tally_ && stopped_) tally_->ended = true;
  Judge();
}

void TowerWatch::BeginTally() {
  if (tally_) FinishTally();
  tally_.emplace();
  tally_->counts.checked = Heard();
  // The number the next write will get.
  tally_->firstSerial = writer_.Writes() + 1;
  tally_->foreignAtStart = check_.counts().foreignBytes;
}

void TowerWatch::FinishTally() {
  if (!tally_) return;
  Tally done = *tally_;
  tally_.reset();
  done.counts.foreignBytes = check_.counts().foreignBytes - done.foreignAtStart;
  Tell([&](TowerListener& l) { l.TowerCounted(done.counts); });
}

void TowerWatch::Judge() {
  for (const EchoVerdict& verdict : check_.TakeVerdicts()) {
    if (tally_ && !verdict.keepAlive && verdict.serial >= tally_->firstSerial) {
      tally_->counts.Count(verdict.kind);
    }
    Tell([&](TowerListener& l) { l.EchoJudged(verdict); });
  }
  if (tally_ && tally_->ended && check_.awaited() == 0) FinishTally();
  UpdateHealth();
  Reschedule();
}

void TowerWatch::UpdateHealth() {
  const TowerHealth now = Heard() ? check_.Health(clock_.Now()) : TowerHealth::NoEchoExpected;
  if (now == health_) return;
  health_ = now;
  qCWarning(lcTower, "tower: %s", NameOf(now));
  Tell([&](TowerListener& l) { l.TowerHealthChanged(now); });
}

}  // namespace vellacorde
