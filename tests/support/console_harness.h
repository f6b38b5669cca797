#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/windows/Unit1.h"
#include "console/windows/event_control.h"
#include "core/infrared_link.h"
#include "input/joystick_pads.h"
#include "tests/support/fakes.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde::testing {

// The real main window on a pseudo-terminal tower, a silent recording sound bank and a clock of the test's
// own. The pads' places are kept nowhere unless the test gives them a memory of its own.
struct ConsoleHarness {
  using FormMaker = std::function<std::unique_ptr<TForm1>(ConsoleDevices)>;
  using PortMaker = std::function<std::unique_ptr<TowerPort>(const std::string& path)>;
  static std::unique_ptr<TForm1> PlainForm(ConsoleDevices devices) {
    return std::make_unique<TForm1>(devices);
  }

  struct Options {
    std::uint32_t seed = 1;
    // The window reads the tower's echo and keeps it awake.
    bool hearTower = false;
    // The traffic the tests were written for: every change, nothing else; the robots' spacing and refresh
    // have tests of their own.
    TrafficRules traffic = TrafficRules::EveryChange();
    // Builds the window from the harness's devices: a subclass, for a test that watches a handler.
    FormMaker makeForm = PlainForm;
    // Where the pads keep their places: nowhere by default.
    PadMemory padMemory{};
    // Where the window keeps its zoom: nowhere by default.
    SettingsFile settings{};
    PseudoTerminal::Master master = PseudoTerminal::Master::AsOpened;
    // The port on the tower's path; a FaultyPort, failing as planned, by default.
    PortMaker makePort{};
  };

  explicit ConsoleHarness(Options options)
      : tower(options.master),
        link(MakePort(options.makePort), [this] { return clock.Now(); }),
        pads(std::move(options.padMemory)),
        session(link, sound, clock, errors,
                {.randomSeed = options.seed, .hearTower = options.hearTower, .traffic = options.traffic}),
        form(options.makeForm(ConsoleDevices{session, pads, errors, std::move(options.settings)})) {
    link.writer().SetSleep([this](std::chrono::steady_clock::duration d) { clock.Pass(d); });
  }
  explicit ConsoleHarness(std::uint32_t seed = 1, bool hearTower = false, const FormMaker& make = PlainForm)
      : ConsoleHarness(Options{.seed = seed, .hearTower = hearTower, .makeForm = make}) {}
  ConsoleHarness(std::uint32_t seed, PadMemory padMemory)
      : ConsoleHarness(Options{.seed = seed, .padMemory = std::move(padMemory)}) {}

  std::unique_ptr<TowerPort> MakePort(const PortMaker& make) {
    if (make) return make(tower.slavePath());
    auto port = std::make_unique<FaultyPort>(tower.slavePath());
    faults = port.get();
    return port;
  }

  // The message bytes written since the last call.
  std::vector<MessageValue> Sent() { return tower.ReadMessages(); }
  // Runs one match tick after `by` of match time, as its timer would: errors go to the reporter.
  void Tick(std::chrono::milliseconds by = std::chrono::milliseconds(100)) {
    clock.Advance(by);
    session.Tick();
  }
  // Lets a released key's grace pass on the test's clock and waits for the window to let go of it.
  void SettleReleases() {
    clock.Advance(session.inputs().ReleaseGrace());
    QDeadlineTimer deadline(5000);
    while (form->KeyReleaseTimer->isActive() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
  }
  // Lets `by` of match time pass and takes the match's steps that fell due, as its step timer would: the
  // clock after the start cue, the after-match track after the horn, the sound check's next cue.
  void Steps(std::chrono::milliseconds by) {
    clock.Advance(by);
    session.TakeSteps();
  }
  void IdlePulse() {
    Guarded(form->errors(), [&] { form->Timer1Timer(); });
  }
  // One turn of the timer that retries the all-stops the tower refused.
  void RetryStops() {
    Guarded(form->errors(), [&] { session.RetryOwedStops(); });
  }

  // What an event on this console works with, as start-up hands it over: an Event menu of its own.
  EventDesk Desk() {
    return {.session = session,
            .eventMenu = *form->AddMenu(QStringLiteral("&Event")),
            .viewMenu = *form->ViewMenu,
            .audience = form->audienceDisplay(),
            .window = *form};
  }

  // The next writes fail or succeed as planned; writes beyond the plan succeed.
  void PlanWrites(std::initializer_list<bool> fails) { faults->plan.assign(fails); }  // the FaultyPort's

  PseudoTerminal tower;
  FaultyPort* faults = nullptr;
  ManualClock clock;
  InfraredLink link;
  RecordingSoundBank sound;
  JoystickPads pads;
  ErrorReporter errors;
  Session session;
  std::unique_ptr<TForm1> form;
};

}  // namespace vellacorde::testing
