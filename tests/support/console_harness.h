#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/Unit1.h"
#include "core/infrared_link.h"
#include "input/joystick_pads.h"
#include "tests/support/fakes.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde::testing {

// The real main window on a pseudo-terminal tower, a silent recording sound bank and a clock of the test's
// own. The pads' places are kept nowhere unless the test gives them a memory of its own.
struct ConsoleHarness {
  using FormMaker = std::function<std::unique_ptr<TForm1>(ConsoleDevices)>;
  static std::unique_ptr<TForm1> PlainForm(ConsoleDevices devices) {
    return std::make_unique<TForm1>(devices);
  }

  // `make` builds the window from the harness's devices, for a test that watches a handler of a subclass;
  // `hearTower` has the window read the tower's echo and keep it awake; `padMemory` is where the pads keep
  // their places (nowhere by default).
  explicit ConsoleHarness(std::uint32_t seed = 1, bool hearTower = false, const FormMaker& make = PlainForm,
                          PadMemory padMemory = {})
      : link(MakePort()),
        pads(std::move(padMemory)),
        form(make(ConsoleDevices{link, sound, clock, pads, seed, hearTower})) {}
  ConsoleHarness(std::uint32_t seed, PadMemory padMemory)
      : ConsoleHarness(seed, false, PlainForm, std::move(padMemory)) {}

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
  JoystickPads pads;
  std::unique_ptr<TForm1> form;
};

}  // namespace vellacorde::testing
