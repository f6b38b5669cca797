#include "core/tower_writer.h"

#include <algorithm>
#include <array>
#include <thread>

#include "core/echo_check.h"
#include "core/errors.h"

namespace vellacorde {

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
    case PacketOrigin::KeepAlive:
      return "keep-alive";
    case PacketOrigin::Refresh:
      return "refresh";
  }
  return "unknown";
}

namespace {

void SleepFor(std::chrono::steady_clock::duration d) {
  std::this_thread::sleep_for(d);
}

}  // namespace

TowerWriter::TowerWriter(std::unique_ptr<TowerPort> port, Clock now)
    : port_(std::move(port)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })),
      sleep_(SleepFor) {}

void TowerWriter::SetSleep(Sleep sleep) {
  sleep_ = sleep ? std::move(sleep) : Sleep(SleepFor);
}

TowerWriter::TowerWriter(TowerWriter&&) noexcept = default;
TowerWriter& TowerWriter::operator=(TowerWriter&&) noexcept = default;
TowerWriter::~TowerWriter() = default;

void TowerWriter::AddListener(TowerWriteListener& listener) {
  listeners_.Add(listener);
}

void TowerWriter::RemoveListener(TowerWriteListener& listener) {
  listeners_.Remove(listener);
}

void TowerWriter::Tell(const TowerWrite& write) {
  listeners_.Tell([&](TowerWriteListener& listener) { listener.Wrote(write); });
}

std::uint64_t TowerWriter::Write(std::span<const std::uint8_t> bytes, PacketOrigin origin) {
  const auto at = now_();
  // A failed write counts as a write for the keep-alive: a tower that is gone is not woken every tick.
  lastWrite_ = at;
  try {
    if (!port_) throw IoError("I/O error: the tower is closed", 0);
    port_->Write(bytes);
  } catch (const IoError& error) {
    Tell({0, origin, bytes, false, error.what(), at});
    throw;
  }
  ++writes_;
  // Bytes queue behind those written before them; the line is the slow part.
  lineQuietAt_ = std::max(lineQuietAt_.value_or(at), at) + AirTime(bytes.size());
  Tell({writes_, origin, bytes, true, {}, at});
  return writes_;
}

bool TowerWriter::SeparateRun() {
  if (!lineQuietAt_ || now_() >= *lineQuietAt_ + RunQuiet) return false;
  std::array<std::uint8_t, SpacerBytes> spacer;
  spacer.fill(KeepAliveByte);
  try {
    Write(spacer, PacketOrigin::KeepAlive);
    return true;
  } catch (const IoError&) {
    return false;
  }
}

std::chrono::steady_clock::duration TowerWriter::QuietForStop() {
  if (!lineQuietAt_) return {};
  const auto wait = *lineQuietAt_ + StopQuiet - now_();
  if (wait <= std::chrono::steady_clock::duration::zero()) return {};
  sleep_(wait);
  return wait;
}

std::optional<std::chrono::steady_clock::time_point> TowerWriter::KeepAliveDue() const {
  if (!port_ || port_->Kind() == TowerKind::UsbTower) return std::nullopt;
  if (!lastWrite_) return now_();
  return *lastWrite_ + KeepAliveQuiet;
}

bool TowerWriter::KeepAwake() {
  const auto due = KeepAliveDue();
  if (!due || held_ || now_() < *due) return false;
  static constexpr std::array<std::uint8_t, 1> keepAlive{KeepAliveByte};
  try {
    Write(keepAlive, PacketOrigin::KeepAlive);
    return true;
  } catch (const IoError&) {
    return false;
  }
}

}  // namespace vellacorde
