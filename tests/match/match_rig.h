#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "console/match/match.h"
#include "tests/support/fakes.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde::testing {

// A match on a pseudo-terminal tower that fails on demand, a recording sound bank and a clock of the test's
// own: what the main window gives it, without the window.
struct MatchRig {
  // The traffic of every change by default; the robots' spacing and refresh where a test asks for them.
  explicit MatchRig(TrafficRules rules = TrafficRules::EveryChange())
      : link(MakePort(), [this] { return clock.Now(); }), match(link, sound, clock, 1, rules) {
    link.writer().SetSleep([this](std::chrono::steady_clock::duration d) { clock.Pass(d); });
    match.AssignRobots(StandardAssignment);
  }

  std::unique_ptr<TowerPort> MakePort() {
    auto port = std::make_unique<FaultyPort>(tower.slavePath());
    faults = port.get();
    return port;
  }

  std::vector<MessageValue> Sent() { return tower.ReadMessages(); }
  SetControlTable& Sets() { return sets; }
  // One tick after `by` of match time; a write error ends it there, as in the running console.
  void Tick(std::chrono::milliseconds by = std::chrono::milliseconds(100)) {
    clock.Advance(by);
    try {
      match.Tick(clock.Now(), sets);
    } catch (const IoError&) {
    }
  }
  void PlanWrites(std::initializer_list<bool> fails) { faults->plan.assign(fails); }

  PseudoTerminal tower;
  FaultyPort* faults = nullptr;
  ManualClock clock;
  InfraredLink link;
  RecordingSoundBank sound;
  SetControlTable sets;
  Match match;
};

}  // namespace vellacorde::testing
