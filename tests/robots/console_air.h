// The real match on a clock of the test's own, with what it writes put on the modelled air: the console's
// own traffic as the robots hear it, packet for packet and pause for pause, without a window or a tower.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "console/match/match.h"
#include "core/infrared_link.h"
#include "tests/robots/air_model.h"
#include "tests/support/fakes.h"

namespace vellacorde::robots {

class ConsoleOnAir final : TowerWriteListener, MatchListener {
 public:
  explicit ConsoleOnAir(TrafficRules rules = {}, std::uint32_t seed = 1)
      : link_(std::make_unique<Sink>(), [this] { return clock_.Now(); }),
        match_(link_, sound_, clock_, seed, rules) {
    start_ = clock_.Now();
    link_.writer().SetSleep([this](std::chrono::steady_clock::duration d) { clock_.Pass(d); });
    link_.writer().AddListener(*this);
    match_.AddListener(*this);
    match_.AssignRobots(StandardAssignment);
  }
  ~ConsoleOnAir() override {
    match_.RemoveListener(*this);
    link_.writer().RemoveListener(*this);
  }
  ConsoleOnAir(const ConsoleOnAir&) = delete;
  ConsoleOnAir& operator=(const ConsoleOnAir&) = delete;

  Match& match() { return match_; }
  SetControlTable& Sets() { return sets_; }
  // A tick of the match's timer `by` after the last.
  void Tick(std::chrono::milliseconds by = std::chrono::milliseconds(100)) {
    clock_.Advance(by);
    match_.Tick(clock_.Now(), sets_);
  }
  void Pass(std::chrono::milliseconds by) { clock_.Advance(by); }
  // Milliseconds since the console started, the air's time.
  double Now() const { return std::chrono::duration<double, std::milli>(clock_.Now() - start_).count(); }
  const Air& air() const { return air_; }

 private:
  // The tower: takes every write; the air is modelled from what the match wrote and when.
  struct Sink final : TowerPort {
    void Write(std::span<const std::uint8_t>) override {}
  };

  void Wrote(const TowerWrite& w) override {
    if (!w.written || w.origin != PacketOrigin::KeepAlive) return;
    for (std::size_t i = 0; i < w.bytes.size(); ++i) air_.KeepAlive(At(w.at));
  }
  void PacketSent(const PacketReport& p) override {
    if (!p.attempt.written) return;
    const For meant = p.attempt.command == 0              ? For::Everyone
                      : p.attempt.target == Alliance::One ? For::One
                                                          : For::Two;
    air_.Wire(At(p.at), {{Air::Message(p.attempt.command), meant}});
  }
  double At(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double, std::milli>(t - start_).count();
  }

  testing::ManualClock clock_;
  testing::RecordingSoundBank sound_;
  InfraredLink link_;
  Match match_;
  SetControlTable sets_;
  std::chrono::steady_clock::time_point start_;
  Air air_;
};

}  // namespace vellacorde::robots
