// What the four reference robots make of every sequence the console puts on the air: the brickOS program's
// own framing and decoding code behind a model of the kernel's receiver, and the compiled NQC program in an
// interpreter of the standard firmware's byte codes, at each of the byte-code costs it may run at.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/robots/air_model.h"

namespace vellacorde::robots {
namespace {

constexpr int kStop = -1;  // every output of the robot off

using Robot = ReferenceRobot;

vc_state Expected(const Robot& robot, int command) {
  if (command == kStop) return {VC_DRIVE_STOP, VC_EFFECTOR_OFF};
  return vc_decode(robot.role, static_cast<unsigned char>(command));
}

struct Sequence {
  std::string name;
  std::function<void(Air&)> air;
  // The command each alliance's robots end on when nothing is lost.
  int one;
  int two;
  // Whether the sequence ends with a stop that every robot must obey with any one of its packets lost: the
  // stop burst's two units, and the start burst. Shut Off and Space are one unit of two or three, which a
  // lost packet can cut to a lone all-stop.
  bool endsStopped = false;
  // The time to listen until: at least this, and long enough after the last packet for the slowest brick
  // to have framed and decoded it (see Until); the dead-man is about 1.3 s, so a sequence read to its end
  // shows it only if longer.
  double until = 1200;
  // Whether every loss of one or two of its packets is tried too; or only on a brick that tells a remote's
  // packets from the console's.
  bool underLoss = true;
  bool lossNeedsRemotesTold = false;
  // What brickOS's robots end on where they differ: they do not hear a remote's messages at all.
  std::optional<std::pair<int, int>> underBrickOs = std::nullopt;
  // Only for brickOS: what the sequence needs told apart the standard firmware cannot tell (a remote's packet
  // from the console's, or runs 100 ms apart with its 10 ms clock).
  bool brickOsOnly = false;
};

// Commands that differ in every robot's half, so that a robot acting on the other alliance's command shows.
constexpr int A = 1 + 3 * 1 + 15 * 2 + 45 * 1;  // One: low forward, effector forward; high forward, reverse
constexpr int B = 2 + 3 * 4 + 15 * 1 + 45 * 3;  // Two: low right, effector reverse; high left, forward
constexpr int A2 = 3 * 2 + 45 * 4;              // One later: low reverse; high right
constexpr int B2 = 2 + 3 * 3 + 45 * 2;          // Two later: low left, effector reverse; high reverse

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> all = {
      {"tick pair", [](Air& a) { a.Pair(0, A, B); }, A, B},
      {"tick pairs 200 ms apart", [](Air& a) { a.Pair(0, A, B).Pair(200, A2, B).Pair(400, A2, B2); }, A2, B2},
      // The standard firmware may still be decoding the change before: the refresh brings the last one.
      {"tick pairs 195 ms apart, the ticks a little early",
       [](Air& a) { a.Pair(0, A, B).Pair(195, A2, B).Pair(390, A2, B2).Pair(890, A2, B2); }, A2, B2},
      {"refresh", [](Air& a) { a.Pair(0, A, B).Pair(500, A, B).Pair(1000, A, B); }, A, B, false, 2000},
      {"start burst from a complete pair", [](Air& a) { a.StopUnit(0, 6).Pair(600, A, B); }, A, B},
      // The standard firmware takes only a run of two for a pair: the refreshes bring it. A burst and the
      // pairs behind it are more than it frames as they come at 4 ms a byte code; it catches up with the
      // refreshes of a match.
      {"start burst followed at once by the first pair",
       [](Air& a) { a.StopUnit(0, 6).Pair(0, A, B).Pair(700, A, B).Pair(1200, A, B); }, A, B},
      {"start burst from a broken pair",
       [](Air& a) { a.Pair(0, A2, B2).Half(200, A).StopUnit(400, 5).Pair(800, A, B).Pair(1300, A, B); }, A,
       B},
      {"stop burst", [](Air& a) { a.Pair(0, A, B).StopBurst(200); }, kStop, kStop, true},
      {"stop burst right behind a pair", [](Air& a) { a.Pair(0, A, B).StopBurst(0); }, kStop, kStop, true},
      {"stop burst after a half pair", [](Air& a) { a.Pair(0, A2, B2).Half(200, A).StopBurst(400); }, kStop,
       kStop, true},
      {"Shut Off from a complete pairing", [](Air& a) { a.Pair(0, A, B).StopUnit(300, 2); }, kStop, kStop},
      {"Shut Off from a broken pairing", [](Air& a) { a.Pair(0, A, B).Half(200, A2).StopUnit(400, 3); },
       kStop, kStop},
      {"Space outside a match, complete", [](Air& a) { a.StopUnit(0, 2); }, kStop, kStop},
      {"Space outside a match, broken", [](Air& a) { a.Half(0, A).StopUnit(300, 3); }, kStop, kStop},
      // A lone all-stop is half a pair: a hand-typed Send of 0 stops nobody, and Alliance Two at rest behind
      // Alliance One's lost half stops nobody either.
      {"manual send of 0 during a match",
       [](Air& a) {
         a.Pair(0, A, B).Write(300, {{VC_STOP_MESSAGE, For::One}}).Pair(600, A, B);
       },
       A, B},
      {"Alliance Two at rest", [](Air& a) { a.Pair(0, A, 0).Pair(200, A2, 0).Pair(700, A2, 0); }, A2, 0},
      {"manual send (one packet)",
       [](Air& a) {
         a.Pair(0, A, B).Write(300, {{Air::Message(77), For::One}}).Pair(600, A2, B2);
       },
       A2, B2},
      {"manual send alone",
       [](Air& a) {
         a.Write(0, {{Air::Message(77), For::One}});
       },
       kStop, kStop},
      {"two manual sends a second apart",
       [](Air& a) {
         a.Write(0, {{Air::Message(77), For::One}}).Write(1000, {{Air::Message(78), For::Two}});
       },
       kStop, kStop},
      // Too close to the half pair to be told from it: the three are one odd run, and the refresh brings it.
      // The console repairs 200 ms after at the earliest; so close, the standard firmware's 10 ms clock
      // splits the run either way.
      {"repair 100 ms after a half pair", [](Air& a) { a.Half(0, A).Pair(100, A, B); }, kStop, kStop, false,
       1200, true, false, std::nullopt, true},
      {"repair 100 ms after a half pair, then the refresh",
       [](Air& a) { a.Half(0, A).Pair(100, A, B).Pair(600, A, B); }, A, B},
      {"repair 200 ms after a half pair", [](Air& a) { a.Half(0, A).Pair(200, A, B); }, A, B},
      {"repair 1 s after a half pair", [](Air& a) { a.Half(0, A).Pair(1000, A, B); }, A, B, false, 2000},
      {"keep-alive byte", [](Air& a) { a.Pair(0, A, B).KeepAlive(4000).Pair(4010, A2, B2); }, A2, B2, false,
       4300},
      {"keep-alive byte alone", [](Air& a) { a.KeepAlive(0); }, kStop, kStop},
      {"remote button 1 held", [](Air& a) { a.Remote(0, 1, 12, 11 * kByteMs); }, kStop, kStop},
      {"remote button 2 held", [](Air& a) { a.Remote(0, 2, 12, 90); }, kStop, kStop},
      {"remote button 3 held", [](Air& a) { a.Remote(0, 3, 12, 120); }, kStop, kStop},
      {"remote button 2 tapped", [](Air& a) { a.Remote(0, 2, 1, 60); }, kStop, kStop},
      {"remote button 3 tapped between pairs",
       [](Air& a) { a.Pair(0, A, B).Remote(130, 3, 1, 60).Pair(400, A2, B2); }, A2, B2},
      // Taken at once, the pair must not be undone or overtaken by what its run turns out to be.
      {"start burst from a broken pair straight into the first pair",
       [](Air& a) {
         a.Pair(0, A2, B2).Half(200, A).StopUnit(400, 5).Pair(400, A, B).Pair(900, A, B).Pair(1400, A, B);
       },
       A, B},
      {"start burst from a complete pair straight into the first pair, after a match",
       [](Air& a) { a.Pair(0, A2, B2).StopUnit(400, 6).Pair(400, A, B).Pair(1000, A, B).Pair(1500, A, B); },
       A, B},
      {"a pair, then a manual send within the quiet that ends its run",
       [](Air& a) {
         a.Pair(0, A, B).Pair(300, A, B).Write(420, {{Air::Message(77), For::One}}).Pair(800, A, B);
       },
       A, B},
      {"remote button 2 held without a break",
       [](Air& a) { a.Pair(0, A, B).Remote(300, 2, 12, 11 * kByteMs); }, A, B},
      // The remote's button 1 sends message 1 alone: no stop, as any lone all-stop; it spoils the pair's run
      // under the standard firmware, and the refresh brings the pair.
      {"remote button 1 tapped during a match",
       [](Air& a) { a.Pair(0, A, B).Remote(130, 1, 1, 60).Pair(600, A, B); }, A, B},
      // Written while the pair is still on the air: the silence before it keeps the two runs apart.
      {"Shut Off right behind a pair", [](Air& a) { a.Pair(0, A, B).StopUnit(50, 2); }, kStop, kStop},
      // The standard firmware cannot take the pair out of a run of three: the refresh brings it.
      {"manual send right behind a pair",
       [](Air& a) {
         a.Pair(0, A, B).Write(50, {{Air::Message(77), For::Two}}).Pair(600, A, B);
       },
       A, B},
      {"remote button 2 right behind a pair",
       [](Air& a) { a.Pair(0, A, B).Remote(2 * kPacketMs, 2, 1, 300).Pair(600, A, B); }, A, B, false, 1200,
       true, true},
      // Under the standard firmware nothing tells a remote's packet that ends as a pair begins from a pair's
      // first half: the three make a run that is nobody's (with the pair's second half lost, the remote's
      // message and Alliance One's would look like a pair). brickOS's robots see the remote's packet go
      // through their receiver and do not hear it.
      {"remote button 3 ending just as a pair begins",
       [](Air& a) { a.Remote(0, 3, 1, 300).Pair(11 * kByteMs, A, B); }, kStop, kStop, false, 1200, false,
       true, std::pair{A, B}},
      // A remote held through a match: brickOS's robots follow the console's pairs that no remote packet runs
      // into, and never take another alliance's command. Under the standard firmware a remote packet that
      // ends as a pair begins, with the pair's second half run into by the next, makes a "pair" of the
      // remote's message and Alliance One's: Alliance Two's robots take Alliance One's command. Nothing a
      // program there can do tells the remote's packet from the console's; the hall keeps remotes away.
      {"remote button 1 held through the refreshes",
       [](Air& a) {
         for (int t = 0; t <= 2500; t += 500) a.Pair(t, A, B);
         a.Remote(700, 1, 12, 115);
       },
       A, B, false, 0, false, true, std::nullopt, true},
      // Its Stop key stops a brickOS robot as an all-stop does, and no longer ends its program: the next pair
      // drives it again. The standard firmware has no key of the remote's a program can see.
      {"remote Stop key pressed between two pairs",
       [](Air& a) { a.Pair(0, A, B).RemoteKeys(300, 0x4000, 2, 115).Pair(700, A2, B2); }, A2, B2},
  };
  return all;
}

// When a sequence's outcome is read: just before the dead-man of a pair in its last packet would stop the
// robot, so that a brick that fell behind during the sequence (the standard firmware at 4 ms a byte code
// frames a message in some 100 ms) has caught up with it.
double Until(const Sequence& s, const Air& air) {
  double last = 0;
  for (const Transmission& t : air.All()) {
    if (t.console && t.message != 0) last = std::max(last, t.end);
  }
  return std::max(s.until, last + 1150);
}

using Firmware = std::function<Outcome(const Air&, const Faults&, vc_alliance, vc_role, double)>;

struct Brick {
  std::string name;
  Firmware run;
  // Whether it tells a remote's packet from the console's: brickOS's program watches its receiver's state.
  bool tellsRemotes = false;
};

Firmware BrickOs(double kernelPhase) {
  return [kernelPhase](const Air& air, const Faults& faults, vc_alliance a, vc_role r, double until) {
    return RunBrickOs(air.KernelHeard(faults, kernelPhase), a, r, until);
  };
}

Firmware Nqc(double msPerByteCode, double tickPhase) {
  return [=](const Air& air, const Faults& faults, vc_alliance a, vc_role r, double until) {
    return RunRcx(air.Heard(faults), a, r, until, {msPerByteCode, tickPhase});
  };
}

std::string Cost(double ms) {
  std::string s = std::to_string(ms);
  return s.substr(0, s.find('.') + 2) + " ms a byte code";
}

// Every firmware the sweeps run: brickOS, and the standard firmware at each byte-code cost with its 10 ms
// tick in two places against the air.
const std::vector<Brick>& Bricks() {
  static const std::vector<Brick> all = [] {
    std::vector<Brick> bricks{{"brickOS", BrickOs(0), true},
                              {"brickOS, kernel ticks 1 ms later", BrickOs(1), true}};
    for (const double cost : kByteCodeCosts) {
      bricks.push_back({"NQC, " + Cost(cost), Nqc(cost, 0)});
      bricks.push_back({"NQC, " + Cost(cost) + ", late tick", Nqc(cost, 6.3)});
    }
    return bricks;
  }();
  return all;
}

TEST(RobotFraming, EveryRobotEndsOnItsOwnAlliancesCommand) {
  for (const Brick& brick : Bricks()) {
    for (const Sequence& s : Sequences()) {
      if (s.brickOsOnly && !brick.tellsRemotes) continue;
      Air air;
      s.air(air);
      for (const Robot& robot : kRobots) {
        SCOPED_TRACE(brick.name + ", " + s.name + ", " + robot.name);
        const Outcome out = brick.run(air, {}, robot.alliance, robot.role, Until(s, air));
        const auto [one, two] =
            brick.tellsRemotes && s.underBrickOs ? *s.underBrickOs : std::pair{s.one, s.two};
        const vc_state want = Expected(robot, robot.alliance == VC_ALLIANCE_ONE ? one : two);
        EXPECT_EQ(out.state.drive, want.drive);
        EXPECT_EQ(out.state.effector, want.effector);
        EXPECT_FALSE(out.wrongAlliance);
        EXPECT_EQ(out.missed, 0) << "messages the program never read";
      }
    }
  }
}

// Every loss of one or two of the console's packets: a robot may miss a command, but never takes one meant
// for the other alliance or a stranger, and a robot that hears any packet of a stop burst's two units
// stops, with any one of them lost.
TEST(RobotFraming, LostPacketsNeverGiveARobotAnotherAlliancesCommand) {
  for (const Brick& brick : Bricks()) {
    for (const Sequence& s : Sequences()) {
      if (!s.underLoss || ((s.lossNeedsRemotesTold || s.brickOsOnly) && !brick.tellsRemotes)) continue;
      Air air;
      s.air(air);
      const std::size_t n = air.Packets();
      std::vector<std::set<std::size_t>> losses;
      for (std::size_t i = 0; i < n; ++i) {
        losses.push_back({i});
        for (std::size_t j = i + 1; j < n; ++j) losses.push_back({i, j});
      }
      for (const auto& lost : losses) {
        for (const Robot& robot : kRobots) {
          const Outcome out = brick.run(air, {lost, {}}, robot.alliance, robot.role, Until(s, air));
          std::string which;
          for (const auto i : lost) which += " " + std::to_string(i);
          SCOPED_TRACE(brick.name + ", " + s.name + ", " + robot.name + ", lost" + which);
          EXPECT_FALSE(out.wrongAlliance);
          if (s.endsStopped && lost.size() == 1) {
            EXPECT_EQ(out.state.drive, VC_DRIVE_STOP);
            EXPECT_EQ(out.state.effector, VC_EFFECTOR_OFF);
          }
        }
      }
    }
  }
}

// Alliance Two at rest: every pair ends in an all-stop. With Alliance One's half lost that all-stop is alone
// on the air, and a robot must take it for the half of a pair it is: Alliance One's robots drive on.
TEST(RobotFraming, ALoneAllStopIsHalfAPairAndStopsNobody) {
  for (const Brick& brick : Bricks()) {
    Air air;
    for (int t = 0; t <= 2000; t += 500) air.Pair(t, A, 0);
    for (std::size_t lost = 2; lost < air.Packets(); lost += 2) {
      for (const Robot& robot : kRobots) {
        if (robot.alliance != VC_ALLIANCE_ONE) continue;
        SCOPED_TRACE(brick.name + ", " + robot.name + ", lost packet " + std::to_string(lost));
        const Outcome out = brick.run(air, {{lost}, {}}, robot.alliance, robot.role, 2400);
        // Once it drives, it never stops again while the pairs last.
        const auto first = std::find_if(out.states.begin(), out.states.end(),
                                        [](const auto& s) { return !Stopped(s.second); });
        ASSERT_NE(first, out.states.end());
        for (auto it = first; it != out.states.end(); ++it) EXPECT_FALSE(Stopped(it->second)) << it->first;
      }
    }
  }
}

TEST(RobotFraming, DeadManStopsARobotThatHearsNoPairForItsTime) {
  for (const Brick& brick : Bricks()) {
    SCOPED_TRACE(brick.name);
    Air air;
    air.Pair(0, A, B);
    // Counted from the pair's last packet, which completes 82.5 ms after its write began: 1.2 s to 1.4 s.
    EXPECT_EQ(brick.run(air, {}, VC_ALLIANCE_ONE, VC_LOW_BOT, 1250).state.drive,
              Expected(kRobots[0], A).drive);
    EXPECT_EQ(brick.run(air, {}, VC_ALLIANCE_ONE, VC_LOW_BOT, 1500).state.drive, VC_DRIVE_STOP);
    // The refresh keeps it going.
    Air refreshed;
    for (int t = 0; t <= 3000; t += 500) refreshed.Pair(t, A, B);
    EXPECT_EQ(brick.run(refreshed, {}, VC_ALLIANCE_ONE, VC_LOW_BOT, 3400).state.drive,
              Expected(kRobots[0], A).drive);
    // And rides out any one refresh lost, never stopping in between.
    for (std::size_t lost = 2; lost < refreshed.Packets(); ++lost) {
      SCOPED_TRACE("lost packet " + std::to_string(lost));
      const Outcome out = brick.run(refreshed, {{lost}, {}}, VC_ALLIANCE_ONE, VC_LOW_BOT, 3400);
      EXPECT_EQ(std::count_if(out.states.begin(), out.states.end(),
                              [](const auto& s) { return Stopped(s.second); }),
                1)
          << "only the stop it started in";
    }
  }
}

TEST(RobotDecoding, EachRobotTakesItsHalfAndStopsOnACommandNoRobotKnows) {
  struct Case {
    int command;
    vc_state low;
    vc_state high;
  };
  const Case cases[] = {
      {0, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}},
      {17, {VC_DRIVE_STOP, VC_EFFECTOR_REVERSE}, {VC_DRIVE_STOP, VC_EFFECTOR_FORWARD}},
      {3, {VC_DRIVE_FORWARD, VC_EFFECTOR_OFF}, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}},
      {224, {VC_DRIVE_RIGHT, VC_EFFECTOR_REVERSE}, {VC_DRIVE_RIGHT, VC_EFFECTOR_REVERSE}},
      {45 * 3 + 15 + 3 * 2 + 1,
       {VC_DRIVE_REVERSE, VC_EFFECTOR_FORWARD},
       {VC_DRIVE_LEFT, VC_EFFECTOR_FORWARD}},
      {225, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}},
      {254, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}, {VC_DRIVE_STOP, VC_EFFECTOR_OFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const vc_state low = vc_decode(VC_LOW_BOT, static_cast<unsigned char>(c.command));
    const vc_state high = vc_decode(VC_HIGH_BOT, static_cast<unsigned char>(c.command));
    EXPECT_EQ(low.drive, c.low.drive);
    EXPECT_EQ(low.effector, c.low.effector);
    EXPECT_EQ(high.drive, c.high.drive);
    EXPECT_EQ(high.effector, c.high.effector);
  }
}

TEST(RobotWiring, DriveOnAAndCEffectorOnB) {
  struct Case {
    vc_state state;
    vc_outputs out;
  };
  const Case cases[] = {
      {{VC_DRIVE_STOP, VC_EFFECTOR_OFF}, {VC_OUT_BRAKE, VC_OUT_FLOAT, VC_OUT_BRAKE}},
      {{VC_DRIVE_FORWARD, VC_EFFECTOR_FORWARD}, {VC_OUT_FORWARD, VC_OUT_FORWARD, VC_OUT_FORWARD}},
      {{VC_DRIVE_REVERSE, VC_EFFECTOR_REVERSE}, {VC_OUT_REVERSE, VC_OUT_REVERSE, VC_OUT_REVERSE}},
      {{VC_DRIVE_LEFT, VC_EFFECTOR_OFF}, {VC_OUT_REVERSE, VC_OUT_FLOAT, VC_OUT_FORWARD}},
      {{VC_DRIVE_RIGHT, VC_EFFECTOR_OFF}, {VC_OUT_FORWARD, VC_OUT_FLOAT, VC_OUT_REVERSE}},
  };
  for (const Case& c : cases) {
    const vc_outputs out = vc_wire(c.state);
    EXPECT_EQ(out.a, c.out.a) << c.state.drive;
    EXPECT_EQ(out.b, c.out.b) << c.state.drive;
    EXPECT_EQ(out.c, c.out.c) << c.state.drive;
  }
}

}  // namespace
}  // namespace vellacorde::robots
