#include "core/echo_check.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vellacorde {

const char* NameOf(EchoVerdict::Kind kind) {
  switch (kind) {
    case EchoVerdict::Kind::Whole:
      return "echoed whole";
    case EchoVerdict::Kind::Garbled:
      return "garbled";
    case EchoVerdict::Kind::Missing:
      return "not echoed";
  }
  return "unknown";
}

const char* NameOf(TowerHealth health) {
  switch (health) {
    case TowerHealth::Checking:
      return "checking";
    case TowerHealth::EchoOk:
      return "echo ok";
    case TowerHealth::NoEcho:
      return "no echo";
    case TowerHealth::GarbledEcho:
      return "garbled echo";
    case TowerHealth::ForeignTraffic:
      return "foreign traffic";
    case TowerHealth::NoEchoExpected:
      return "no echo expected (USB tower)";
  }
  return "unknown";
}

void EchoCounts::Count(EchoVerdict::Kind kind) {
  switch (kind) {
    case EchoVerdict::Kind::Whole:
      ++whole;
      break;
    case EchoVerdict::Kind::Garbled:
      ++garbled;
      break;
    case EchoVerdict::Kind::Missing:
      ++unechoed;
      break;
  }
}

std::uint64_t EchoCheck::Written(std::span<const std::uint8_t> bytes,
                                 std::chrono::steady_clock::time_point at, std::uint64_t number) {
  if (awaited_.size() >= MaxAwaited) {
    Judge(awaited_.front());
    awaited_.pop_front();
  }
  // Bytes queue in the device behind those written before them; the air is the slow part.
  airFree_ = std::max(airFree_, at) + AirTime(bytes.size());
  if (!IsKeepAlive(bytes)) ++counts_.written;
  serials_ = number != 0 ? number : serials_ + 1;
  awaited_.push_back({{bytes.begin(), bytes.end()}, 0, 0, serials_, at, airFree_ + margin_});
  if (bytes.empty()) {
    Judge(awaited_.back());
    awaited_.pop_back();
  }
  return serials_;
}

void EchoCheck::WriteFailed() {
  ++missingRun_;
}

void EchoCheck::Restart() {
  for (Awaited& write : awaited_) Judge(write, false);
  awaited_.clear();
}

void EchoCheck::Read(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point at) {
  for (const std::uint8_t byte : bytes) {
    if (awaited_.empty()) {
      ++counts_.foreignBytes;
      lastForeign_ = at;
      continue;
    }
    Awaited& write = awaited_.front();
    if (write.heard == 0) {
      // Noise may flip a bit of the first byte too; anything further off is somebody else's.
      const int flipped = std::popcount(static_cast<unsigned>(byte ^ write.bytes[0]));
      if (flipped > 1) {
        ++counts_.foreignBytes;
        lastForeign_ = at;
        continue;
      }
    }
    if (byte != write.bytes[write.heard]) ++write.wrong;
    if (++write.heard == write.bytes.size()) {
      Judge(write);
      awaited_.pop_front();
    }
  }
}

void EchoCheck::Flooded(std::chrono::steady_clock::time_point at) {
  lastFlood_ = at;
}

void EchoCheck::Expire(std::chrono::steady_clock::time_point now) {
  while (!awaited_.empty() && awaited_.front().due <= now) {
    Judge(awaited_.front());
    awaited_.pop_front();
  }
}

void EchoCheck::Judge(Awaited& write, bool countsForHealth) {
  EchoVerdict verdict;
  verdict.keepAlive = IsKeepAlive(write.bytes);
  verdict.serial = write.serial;
  verdict.size = write.bytes.size();
  verdict.writtenAt = write.writtenAt;
  // A short echo is as bad as a wrong one: the robots heard at best part of the packet.
  verdict.wrongBytes = write.wrong + (write.bytes.size() - write.heard);
  if (write.heard == 0 && !write.bytes.empty()) {
    verdict.kind = EchoVerdict::Kind::Missing;
  } else if (verdict.wrongBytes > 0) {
    verdict.kind = EchoVerdict::Kind::Garbled;
  } else {
    verdict.kind = EchoVerdict::Kind::Whole;
  }
  if (!verdict.keepAlive) counts_.Count(verdict.kind);
  verdicts_.push_back(verdict);
  if (!countsForHealth) return;
  switch (verdict.kind) {
    case EchoVerdict::Kind::Whole:
      missingRun_ = 0;
      heardAny_ = true;
      if (wholeSinceGarbled_) ++*wholeSinceGarbled_;
      break;
    case EchoVerdict::Kind::Garbled:
      missingRun_ = 0;
      heardAny_ = true;
      wholeSinceGarbled_ = 0;
      break;
    case EchoVerdict::Kind::Missing:
      ++missingRun_;
      break;
  }
}

std::vector<EchoVerdict> EchoCheck::TakeVerdicts() {
  return std::exchange(verdicts_, {});
}

TowerHealth EchoCheck::Health(std::chrono::steady_clock::time_point now) const {
  if (lastFlood_ && now - *lastFlood_ < ForeignHold) return TowerHealth::ForeignTraffic;
  // One lost echo is not yet a dead tower: a serial tower that was asleep loses the first bytes it hears.
  if (missingRun_ >= 2) return TowerHealth::NoEcho;
  if (wholeSinceGarbled_ && *wholeSinceGarbled_ < GarbledHold) return TowerHealth::GarbledEcho;
  if (lastForeign_ && now - *lastForeign_ < ForeignHold) return TowerHealth::ForeignTraffic;
  return heardAny_ ? TowerHealth::EchoOk : TowerHealth::Checking;
}

}  // namespace vellacorde
