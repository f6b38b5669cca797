// The byte-code interpreter itself, on small programs compiled with nqc for the purpose: what the standard
// firmware does that the reference robot relies on, as the interpreter models it.

#include <gtest/gtest.h>

#include "tests/robots/rcx_brick.h"

namespace vellacorde::robots::rcx {
namespace {

Image Fixture(const char* name) {
  return Image::Read(std::filesystem::path(VELLACORDE_FIXTURE_DIR) / (std::string(name) + ".rcx"));
}

// One message register: a message the program has not read when the next comes is lost to it, and the one
// it reads is the newest.
TEST(RcxBrick, ANewerMessageOverwritesOneNotYetRead) {
  const Image program = Fixture("register");
  Brick brick(program, {2.0, 0});
  brick.Receive(200, 7);
  brick.Receive(500, 9);
  brick.RunUntil(1100);
  EXPECT_EQ(brick.Variable("seen"), 9);
  EXPECT_EQ(brick.Variable("reads"), 1);
  EXPECT_EQ(brick.Overwritten(), 1);
  brick.Receive(1500, 11);
  brick.RunUntil(2100);
  EXPECT_EQ(brick.Variable("seen"), 11);
  EXPECT_EQ(brick.Overwritten(), 1);
}

// The tasks that can run take turns, one byte code each, every byte code taking the cost it is given.
TEST(RcxBrick, TasksTakeTurnsOneByteCodeEachAtTheGivenCost) {
  const Image program = Fixture("turns");
  for (const double cost : {1.0, 3.2}) {
    SCOPED_TRACE(cost);
    Brick brick(program, {cost, 0});
    brick.RunUntil(10000);
    const double each = 10000 / cost / 2 / 2;  // two tasks, two byte codes a count
    EXPECT_NEAR(brick.Variable("first"), each, 3);
    EXPECT_NEAR(brick.Variable("second"), each, 3);
    EXPECT_NEAR(static_cast<double>(brick.ByteCodes()), 10000 / cost, 1);
  }
}

// Timers count the firmware's 10 ms ticks since they were cleared, read in 10 ms or 100 ms; Wait(n) ends at
// the n-th tick, taking no turns meanwhile; outputs and the display change as the program says.
TEST(RcxBrick, TimersCountTheFirmwaresTicksAndWaitTakesNoTurns) {
  const Image program = Fixture("timers");
  for (const double phase : {0.0, 4.5}) {
    SCOPED_TRACE(phase);
    Brick brick(program, {3.2, phase});
    brick.RunUntil(2000);
    // A second's wait from a byte code or two after the clear: 100 ticks, or 101 where a tick fell between.
    EXPECT_NEAR(brick.Variable("fast"), 100, 1);
    EXPECT_EQ(brick.Variable("slow"), 10);
    EXPECT_EQ(brick.Display(), brick.Variable("fast"));
    EXPECT_EQ(brick.Output()[0].mode, Mode::On);
    EXPECT_TRUE(brick.Output()[0].forward);
    EXPECT_LT(brick.ByteCodes(), 20u) << "a waiting task takes no turns";
  }
}

TEST(RcxBrick, AFileThatIsNoRcx2ImageIsRefused) {
  EXPECT_THROW(Image::Read(std::filesystem::path(VELLACORDE_FIXTURE_DIR) / "missing.rcx"),
               std::runtime_error);
  EXPECT_THROW(Image::Read(std::filesystem::path(VELLACORDE_FIXTURE_DIR) / "register.nqc"),
               std::runtime_error);
}

}  // namespace
}  // namespace vellacorde::robots::rcx
