#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/Unit1.h"
#include "console/match_clock.h"
#include "console/sound_cue_bank.h"
#include "core/errors.h"
#include "core/infrared_link.h"
#include "core/serial_port.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde::testing {

// Time that moves only when the test says so.
class ManualClock final : public MatchClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now_; }
  void Advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// The real tower with failures on demand: each write takes the next planned outcome, true meaning it fails.
class FaultyPort final : public TowerPort {
 public:
  explicit FaultyPort(const std::string& path) : inner_(path) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    const bool fail = !plan.empty() && plan.front();
    if (!plan.empty()) plan.pop_front();
    if (fail) throw IoError("I/O error 5 writing to the tower at " + inner_.path(), 5);
    inner_.Write(bytes);
  }
  std::deque<bool> plan;

 private:
  SerialPort inner_;
};

// A bank without a device that remembers what it was asked to do, as "play 0 wait", "stop 2".
class RecordingSoundBank final : public SoundCueBank {
 public:
  void Play(int clip, bool wait) override {
    calls.push_back("play " + std::to_string(clip) + (wait ? " wait" : ""));
  }
  void Stop(int clip) override { calls.push_back("stop " + std::to_string(clip)); }
  std::vector<std::string> calls;
};

// The real main window on a pseudo-terminal tower, a silent recording sound bank and a clock of the test's
// own.
struct ConsoleHarness {
  explicit ConsoleHarness(std::uint32_t seed = 1)
      : link(MakePort()), form(std::make_unique<TForm1>(ConsoleDevices{link, sound, clock, seed})) {}

  std::unique_ptr<TowerPort> MakePort() {
    auto port = std::make_unique<FaultyPort>(tower.slavePath());
    faults = port.get();
    return port;
  }

  // The message bytes written since the last call.
  std::vector<MessageValue> Sent() { return tower.ReadMessages(); }
  // Runs one match tick after `by` of match time, as its timer would: errors go to the reporter.
  void Tick(std::chrono::milliseconds by = std::chrono::milliseconds(100)) {
    clock.Advance(by);
    Guarded(form->errors(), [&] { form->TimerTimer(); });
  }
  void IdlePulse() {
    Guarded(form->errors(), [&] { form->Timer1Timer(); });
  }

  // The next writes fail or succeed as planned; writes beyond the plan succeed.
  void PlanWrites(std::initializer_list<bool> fails) { faults->plan.assign(fails); }

  PseudoTerminal tower;
  FaultyPort* faults = nullptr;
  InfraredLink link;
  RecordingSoundBank sound;
  ManualClock clock;
  std::unique_ptr<TForm1> form;
};

}  // namespace vellacorde::testing
