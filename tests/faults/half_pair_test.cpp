#include <gtest/gtest.h>

#include "console/Unit2.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using testing::ConsoleHarness;
using Messages = std::vector<MessageValue>;

// A pair whose second write failed, found by the soak: it must be finished even when nobody moves, and only
// while the half pair is still the last thing on the air.
TEST(HalfPair, IsFinishedAtTheNextTickThoughNobodyMoved) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  h.form->commands().SetControls[InputSet::KeyOne].drive = 1;
  h.PlanWrites({false, true});
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{46}));
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{1})) << "Alliance Two's unchanged command closes the pair";
  EXPECT_TRUE(h.link.PairComplete());
  h.Tick();
  EXPECT_TRUE(h.Sent().empty());
}

TEST(HalfPair, IsTheOperatorsOnceAManualPacketWentOutAfterIt) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  auto& sets = h.form->commands().SetControls;
  sets[InputSet::KeyOne].drive = 1;
  h.PlanWrites({false, true});
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{46}));
  // Shut Off from a dialog left open into the match: two packets, so the pair stays open, now by hand.
  h.form->overrideDialog()->ShutOff();
  EXPECT_EQ(h.Sent(), (Messages{1, 1}));
  EXPECT_FALSE(h.link.PairComplete());
  sets[InputSet::KeyTwo].drive = 1;
  h.Tick();
  h.Tick();
  EXPECT_TRUE(h.Sent().empty()) << "automatic traffic must not finish a pair a manual packet holds open";
  h.form->StartMatch();
  EXPECT_EQ(h.Sent(), Messages(5, 1));
  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{46, 46}));
}

}  // namespace
}  // namespace vellacorde
