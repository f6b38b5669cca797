// The robots' side of the console's own traffic: the real match on a clock of the bench's own, its writes on
// the modelled 2400 baud line, heard by the compiled NQC programs in the standard firmware's byte-code
// interpreter and by the brickOS program behind the model of its kernel's receiver. All of it in simulated
// time, so the figures are the same on any machine. Prints key=value lines for ./benchmark's table.

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/match/bench_support.h"
#include "tests/robots/console_air.h"

namespace {

using namespace vellacorde;
using namespace vellacorde::robots;
using std::chrono::milliseconds;

constexpr double kMatchMs = 110000;
constexpr double kSettleMs = 1500;
constexpr double kLossRate = 0.05;
constexpr int kLossRuns = 5;

// Alliance One's two drive commands, never 0: LowBot forward or left with its effector forward, HighBot
// reverse or forward. Alliance Two at rest.
void DriveOne(SetControlTable& sets, bool second) {
  sets[InputSet::PadOne] = {static_cast<DriveIndex>(second ? 3 : 1), 1};
  sets[InputSet::KeyOne] = {static_cast<DriveIndex>(second ? 1 : 2), 0};
}

// A match whose Alliance One changes every `changeMs`, ticking every 100 ms give or take 2 ms, as the timer
// does; the start burst at 0, the first change a second later.
struct Played {
  Played(int changeMs, double lengthMs, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> tick(98, 102);
    console.match().Start();
    console.Pass(milliseconds(1000));
    from = console.Now();
    bool second = false;
    double changed = -1e9;
    while (console.Now() < from + lengthMs) {
      if (console.Now() - changed >= changeMs - 2) {
        second = !second;
        changed = console.Now();
      }
      DriveOne(console.Sets(), second);
      console.Tick(milliseconds(tick(random)));
    }
    to = console.Now();
  }
  ConsoleOnAir console;
  double from = 0;
  double to = 0;
};

// The share of [from, to] in which the robot's drive stood still.
double StoppedShare(const Outcome& out, double from, double to) {
  double stopped = 0;
  for (std::size_t i = 0; i < out.states.size(); ++i) {
    const double begin = std::max(out.states[i].first, from);
    const double end = std::min(i + 1 < out.states.size() ? out.states[i + 1].first : to, to);
    if (end > begin && out.states[i].second.drive == VC_DRIVE_STOP) stopped += end - begin;
  }
  return 100.0 * stopped / (to - from);
}

Faults RandomLoss(const Air& air, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution lose(kLossRate);
  Faults f;
  for (std::size_t i = 0; i < air.Packets(); ++i) {
    if (lose(random)) f.lost.insert(i);
  }
  return f;
}

void Print(const std::string& key, double value) {
  std::printf("%s=%.3f\n", key.c_str(), value);
}

std::string Cost(double ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// Stopped while they should drive: Alliance One's LowBot and HighBot, the worse of the two.
void Driving(int changeMs) {
  const Played m(changeMs, kMatchMs, 17);
  const Air& air = m.console.air();
  const std::string pattern = "change" + std::to_string(changeMs);
  const auto share = [&](auto run) {
    double worst = 0;
    for (const vc_role role : {VC_LOW_BOT, VC_HIGH_BOT}) {
      worst = std::max(worst, StoppedShare(run(role), m.from + kSettleMs, m.to));
    }
    return worst;
  };
  const auto lossShare = [&](auto run) {
    double sum = 0;
    for (int r = 0; r < kLossRuns; ++r) {
      const Faults f = RandomLoss(air, 100 + static_cast<unsigned>(r));
      sum += share([&](vc_role role) { return run(f, role); });
    }
    return sum / kLossRuns;
  };
  for (const double cost : kByteCodeCosts) {
    const auto nqc = [&](const Faults& f, vc_role role) {
      return RunRcx(air.Heard(f), VC_ALLIANCE_ONE, role, m.to, {cost, 3.7});
    };
    Print(pattern + "_nqc" + Cost(cost) + "_stopped", share([&](vc_role role) { return nqc({}, role); }));
    Print(pattern + "_nqc" + Cost(cost) + "_stopped_loss", lossShare(nqc));
  }
  const auto brickOs = [&](const Faults& f, vc_role role) {
    return RunBrickOs(air.KernelHeard(f), VC_ALLIANCE_ONE, role, m.to);
  };
  Print(pattern + "_brickos_stopped", share([&](vc_role role) { return brickOs({}, role); }));
  Print(pattern + "_brickos_stopped_loss", lossShare(brickOs));
}

// Every loss of one or two packets in a stretch of each match: runs in which a robot took the other
// alliance's command.
void OtherAlliance() {
  int runs = 0;
  int wrong = 0;
  for (const int changeMs : {400, 200}) {
    const Played m(changeMs, 4000, 23);
    const Air& air = m.console.air();
    // The start burst's six packets are left whole; the losses fall among the pairs.
    const std::size_t n = air.Packets();
    std::vector<std::set<std::size_t>> losses;
    for (std::size_t i = 6; i < n; ++i) {
      losses.push_back({i});
      for (std::size_t j = i + 1; j < n; ++j) losses.push_back({i, j});
    }
    for (const auto& lost : losses) {
      for (const ReferenceRobot& robot : kRobots) {
        for (const double cost : {2.0, 3.2}) {
          ++runs;
          if (RunRcx(air.Heard({lost, {}}), robot.alliance, robot.role, m.to + 500, {cost, 3.7})
                  .wrongAlliance)
            ++wrong;
        }
        ++runs;
        if (RunBrickOs(air.KernelHeard({lost, {}}), robot.alliance, robot.role, m.to + 500).wrongAlliance)
          ++wrong;
      }
    }
  }
  Print("other_alliance_runs", runs);
  Print("other_alliance_wrong", wrong);
}

// The end of a match, Stop Game right behind the last pair: every one of the stop's packets lost, and every
// byte of the last pair and of the stop damaged in every way. The standard firmware loses a packet with a
// damaged byte; brickOS's receiver is modelled byte by byte.
void Stops() {
  Played m(400, 3000, 29);
  m.console.match().Stop(StopReason::Button);
  const double stopAt = m.to;
  const Air& air = m.console.air();
  const std::size_t n = air.Packets();
  for (const double cost : {2.0, 3.2}) {
    int obeyed = 0;
    int tried = 0;
    for (std::size_t lost = n - 4; lost < n; ++lost) {
      for (const ReferenceRobot& robot : kRobots) {
        ++tried;
        // Read before the last pair's dead-man could have stopped it.
        if (Stopped(RunRcx(air.Heard({{lost}, {}}), robot.alliance, robot.role, stopAt + 1150, {cost, 3.7})
                        .state)) {
          ++obeyed;
        }
      }
    }
    Print("stop_nqc" + Cost(cost) + "_tried", tried);
    Print("stop_nqc" + Cost(cost) + "_obeyed", obeyed);
  }
  int tried = 0;
  int obeyed = 0;
  for (std::size_t packet = n - 6; packet < n; ++packet) {
    for (std::size_t offset = 0; offset < vellacorde::PacketSize; ++offset) {
      std::vector<Damage> damages{{packet, offset, Damage::Kind::Error, 0},
                                  {packet, offset, Damage::Kind::Missing, 0}};
      for (int v = 0; v < 256; ++v)
        damages.push_back({packet, offset, Damage::Kind::Value, static_cast<std::uint8_t>(v)});
      for (const Damage& d : damages) {
        const auto heard = air.KernelHeard({{}, d});
        for (const vc_alliance alliance : {VC_ALLIANCE_ONE, VC_ALLIANCE_TWO}) {
          ++tried;
          if (Stopped(StateAt(RunBrickOs(heard, alliance, VC_LOW_BOT, stopAt + 600), stopAt + 500))) ++obeyed;
        }
      }
    }
  }
  Print("stop_brickos_tried", tried);
  Print("stop_brickos_obeyed", obeyed);
}

// The console killed at many moments of a match: how long after the kill each robot stands still.
void Killed() {
  const Played m(400, 8000, 31);
  const Air& whole = m.console.air();
  std::vector<double> nqc2;
  std::vector<double> nqc32;
  std::vector<double> brickOs;
  for (double kill = m.from + 1500; kill < m.to - 100; kill += 37) {
    const Air air = whole.WrittenBy(kill);
    const auto stoppedAfter = [&](const Outcome& out) {
      for (const auto& [at, state] : out.states) {
        if (at > kill && Stopped(state)) return at - kill;
      }
      return 1e9;
    };
    for (const ReferenceRobot& robot : kRobots) {
      if (robot.alliance != VC_ALLIANCE_ONE) continue;
      nqc2.push_back(stoppedAfter(RunRcx(air.Heard(), robot.alliance, robot.role, kill + 2500, {2.0, 3.7})));
      nqc32.push_back(stoppedAfter(RunRcx(air.Heard(), robot.alliance, robot.role, kill + 2500, {3.2, 3.7})));
      brickOs.push_back(stoppedAfter(RunBrickOs(air.KernelHeard(), robot.alliance, robot.role, kill + 2500)));
    }
  }
  using vellacorde::bench::Percentile;
  Print("killed_runs", static_cast<double>(brickOs.size()));
  Print("killed_nqc2.0_worst_ms", Percentile(nqc2, 100));
  Print("killed_nqc3.2_worst_ms", Percentile(nqc32, 100));
  Print("killed_brickos_worst_ms", Percentile(brickOs, 100));
}

}  // namespace

int main() {
  Driving(400);
  Driving(200);
  OtherAlliance();
  Stops();
  Killed();
  return 0;
}
