#pragma once

// Devices of the test's own for the match and the windows: a clock that moves when told, a tower that fails
// when told, a sound bank that only remembers. No Qt.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/match/match_clock.h"
#include "console/sound/sound_cue_bank.h"
#include "core/errors.h"
#include "core/serial_port.h"
#include "core/tower_port.h"

namespace vellacorde::testing {

// Time that moves only when the test says so.
class ManualClock final : public MatchClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now_; }
  void Advance(std::chrono::milliseconds by) { now_ += by; }
  // A tower writer's wait on this clock (TowerWriter::SetSleep): it passes at once.
  void Pass(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// The real tower with failures on demand: each write takes the next planned outcome, true meaning it fails.
class FaultyPort final : public TowerPort {
 public:
  explicit FaultyPort(const std::string& path) : inner_(path) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    if (beforeWrite) beforeWrite();
    const bool fail = dead || (!plan.empty() && plan.front());
    if (!plan.empty()) plan.pop_front();
    if (fail) throw IoError("I/O error 5 writing to the tower at " + inner_.path(), 5);
    inner_.Write(bytes);
  }
  TowerKind Kind() const override { return kind.value_or(inner_.Kind()); }
  int ReadDescriptor() const override { return inner_.ReadDescriptor(); }
  std::uint64_t Opens() const override { return inner_.Opens(); }
  TowerRead Read(std::span<std::uint8_t> into) override {
    ++reads;
    return inner_.Read(into);
  }
  std::deque<bool> plan;
  // How often the echo was read.
  std::size_t reads = 0;
  // Every write fails, as with a tower pulled out, until it is put back.
  bool dead = false;
  // Told of every write, failed or not, before it is tried.
  std::function<void()> beforeWrite;
  // Another kind of tower than the device behind it is.
  std::optional<TowerKind> kind;

 private:
  SerialPort inner_;
};

// A bank without a device that remembers what it was asked to do, as "play 0", "stop 2". A one-shot clip
// plays for as long as `lengths` says (none: no time at all, as without a device).
class RecordingSoundBank final : public SoundCueBank {
 public:
  std::chrono::milliseconds Play(int clip) override {
    calls.push_back("play " + std::to_string(clip));
    const auto length = lengths.find(clip);
    return length == lengths.end() || IsLooped(clip) ? std::chrono::milliseconds(0) : length->second;
  }
  void Stop(int clip) override { calls.push_back("stop " + std::to_string(clip)); }
  void SetMuted(bool muted) override { calls.push_back(muted ? "mute" : "unmute"); }
  std::vector<std::string> calls;
  std::map<int, std::chrono::milliseconds> lengths;
};

}  // namespace vellacorde::testing
