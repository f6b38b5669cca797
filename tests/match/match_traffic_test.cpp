#include <gtest/gtest.h>

#include "tests/match/match_rig.h"

namespace vellacorde {
namespace {

using testing::MatchRig;
using Messages = std::vector<MessageValue>;

TEST(MatchTraffic, SendsOnePairPerTickAndOnlyOnAChange) {
  MatchRig r;
  r.match.Start();
  r.Sent();
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "nothing changed";

  r.Sets()[InputSet::KeyOne].drive = 1;  // Alliance One high robot forward: 45
  r.Sets()[InputSet::PadTwo] = {2, 1};   // Alliance Two low robot: 1 + 6 = 7
  r.Sets()[InputSet::KeyOne].effector = 2;
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{45 + 30 + 1, 7 + 1})) << "one pair however many changes";
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());

  r.Sets()[InputSet::PadOne].drive = 3;
  r.Sets()[InputSet::PadOne].drive = 0;
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "a change undone before the tick sends nothing";
}

TEST(MatchTraffic, InputsHeldAtTheStartGoOutAtTheFirstTick) {
  MatchRig r;
  r.Sets()[InputSet::KeyTwo].drive = 1;
  r.match.Start();
  EXPECT_EQ(r.Sent(), Messages(6, 1));
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{1, 46}));
}

TEST(MatchTraffic, StaysSilentWhileAManualPacketHoldsThePairOpen) {
  MatchRig r;
  r.match.Start();
  r.link.SendCommand(9);
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.Tick();
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());
  r.link.SendCommand(9);  // a second manual packet restores the pairing
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 2;
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{91, 1}));
}

TEST(MatchTraffic, AFailedFirstWriteIsSentAtTheNextTickThoughNobodyMoved) {
  MatchRig r;
  r.match.Start();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.PlanWrites({true});
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());
  EXPECT_TRUE(r.link.PairComplete());
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 1}));
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());
}

// A pair whose second write failed must be finished even when nobody moves, and never with more than two
// packets in one tick.
TEST(MatchTraffic, AFailedSecondWriteIsFinishedFirstAtTheNextTick) {
  MatchRig r;
  r.match.Start();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.PlanWrites({false, true});
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46}));
  EXPECT_FALSE(r.link.PairComplete());
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{1})) << "Alliance Two's unchanged command closes the pair";
  EXPECT_TRUE(r.link.PairComplete());
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());

  // Alliance One moves again while Two is still owed: Two's packet completes the pair, One follows next tick.
  r.Sets()[InputSet::KeyTwo].drive = 2;
  r.PlanWrites({false, true});
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46}));
  r.Sets()[InputSet::KeyOne].drive = 3;
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{91}));
  EXPECT_TRUE(r.link.PairComplete());
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{136, 91}));
  r.Tick();
  EXPECT_TRUE(r.Sent().empty());
}

TEST(MatchTraffic, AHalfPairIsTheOperatorsOnceAManualPacketWentOutAfterIt) {
  MatchRig r;
  r.match.Start();
  r.Sent();
  r.Sets()[InputSet::KeyOne].drive = 1;
  r.PlanWrites({false, true});
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46}));
  // Shut Off from a dialog left open into the match: two packets, so the pair stays open, now by hand.
  r.match.ShutOff();
  EXPECT_EQ(r.Sent(), (Messages{1, 1}));
  EXPECT_FALSE(r.link.PairComplete());
  r.Sets()[InputSet::KeyTwo].drive = 1;
  r.Tick();
  r.Tick();
  EXPECT_TRUE(r.Sent().empty()) << "automatic traffic must not finish a pair a manual packet holds open";
  r.match.Start();
  EXPECT_EQ(r.Sent(), Messages(5, 1));
  r.Tick();
  EXPECT_EQ(r.Sent(), (Messages{46, 46}));
}

TEST(MatchTraffic, StopsOwedToTheTowerAreRetriedUntilTaken) {
  MatchRig r;
  r.match.Start();
  r.Sent();
  r.PlanWrites({false, true});
  EXPECT_THROW(r.match.Stop(StopReason::Button), IoError);
  EXPECT_EQ(r.Sent(), Messages(1, 1));
  EXPECT_TRUE(r.match.OwesAllStops());
  r.PlanWrites({true});
  EXPECT_THROW(r.match.RetryOwedAllStops(), IoError);
  r.match.RetryOwedAllStops();
  EXPECT_EQ(r.Sent(), Messages(3, 1));
  EXPECT_FALSE(r.match.OwesAllStops());
}

TEST(MatchTraffic, ClosingStopsARunningMatchSilentlyAndAnIdleOneSendsNothing) {
  MatchRig running;
  running.match.Start();
  running.Sent();
  running.sound.calls.clear();
  running.match.Close();
  EXPECT_EQ(running.Sent(), Messages(4, 1));
  EXPECT_TRUE(running.sound.calls.empty()) << "no cues on the way out";
  EXPECT_FALSE(running.match.Running());

  MatchRig idle;
  idle.match.Close();
  EXPECT_TRUE(idle.Sent().empty());
}

}  // namespace
}  // namespace vellacorde
