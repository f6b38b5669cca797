#include <gtest/gtest.h>

#include <utility>

#include "tests/match/match_rig.h"

namespace vellacorde {
namespace {

using testing::MatchRig;
using Messages = std::vector<MessageValue>;

// Every driver drives: Alliance One 4 (low) + 75 (high) = 79, Alliance Two 7 (low) + 135 (high) = 142.
void EveryoneDrives(MatchRig& r) {
  r.Sets()[InputSet::PadOne] = {1, 1};
  r.Sets()[InputSet::KeyOne] = {1, 2};
  r.Sets()[InputSet::PadTwo] = {2, 1};
  r.Sets()[InputSet::KeyTwo] = {3, 0};
}

struct HoldsHeard : MatchListener {
  void RobotHeld(Robot robot, bool held) override { heard.emplace_back(robot, held); }
  void MatchTicked(const TickReport& tick) override { lastTick = tick.held; }
  std::vector<std::pair<Robot, bool>> heard;
  RobotFlags lastTick{};
};

TEST(MatchHolds, AHeldRobotRestsWhileItsDriverDrivesAndTheOtherThreeDrive) {
  struct Row {
    Robot robot;
    Messages whileHeld;
  };
  const std::vector<Row> rows = {
      {Robot::AllianceOneLowBot, {75 + 1, 142 + 1}},
      {Robot::AllianceOneHighBot, {4 + 1, 142 + 1}},
      {Robot::AllianceTwoLowBot, {79 + 1, 135 + 1}},
      {Robot::AllianceTwoHighBot, {79 + 1, 7 + 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(NameOf(row.robot)));
    MatchRig r;
    HoldsHeard listener;
    r.match.AddListener(listener);
    r.match.Start();
    EveryoneDrives(r);
    r.Tick();
    r.Sent();
    r.match.Hold(row.robot, true);
    r.Tick();
    EXPECT_EQ(r.Sent(), row.whileHeld);
    EXPECT_TRUE(FlagOf(listener.lastTick, row.robot));
    r.Sets()[InputSet::PadOne].drive = 2;  // still driving: only an unheld robot's change reaches the air
    r.Sets()[InputSet::KeyTwo].drive = 4;
    r.Tick();
    r.Sent();
    r.Sets()[InputSet::PadOne].drive = 1;
    r.Sets()[InputSet::KeyTwo].drive = 3;
    r.Tick();
    EXPECT_EQ(r.Sent(), row.whileHeld) << "the driver's input is back where it was";
    r.match.Hold(row.robot, false);
    r.Tick();
    EXPECT_TRUE(r.Sent().empty()) << "let go while its driver still drives, the robot does not lurch away";
    EXPECT_TRUE(r.match.WaitsForDriver(row.robot));
    r.Sets() = SetControlTable{};
    r.Tick();
    r.Sent();
    EveryoneDrives(r);
    r.Tick();
    EXPECT_EQ(r.Sent(), (Messages{79 + 1, 142 + 1})) << "the driver's next move comes through";
    EXPECT_FALSE(r.match.WaitsForDriver(row.robot));
    EXPECT_EQ(listener.heard, (std::vector<std::pair<Robot, bool>>{{row.robot, true}, {row.robot, false}}));
    r.match.RemoveListener(listener);
  }
}

TEST(MatchHolds, AHoldChangesNothingOnItsOwnWhileTheRobotRests) {
  MatchRig r;
  HoldsHeard listener;
  r.match.AddListener(listener);
  r.match.Start();
  r.Sent();
  r.match.Hold(Robot::AllianceOneLowBot, true);
  r.match.Hold(Robot::AllianceOneLowBot, true);
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "a resting robot held is the same command";
  EXPECT_EQ(listener.heard.size(), 1u) << "a hold of a held robot is no news";
  r.match.RemoveListener(listener);
}

TEST(MatchHolds, HoldsLastUntilTheMatchStopsAndOnesSetBetweenMatchesIntoTheNext) {
  MatchRig r;
  HoldsHeard listener;
  r.match.AddListener(listener);
  EveryoneDrives(r);
  r.match.Hold(Robot::AllianceTwoHighBot, true);
  r.match.Stop(StopReason::Button);  // Stop Game between matches
  EXPECT_TRUE(r.match.Held(Robot::AllianceTwoHighBot)) << "no match ended";
  r.match.Start();
  r.Sent();
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{79 + 1, 7 + 1})) << "held from the first tick";

  r.match.Hold(Robot::AllianceOneLowBot, true);
  r.match.Stop(StopReason::Time);
  EXPECT_EQ(r.match.Holds(), RobotFlags{});
  EXPECT_EQ(listener.heard, (std::vector<std::pair<Robot, bool>>{{Robot::AllianceTwoHighBot, true},
                                                                 {Robot::AllianceOneLowBot, true},
                                                                 {Robot::AllianceOneLowBot, false},
                                                                 {Robot::AllianceTwoHighBot, false}}));
  r.match.Start();
  r.Sent();
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{79 + 1, 142 + 1})) << "the next match starts with every robot driven";

  r.match.Hold(Robot::AllianceOneHighBot, true);
  EXPECT_NO_THROW(r.match.Close());
  EXPECT_FALSE(r.match.Held(Robot::AllianceOneHighBot)) << "closing ends the match and its holds";
  r.match.RemoveListener(listener);
}

TEST(MatchHolds, AHoldMidMatchWaitsForTheSpacingLikeAnyChange) {
  MatchRig r(TrafficRules{});
  r.match.Start();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick(std::chrono::milliseconds(300));
  EXPECT_EQ(r.Sent(), (Messages{46, 1}));
  r.match.Hold(Robot::AllianceOneHighBot, true);
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "100 ms after the last pair";
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{1, 1}));
}

}  // namespace
}  // namespace vellacorde
