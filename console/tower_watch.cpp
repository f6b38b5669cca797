#include "console/tower_watch.h"

#include <algorithm>

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cstdio>

#include "console/error_reporter.h"
#include "core/errors.h"
#include "core/packet.h"

namespace vellacorde {

namespace {

constexpr const char* kNoEchoText =
    "The tower gives no echo: the robots may not hear the console.\n\n"
    "Check the tower's cable, its battery and its switch, and that it faces the field within range. "
    "The match runs as usual.";

}  // namespace

TowerWatch::TowerWatch(Match& match, const MatchClock& clock, ErrorReporter& errors)
    : match_(match), clock_(clock), errors_(errors), timer_(std::make_unique<QTimer>()) {
  match_.AddListener(*this);
  if (!Heard()) health_ = TowerHealth::NoEchoExpected;
  timer_->setInterval(PollInterval);
  // Asleep until the keep-alive is due, a coarse timer could wake a fifth of a second late.
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_.get(), &QTimer::timeout, this, [this] { Poll(); });
  FollowDescriptor();
  timer_->start();
}

TowerWatch::~TowerWatch() {
  match_.RemoveListener(*this);
}

bool TowerWatch::Heard() const {
  const TowerPort* port = match_.Link().port();
  return port == nullptr || port->Kind() != TowerKind::UsbTower;
}

bool TowerWatch::hearing() const {
  return notifier_ != nullptr && notifier_->isEnabled();
}

// The port closes after a failed write and opens again at the next: the notifier must never outlive the
// descriptor it watches, and must move to the new one.
void TowerWatch::FollowDescriptor() {
  TowerPort* port = match_.Link().port();
  const int fd = port && Heard() ? port->ReadDescriptor() : -1;
  const std::uint64_t opens = port ? port->Opens() : 0;
  if (fd == watchedFd_ && opens == watchedOpen_) return;
  notifier_.reset();
  watchedFd_ = fd;
  watchedOpen_ = opens;
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    ReadSome();
    Judge();
  });
}

void TowerWatch::ReadSome() {
  TowerPort* port = match_.Link().port();
  if (!port || !notifier_) return;
  std::array<std::uint8_t, ReadChunk> buffer{};
  const TowerRead read = port->Read(buffer);
  if (read.ended) {
    // A hung-up terminal reads as ready for ever; wait for the reopen instead of spinning on it.
    notifier_->setEnabled(false);
    return;
  }
  check_.Read(std::span<const std::uint8_t>(buffer.data(), read.bytes), clock_.Now());
}

void TowerWatch::Poll() {
  FollowDescriptor();
  // Whatever arrived while the window was busy counts before anything is called lost; a flood gets a few
  // chunks here and the rest at the notifier's next turns.
  for (int i = 0; i < 4 && hearing(); ++i) {
    const std::uint64_t before = check_.counts().foreignBytes;
    const std::size_t awaited = check_.awaited();
    ReadSome();
    if (check_.counts().foreignBytes == before && check_.awaited() == awaited) break;
  }
  check_.Expire(clock_.Now());
  Judge();
  if (!match_.Running()) KeepAwake();
  Reschedule();
}

void TowerWatch::Reschedule() {
  // Every PollInterval while an echo is due, a match runs or foreign traffic is fading; otherwise nothing can
  // change before the keep-alive is due, and a quiet console need not wake ten times a second for it.
  std::chrono::milliseconds next = PollInterval;
  if (!match_.Running() && check_.awaited() == 0 && health_ != TowerHealth::ForeignTraffic && Heard() &&
      lastWrite_) {
    const auto due =
        std::chrono::ceil<std::chrono::milliseconds>(*lastWrite_ + KeepAliveQuiet - clock_.Now());
    next = std::clamp<std::chrono::milliseconds>(due, PollInterval, KeepAliveQuiet);
  }
  if (timer_->interval() != next.count()) timer_->setInterval(next);
}

void TowerWatch::KeepAwake() {
  TowerPort* port = match_.Link().port();
  if (!port || !Heard()) return;
  const auto now = clock_.Now();
  if (lastWrite_ && now - *lastWrite_ < KeepAliveQuiet) return;
  // A pair whose second half failed is finished at the next tick; nothing goes between its halves.
  if (match_.Running() && match_.SecondHalfOwed()) return;
  const std::array<std::uint8_t, 1> keepAlive{KeepAliveByte};
  lastWrite_ = now;
  try {
    port->Write(keepAlive);
    FollowDescriptor();
    check_.Written(keepAlive, now);
  } catch (const IoError&) {
    // Not the operator's error box: a tower that is gone is what the line says, and the next packet
    // reports its own failure.
    FollowDescriptor();
    check_.WriteFailed();
  }
  UpdateHealth();
}

void TowerWatch::MatchStarted(std::chrono::steady_clock::time_point /*at*/) {
  if (health_ == TowerHealth::NoEcho) errors_.Report(QString::fromUtf8(kNoEchoText));
}

void TowerWatch::PacketSent(const PacketReport& packet) {
  FollowDescriptor();
  // Its echo is due within PollInterval or so: listen at the quick pace again.
  if (timer_->interval() != PollInterval.count()) timer_->start(PollInterval);
  if (packet.origin == PacketOrigin::StartBurst && (!tally_ || tally_->stopped)) BeginTally();
  lastWrite_ = packet.at;
  if (!packet.attempt.written) {
    if (Heard()) check_.WriteFailed();
    UpdateHealth();
    return;
  }
  if (tally_) ++tally_->counts.written;
  if (!Heard()) return;
  const MessagePacket bytes = BuildPacket(packet.attempt.command);
  check_.Written(bytes, packet.at);
  packetOfWrite_.emplace_back(check_.writes(), match_.Link().PacketsSent());
  // No more than the check itself keeps waiting: older writes have had their verdicts.
  while (packetOfWrite_.size() > 4 * EchoCheck::MaxAwaited) packetOfWrite_.pop_front();
}

void TowerWatch::MatchStopped(StopReason /*reason*/) {
  if (tally_) tally_->stopped = true;
}

void TowerWatch::BeginTally() {
  if (tally_) FinishTally();
  tally_.emplace();
  tally_->counts.checked = Heard();
  // The serial the next write will get.
  tally_->firstSerial = check_.writes() + 1;
  tally_->foreignAtStart = check_.counts().foreignBytes;
}

void TowerWatch::FinishTally() {
  if (!tally_) return;
  Tally done = *tally_;
  tally_.reset();
  done.counts.foreignBytes = check_.counts().foreignBytes - done.foreignAtStart;
  match_.ReportTowerCounts(done.counts);
}

void TowerWatch::Judge() {
  for (EchoVerdict verdict : check_.TakeVerdicts()) {
    while (!packetOfWrite_.empty() && packetOfWrite_.front().first < verdict.serial)
      packetOfWrite_.pop_front();
    if (!packetOfWrite_.empty() && packetOfWrite_.front().first == verdict.serial) {
      verdict.packet = packetOfWrite_.front().second;
    }
    if (tally_ && !verdict.keepAlive && verdict.serial >= tally_->firstSerial) {
      tally_->counts.Count(verdict.kind);
    }
    match_.ReportEcho(verdict);
  }
  if (tally_ && tally_->stopped && check_.awaited() == 0) FinishTally();
  UpdateHealth();
}

void TowerWatch::UpdateHealth() {
  const TowerHealth now = Heard() ? check_.Health(clock_.Now()) : TowerHealth::NoEchoExpected;
  if (now == health_) return;
  health_ = now;
  std::fprintf(stderr, "vellacorde: tower: %s\n", NameOf(now));
  if (shown_) shown_(now);
}

}  // namespace vellacorde
