// The traffic as the robots need it: pairs spaced by a quiet they can frame on, a refresh they can time out
// on, repairs and operator's stops that end on whole pairs. The match alone, on the test's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/echo_check.h"
#include "tests/match/match_rig.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::MatchRig;
using Messages = std::vector<MessageValue>;

struct Origins final : MatchListener {
  void PacketSent(const PacketReport& packet) override { seen.push_back(packet.origin); }
  std::vector<PacketOrigin> seen;
};

// A match under way with its burst long on the air, as after the start cue.
struct RobotTraffic : ::testing::Test {
  RobotTraffic() {
    r.match.Start();
    r.Sent();
    r.clock.Advance(seconds(3));
    r.match.AddListener(origins);
  }
  ~RobotTraffic() override { r.match.RemoveListener(origins); }
  MatchRig r{TrafficRules{}};
  Origins origins;
};

TEST_F(RobotTraffic, PairsStartAtLeast200MsApartAndAChangeTooSoonWaitsATick) {
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 1}));
  r.Sets()[InputSet::KeyTwo].drive = 2;
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "100 ms after the last pair: too soon";
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 91})) << "the change goes out at the next tick that may send";
  r.Tick(milliseconds(250));
  EXPECT_TRUE(r.Sent().empty()) << "nothing changed, and the refresh is not due";
}

TEST_F(RobotTraffic, ATickAHairEarlyStillSendsTheChangeThatWaitedForIt) {
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 2;
  r.Tick(milliseconds(99));
  r.Tick(milliseconds(98));
  EXPECT_EQ(r.Sent(), (Messages{91, 1})) << "197 ms after the last pair: the second tick, even if early";
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick(milliseconds(100));
  r.Tick(milliseconds(90));
  EXPECT_TRUE(r.Sent().empty()) << "190 ms is too soon whatever the tick";
}

TEST_F(RobotTraffic, AStillMatchRefreshesItsPairEvery500MsAndOnlyFromACompletePair) {
  r.Sets()[InputSet::PadOne].drive = 1;  // 3: Alliance One's low robot forward
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{4, 1}));
  for (int i = 0; i < 4; ++i) r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "400 ms of quiet";
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{4, 1})) << "500 ms: the same pair again";
  for (int i = 0; i < 5; ++i) r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{4, 1}));
  EXPECT_EQ(origins.seen,
            (std::vector<PacketOrigin>{PacketOrigin::Traffic, PacketOrigin::Traffic, PacketOrigin::Refresh,
                                       PacketOrigin::Refresh, PacketOrigin::Refresh, PacketOrigin::Refresh}));

  // A manual packet holds the pair open: no refresh may go between.
  r.match.SetManualCommand(7);
  r.match.SendManual();
  r.Sent();
  for (int i = 0; i < 10; ++i) r.Tick();
  EXPECT_TRUE(r.Sent().empty());
}

// The tick timer's intervals add up to a hair under or over 500 ms: a refresh due on a tick a few ms early
// goes out on it, as a change does, rather than a whole tick later (600 ms, and 1.2 s with one lost).
TEST_F(RobotTraffic, TheRefreshKeepsTo500MsWhenTheTicksComeAHairEarlyOrLate) {
  struct Times final : MatchListener {
    void PacketSent(const PacketReport& p) override {
      if (p.attempt.written && p.attempt.target == Alliance::One) at.push_back(p.at);
    }
    std::vector<std::chrono::steady_clock::time_point> at;
  } times;
  r.match.AddListener(times);
  r.Sets()[InputSet::KeyOne].drive = 1;
  for (int i = 0; i < 400; ++i) r.Tick(milliseconds(i % 2 == 0 ? 99 : 101));
  r.match.RemoveListener(times);
  ASSERT_GT(times.at.size(), 70u);
  for (std::size_t i = 1; i < times.at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(times.at[i] - times.at[i - 1], milliseconds(500 + 5));
    EXPECT_GE(times.at[i] - times.at[i - 1], milliseconds(500 - 5));
  }
}

TEST_F(RobotTraffic, AHalfPairIsRepairedByTheWholePairOnceTheSpacingAllows) {
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Sets()[InputSet::KeyTwo].drive = 1;
  r.PlanWrites({false, true});
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46}));
  EXPECT_TRUE(r.match.SecondHalfOwed());
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "the repair keeps the spacing too";
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 46})) << "both halves, Alliance One's first, as a pair of its own";
  EXPECT_TRUE(r.link.PairComplete());
  EXPECT_EQ(r.link.NextTarget(), Alliance::One);
  EXPECT_FALSE(r.match.SecondHalfOwed());
  r.Tick(milliseconds(200));
  EXPECT_TRUE(r.Sent().empty()) << "nothing more was owed";
}

TEST_F(RobotTraffic, AnOperatorsPacketKeepsTheNextPairAtTheSpacing) {
  // A single Send breaks the pairing; a second one closes it, and the match may send again, but not into it.
  r.match.SetManualCommand(9);
  r.match.SendManual();
  r.Tick(milliseconds(300));
  r.match.SendManual();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "100 ms after the operator's packet: too soon";
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 1}));
}

TEST(RobotStops, ShutOffAndSpaceEndOnAWholePairFromAnyPairing) {
  struct Row {
    const char* name;
    bool broken;
    void (*stop)(Match&);
    Messages sent;
  };
  const std::vector<Row> rows{
      {"Shut Off, complete", false, [](Match& m) { m.ShutOff(); }, Messages(2, 1)},
      {"Shut Off, broken", true, [](Match& m) { m.ShutOff(); }, Messages(3, 1)},
      {"Space, complete", false, [](Match& m) { m.AllStop(); }, Messages(2, 1)},
      {"Space, broken", true, [](Match& m) { m.AllStop(); }, Messages(3, 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MatchRig r{TrafficRules{}};
    if (row.broken) {
      r.match.SetManualCommand(9);
      r.match.SendManual();
      r.Sent();
    }
    row.stop(r.match);
    EXPECT_EQ(r.Sent(), row.sent);
    EXPECT_TRUE(r.link.PairComplete());
  }
}

// Every write to the tower with the time the match's clock gave it.
struct Writes final : TowerWriteListener {
  explicit Writes(TowerWriter& writer) : writer(writer) { writer.AddListener(*this); }
  ~Writes() override { writer.RemoveListener(*this); }
  void Wrote(const TowerWrite& w) override {
    if (w.written) all.push_back({w.at, std::vector<std::uint8_t>(w.bytes.begin(), w.bytes.end()), w.origin});
  }
  struct Write {
    std::chrono::steady_clock::time_point at;
    std::vector<std::uint8_t> bytes;
    PacketOrigin origin;
  };
  TowerWriter& writer;
  std::vector<Write> all;
};

// A manual packet written while the line is still busy, or only just quiet, goes on the air behind a
// packet's length of keep-alive bytes: to a robot that is quiet, and the two runs are never back to back.
TEST(RobotRuns, AManualSendRightBehindAPairIsKeptApartByASpacer) {
  const std::vector<std::uint8_t> spacer(TowerWriter::SpacerBytes, KeepAliveByte);
  // After the pair: at once, while it is on the air; 40 ms after its last byte left; then long after.
  const std::vector<std::pair<milliseconds, bool>> afters{
      {milliseconds(0), true}, {milliseconds(82 + 40), true}, {milliseconds(82 + 60), false}};
  for (const auto& [after, spaced] : afters) {
    SCOPED_TRACE(std::to_string(after.count()) + " ms after the pair");
    MatchRig r{TrafficRules{}};
    r.match.Start();
    r.Sent();
    r.clock.Advance(seconds(3));
    r.Sets()[InputSet::KeyOne].drive = 1;
    r.Tick();
    ASSERT_EQ(r.Sent(), (Messages{46, 1}));
    r.clock.Advance(after);
    r.match.SendManual();
    const std::size_t want = (spaced ? spacer.size() : 0) + PacketSize;
    const std::vector<std::uint8_t> written = r.tower.Read(want + 1, milliseconds(200));
    ASSERT_EQ(written.size(), want);
    EXPECT_EQ(std::equal(spacer.begin(), spacer.end(), written.begin()), spaced);
  }
}

// A stop meant for everyone is never a lone packet: it goes out as units of at least two all-stops back to
// back, each after real silence on the line (no keep-alive byte), which ends whatever a damaged byte before
// it started in a brickOS receiver; the stop at the end of a match is two such units. In plain traffic too.
TEST(RobotStops, EveryStopForEveryoneIsUnitsOfTwoOrMoreAfterSilence) {
  struct Row {
    const char* name;
    bool broken;
    void (*act)(MatchRig&);
    std::vector<std::size_t> units;
    // Where plain traffic differs: its Shut Off is two packets from any pairing, as the link alternates.
    std::optional<std::vector<std::size_t>> plainUnits = std::nullopt;
  };
  const std::vector<Row> rows{
      {"Shut Off", false, [](MatchRig& r) { r.match.ShutOff(); }, {2}},
      {"Shut Off from a broken pairing", true, [](MatchRig& r) { r.match.ShutOff(); }, {3}, {{2}}},
      {"Space", false, [](MatchRig& r) { r.match.AllStop(); }, {2}},
      {"Space from a broken pairing", true, [](MatchRig& r) { r.match.AllStop(); }, {3}},
      {"Stop Game", false, [](MatchRig& r) { r.match.Stop(StopReason::Button); }, {2, 2}},
      {"closing", false, [](MatchRig& r) { r.match.Close(); }, {2, 2}},
      {"a restart", false, [](MatchRig& r) { r.match.Start(); }, {6}},
      {"a restart from a broken pairing", true, [](MatchRig& r) { r.match.Start(); }, {5}},
  };
  const std::vector<std::pair<const char*, TrafficRules>> rules{
      {"robots' traffic", TrafficRules{}}, {"plain traffic", TrafficRules::EveryChange()}};
  for (const auto& [traffic, rule] : rules) {
    for (const Row& row : rows) {
      // Right behind the pair, while it is on the air; and long after it.
      for (const milliseconds after : {milliseconds(0), milliseconds(500)}) {
        SCOPED_TRACE(std::string(traffic) + ", " + row.name + ", " + std::to_string(after.count()) +
                     " ms after the pair");
        MatchRig r{rule};
        r.match.Start();
        r.clock.Advance(seconds(3));
        r.Sets()[InputSet::KeyOne].drive = 1;
        r.Tick();
        if (row.broken) {
          r.match.SetManualCommand(9);
          r.match.SendManual();
        }
        r.Sent();
        Writes writes(r.link.writer());
        // When the line falls quiet after what was written before the stop.
        auto quietAt = r.clock.Now() + milliseconds(row.broken ? 124 : 83);
        r.clock.Advance(after);
        row.act(r);
        std::vector<std::size_t> units;
        std::optional<std::chrono::steady_clock::time_point> unitAt;
        for (const auto& w : writes.all) {
          EXPECT_EQ(w.bytes.size(), PacketSize) << "nothing but all-stops, no keep-alive byte before them";
          EXPECT_EQ(w.bytes[5], 1);
          if (w.at != unitAt) {
            // A unit starts: the line has been silent for the whole quiet before it.
            EXPECT_GE(w.at - quietAt, TowerWriter::StopQuiet - milliseconds(1));
            units.push_back(0);
            unitAt = w.at;
          }
          ++units.back();
          quietAt = std::max(quietAt, w.at) + AirTime(PacketSize);
        }
        EXPECT_EQ(units, !rule.wholePairs && row.plainUnits ? *row.plainUnits : row.units);
      }
    }
  }
}

// What --pair-spacing 0 --refresh 0 make of the traffic (options_test checks they make these rules): every
// change at the next tick and nothing else, not a spacer byte between, while a broken pair is still repaired
// by a whole one and a stop is still four all-stops.
TEST(PlainTraffic, IsEveryChangeAtTheNextTickWithNothingBetween) {
  MatchRig r{TrafficRules{
      .pairSpacing = milliseconds(0), .refresh = milliseconds(0), .wholePairs = true, .runsApart = false}};
  r.match.Start();
  r.tower.Read(6 * PacketSize);
  for (int tick = 0; tick < 10; ++tick) {
    r.Sets()[InputSet::KeyOne].drive = static_cast<DriveIndex>(tick % 2 + 1);
    r.Tick();
  }
  const std::vector<std::uint8_t> wire = r.tower.Read(20 * PacketSize + 1, milliseconds(200));
  EXPECT_EQ(wire.size(), 20 * PacketSize) << "a pair a tick and no spacer: 82.5 ms of air in each 100 ms";

  r.PlanWrites({false, true});
  r.Sets()[InputSet::KeyTwo].drive = 1;
  r.Tick();
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{91, 91, 46})) << "the half, then the whole pair at the very next tick";
  for (int i = 0; i < 20; ++i) r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "no refresh";
  r.match.Stop(StopReason::Button);
  EXPECT_EQ(r.tower.Read(4 * PacketSize + 1, milliseconds(200)).size(), 4 * PacketSize);
}

}  // namespace
}  // namespace vellacorde
