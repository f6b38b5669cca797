// The console's own traffic, as the real match writes it on the test's clock, heard by the four reference
// robots: the end of a match through any one damaged or lost byte, and a match whose drivers keep changing
// Alliance One's command while Alliance Two's robots rest, at every byte-code cost of the standard firmware.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/robots/console_air.h"

namespace vellacorde::robots {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Alliance One's robots driving: the LowBot forward with its effector forward, the HighBot reverse.
void DriveOne(SetControlTable& sets, int drive) {
  sets[InputSet::PadOne] = {static_cast<DriveIndex>(drive), 1};
  sets[InputSet::KeyOne] = {static_cast<DriveIndex>(drive == 1 ? 2 : 1), 0};
}

// A match under way, its last pair a change, then Stop Game `after` that pair's tick.
struct EndOfMatch {
  explicit EndOfMatch(milliseconds after) {
    console.match().Start();
    console.Pass(milliseconds(500));
    DriveOne(console.Sets(), 1);
    for (int i = 0; i < 3; ++i) console.Tick();
    DriveOne(console.Sets(), 3);
    console.Tick();
    console.Pass(after);
    stopAt = console.Now();
    console.match().Stop(StopReason::Button);
    const std::size_t n = console.air().Packets();
    // The last four are the stop's, the two before them the last pair.
    firstStop = n - 4;
    lastPair = n - 6;
  }
  ConsoleOnAir console;
  double stopAt = 0;
  std::size_t firstStop = 0;
  std::size_t lastPair = 0;
};

// Every kind of damage one byte can suffer on the air: another value, a byte the UART cannot read, no byte.
std::vector<Damage> EveryDamageOf(std::size_t packet) {
  std::vector<Damage> all;
  for (std::size_t offset = 0; offset < PacketSize; ++offset) {
    for (int v = 0; v < 256; ++v)
      all.push_back({packet, offset, Damage::Kind::Value, static_cast<std::uint8_t>(v)});
    all.push_back({packet, offset, Damage::Kind::Error, 0});
    all.push_back({packet, offset, Damage::Kind::Missing, 0});
  }
  return all;
}

// A damaged byte can make brickOS's receiver take what follows for a frame of its own and swallow it until
// the line falls silent; the console's silence before each unit of the stop ends any such frame, so that a
// unit after it is heard whole. Whatever one byte of the last pair or of the stop suffers, every robot
// stops within half a second of the stop.
TEST(ConsoleTraffic, EveryBrickOsRobotHearsTheEndOfAMatchThroughAnyOneDamagedByte) {
  for (const milliseconds after : {milliseconds(0), milliseconds(300)}) {
    const EndOfMatch end(after);
    const Air& air = end.console.air();
    for (std::size_t packet = end.lastPair; packet < air.Packets(); ++packet) {
      for (const Damage& d : EveryDamageOf(packet)) {
        // The kernel's 2 ms ticks place its timeout between 12 and 14 ms: against 50 ms of silence one
        // placement stands for all.
        for (const double phase : {0.0}) {
          const auto heard = air.KernelHeard({{}, d}, phase);
          for (const vc_alliance alliance : {VC_ALLIANCE_ONE, VC_ALLIANCE_TWO}) {
            const Outcome out = RunBrickOs(heard, alliance, VC_LOW_BOT, end.stopAt + 600);
            if (Stopped(StateAt(out, end.stopAt + 500))) continue;
            ADD_FAILURE() << "Stop Game " << after.count() << " ms after the last pair; packet " << packet
                          << ", byte " << d.offset
                          << (d.kind == Damage::Kind::Value   ? " read as " + std::to_string(d.value)
                              : d.kind == Damage::Kind::Error ? " unreadable"
                                                              : " lost")
                          << "; kernel ticks at " << phase << " ms; alliance " << alliance + 1
                          << " still driving";
            return;
          }
        }
      }
    }
  }
}

// The standard firmware checks every byte of a packet: a damaged byte loses its packet. Any one packet of
// the stop lost, at every byte-code cost, every robot stops, and sooner than its dead-man would have stopped
// it without the stop.
TEST(ConsoleTraffic, EveryStandardFirmwareRobotObeysTheStopWithAnyOneOfItsPacketsLost) {
  const EndOfMatch end(milliseconds(0));
  const Air& air = end.console.air();
  const Air unstopped = air.WrittenBy(end.stopAt - 1);
  const auto stoppedAt = [&](const Outcome& out) {
    for (const auto& [at, state] : out.states) {
      if (at >= end.stopAt && Stopped(state)) return at;
    }
    return 1e9;
  };
  for (const double cost : kByteCodeCosts) {
    for (const ReferenceRobot& robot : kRobots) {
      const double deadMan =
          stoppedAt(RunRcx(unstopped.Heard(), robot.alliance, robot.role, end.stopAt + 3000, {cost, 0}));
      for (std::size_t lost = end.firstStop; lost < air.Packets(); ++lost) {
        SCOPED_TRACE(std::to_string(cost) + " ms a byte code, " + robot.name + ", lost packet " +
                     std::to_string(lost));
        const Outcome out =
            RunRcx(air.Heard({{lost}, {}}), robot.alliance, robot.role, end.stopAt + 3000, {cost, 0});
        EXPECT_EQ(out.missed, 0);
        EXPECT_TRUE(Stopped(out.state));
        // Alliance Two's robots rest throughout.
        if (Stopped(StateAt(out, end.stopAt))) continue;
        EXPECT_LT(stoppedAt(out), deadMan)
            << "stopped " << stoppedAt(out) - end.stopAt << " ms after the stop";
      }
    }
  }
}

// Alliance One's command changes every 400 ms between two drive commands, Alliance Two at rest: every pair
// ends in an all-stop. A lone all-stop (One's half lost) is half a pair, so Alliance One's robots never
// stop, never take Alliance Two's command, and the program reads every message the firmware takes in.
TEST(ConsoleTraffic, AllianceOneDrivesOnWhileAllianceTwoRests) {
  ConsoleOnAir console;
  console.match().Start();
  console.Pass(seconds(3));
  const double from = console.Now();
  for (int i = 0; i < 100; ++i) {
    DriveOne(console.Sets(), i % 8 < 4 ? 1 : 3);
    console.Tick();
  }
  const Air& air = console.air();
  for (const double cost : kByteCodeCosts) {
    for (const ReferenceRobot& robot : kRobots) {
      SCOPED_TRACE(std::to_string(cost) + " ms a byte code, " + robot.name);
      const Outcome out = RunRcx(air.Heard(), robot.alliance, robot.role, console.Now(), {cost, 2.5});
      EXPECT_FALSE(out.wrongAlliance);
      EXPECT_EQ(out.missed, 0);
      if (robot.alliance != VC_ALLIANCE_ONE) continue;
      // Driving from the first pair on. The outputs change one byte code after the other: a state held for
      // less than a few byte codes is no stop.
      for (std::size_t i = 0; i + 1 < out.states.size(); ++i) {
        const auto& [at, state] = out.states[i];
        if (at > from + 1000 && out.states[i + 1].first - at > 30) {
          EXPECT_FALSE(Stopped(state)) << "stopped at " << at - from << " ms";
        }
      }
      EXPECT_FALSE(Stopped(out.state));
    }
  }
}

}  // namespace
}  // namespace vellacorde::robots
