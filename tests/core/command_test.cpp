#include "core/command.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace vellacorde {
namespace {

TEST(Texts, AreExactBlanksIncluded) {
  EXPECT_EQ(DriveText[0], "stop ");
  EXPECT_EQ(DriveText[1], " drive ");
  EXPECT_EQ(DriveText[2], "reverse ");
  EXPECT_EQ(DriveText[3], "left ");
  EXPECT_EQ(DriveText[4], "right ");
  EXPECT_EQ(DriveText[5], "very left ");
  EXPECT_EQ(EffectorText[0], "effector off ");
  EXPECT_EQ(EffectorText[1], "effector forward ");
  EXPECT_EQ(EffectorText[2], "effector reverse ");
  EXPECT_EQ(AllianceName[0], "Alliance One ");
  EXPECT_EQ(AllianceName[1], "Alliance Two ");
  EXPECT_EQ(static_cast<int>(InputSet::KeyOne), 1);
  EXPECT_EQ(static_cast<int>(InputSet::KeyTwo), 2);
  EXPECT_EQ(static_cast<int>(InputSet::PadOne), 3);
  EXPECT_EQ(static_cast<int>(InputSet::PadTwo), 4);
}

struct EncodeCase {
  SetControl low, high;
  int value;
};

TEST(EncodeCommand, FollowsTheMixedRadix) {
  const EncodeCase cases[] = {
      {{0, 0}, {0, 0}, 0},   {{0, 1}, {0, 0}, 1},   {{1, 0}, {0, 0}, 3},
      {{0, 0}, {0, 1}, 15},  {{0, 0}, {1, 0}, 45},  {{0, 2}, {0, 1}, 17},
      {{4, 2}, {4, 2}, 224}, {{2, 1}, {3, 0}, 142}, {{0, 0}, {5, 2}, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCommand(c.low, c.high), c.value) << c.value;
  }
}

TEST(EncodeCommand, EveryInputCombinationHasItsOwnValue) {
  std::array<bool, 256> seen{};
  for (DriveIndex ld = 0; ld <= 4; ++ld)
    for (EffectorIndex le = 0; le <= 2; ++le)
      for (DriveIndex hd = 0; hd <= 4; ++hd)
        for (EffectorIndex he = 0; he <= 2; ++he) {
          const CommandValue v = EncodeCommand({ld, le}, {hd, he});
          EXPECT_LE(v, 224);
          EXPECT_FALSE(seen[v]) << int(v);
          seen[v] = true;
        }
}

TEST(EncodeCommand, RaisesRatherThanWrapsPastAByte) {
  EXPECT_THROW(EncodeCommand({0, 1}, {5, 2}), RangeError);  // 256
  EXPECT_THROW(EncodeCommand({255, 255}, {255, 255}), RangeError);
  EXPECT_THROW(EncodeCommand({0, 1}, {5, 2}), std::range_error);
}

struct DescribeCase {
  int value;
  const char* text;
};

TEST(DescribeCommand, JoinsThePiecesWithTheirOwnBlanks) {
  const DescribeCase cases[] = {
      {0, "LowBot: effector off stop  HighBot: effector off stop "},
      {17, "LowBot: effector reverse stop  HighBot: effector forward stop "},
      {224, "LowBot: effector reverse right  HighBot: effector reverse right "},
      {255, "LowBot: effector off stop  HighBot: effector reverse very left "},
      {3, "LowBot: effector off  drive  HighBot: effector off stop "},
      {45, "LowBot: effector off stop  HighBot: effector off  drive "},
      {225, "LowBot: effector off stop  HighBot: effector off very left "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeCommand(static_cast<CommandValue>(c.value)), c.text) << c.value;
  }
}

TEST(DescribeCommand, DecodesEveryInputCombinationBack) {
  for (DriveIndex ld = 0; ld <= 4; ++ld)
    for (EffectorIndex le = 0; le <= 2; ++le)
      for (DriveIndex hd = 0; hd <= 4; ++hd)
        for (EffectorIndex he = 0; he <= 2; ++he) {
          const std::string expected =
              "LowBot: " + std::string(EffectorText[le]) + std::string(DriveText[ld]) +
              " HighBot: " + std::string(EffectorText[he]) + std::string(DriveText[hd]);
          EXPECT_EQ(DescribeCommand(EncodeCommand({ld, le}, {hd, he})), expected);
        }
}

class ComputeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { state.RobotAssignment = StandardAssignment; }
  CommandState state;
};

TEST_F(ComputeCommandsTest, AtRestBothCommandsAreZeroAndUnchanged) {
  EXPECT_FALSE(ComputeCommands(state));
  EXPECT_EQ(state.CommandOf(Alliance::One), 0);
  EXPECT_EQ(state.CommandOf(Alliance::Two), 0);
}

TEST_F(ComputeCommandsTest, EachSetDrivesItsOwnRobot) {
  state.SetControls[InputSet::PadOne] = {1, 0};  // Alliance One's LowBot forward: +3
  state.SetControls[InputSet::KeyOne] = {0, 1};  // Alliance One's HighBot effector forward: +15
  state.SetControls[InputSet::PadTwo] = {0, 2};  // Alliance Two's LowBot effector reverse: +2
  state.SetControls[InputSet::KeyTwo] = {4, 0};  // Alliance Two's HighBot right: +180
  EXPECT_TRUE(ComputeCommands(state));
  EXPECT_EQ(state.CommandOf(Alliance::One), 18);
  EXPECT_EQ(state.CommandOf(Alliance::Two), 182);
  EXPECT_FALSE(ComputeCommands(state));
}

TEST_F(ComputeCommandsTest, OneAllianceChangingIsAChange) {
  state.SetControls[InputSet::KeyTwo] = {0, 1};
  EXPECT_TRUE(ComputeCommands(state));
  EXPECT_EQ(state.CommandOf(Alliance::One), 0);
  EXPECT_EQ(state.CommandOf(Alliance::Two), 15);
}

TEST_F(ComputeCommandsTest, AChangeUndoneBetweenCallsIsNoChange) {
  state.SetControls[InputSet::PadOne] = {2, 1};
  ASSERT_TRUE(ComputeCommands(state));
  state.SetControls[InputSet::PadOne] = {4, 2};
  state.SetControls[InputSet::KeyTwo] = {1, 1};
  state.SetControls[InputSet::PadOne] = {2, 1};
  state.SetControls[InputSet::KeyTwo] = {0, 0};
  EXPECT_FALSE(ComputeCommands(state));
  EXPECT_EQ(state.CommandOf(Alliance::One), 7);
}

TEST(ComputeCommands, UnsetAssignmentIsARangeErrorAndChangesNothing) {
  CommandState state;
  state.AllianceCommand = {9, 11};
  EXPECT_THROW(ComputeCommands(state), RangeError);
  EXPECT_EQ(state.CommandOf(Alliance::One), 9);
  EXPECT_EQ(state.CommandOf(Alliance::Two), 11);
}

TEST(ComputeCommands, AValuePastAByteChangesNeitherCommand) {
  CommandState state;
  state.RobotAssignment = StandardAssignment;
  state.SetControls[InputSet::KeyTwo] = {5, 2};
  state.SetControls[InputSet::PadTwo] = {0, 1};  // Alliance Two: 256
  state.SetControls[InputSet::PadOne] = {1, 0};
  EXPECT_THROW(ComputeCommands(state), RangeError);
  EXPECT_EQ(state.CommandOf(Alliance::One), 0);
  EXPECT_EQ(state.CommandOf(Alliance::Two), 0);
}

TEST(SetControlTable, SetNumbersOutsideOneToFourAreRangeErrors) {
  SetControlTable table;
  EXPECT_NO_THROW(table.At(1));
  EXPECT_NO_THROW(table.At(4));
  EXPECT_THROW(table.At(0), RangeError);
  EXPECT_THROW(table.At(5), RangeError);
}

}  // namespace
}  // namespace vellacorde
