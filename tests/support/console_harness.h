#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/Unit1.h"
#include "console/match_clock.h"
#include "console/sound_cue_bank.h"
#include "core/infrared_link.h"
#include "core/serial_port.h"
#include "tests/support/pty.h"

namespace vellacorde::testing {

// Time that moves only when the test says so.
class ManualClock final : public MatchClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now_; }
  void Advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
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

// The real main window on a pseudo-terminal tower, a silent recording sound bank and a clock of the test's own.
struct ConsoleHarness {
  explicit ConsoleHarness(std::uint32_t seed = 1)
      : link(std::make_unique<SerialPort>(tower.slavePath())),
        form(std::make_unique<TForm1>(ConsoleDevices{link, sound, clock, seed})) {}

  // The message bytes written since the last call.
  std::vector<MessageValue> Sent() { return tower.ReadMessages(); }
  // Runs one match tick after `by` of match time.
  void Tick(std::chrono::milliseconds by = std::chrono::milliseconds(100)) {
    clock.Advance(by);
    form->TimerTimer();
  }

  PseudoTerminal tower;
  InfraredLink link;
  RecordingSoundBank sound;
  ManualClock clock;
  std::unique_ptr<TForm1> form;
};

}  // namespace vellacorde::testing
