#include "core/command.h"

#include <utility>

#include "core/errors.h"

namespace vellacorde {

std::size_t SetControlTable::Slot(int number) {
  if (number < 1 || number > 4) {
    throw RangeError("input set " + std::to_string(number) + " is not one of 1..4");
  }
  return static_cast<std::size_t>(number - 1);
}

CommandValue EncodeCommand(const SetControl& low, const SetControl& high) {
  const int value = low.effector + 3 * low.drive + 15 * high.effector + 45 * high.drive;
  if (value > 255) throw RangeError("command value " + std::to_string(value) + " does not fit a byte");
  return static_cast<CommandValue>(value);
}

namespace {

bool Rests(const CommandState& state, std::size_t robot) {
  return state.Held[robot] || state.WaitsForChange[robot].has_value();
}

CommandValue CommandFor(const CommandState& state, Alliance alliance) {
  const auto& table = state.SetControls;
  const auto low = static_cast<std::size_t>(2 * static_cast<int>(alliance));
  // The set is looked up even for a held robot, so that an unassigned robot is the same error held or not.
  const SetControl& lowSet = table.At(state.RobotAssignment.LowBot(alliance));
  const SetControl& highSet = table.At(state.RobotAssignment.HighBot(alliance));
  return EncodeCommand(Rests(state, low) ? SetControl{} : lowSet,
                       Rests(state, low + 1) ? SetControl{} : highSet);
}

}  // namespace

std::string_view NameOf(Robot robot) {
  switch (robot) {
    case Robot::AllianceOneLowBot:
      return "Alliance One LowBot";
    case Robot::AllianceOneHighBot:
      return "Alliance One HighBot";
    case Robot::AllianceTwoLowBot:
      return "Alliance Two LowBot";
    case Robot::AllianceTwoHighBot:
      return "Alliance Two HighBot";
  }
  return "unknown robot";
}

void FollowReleases(CommandState& state, const SetControlTable& inputs) {
  for (std::size_t robot = 0; robot < state.Held.size(); ++robot) {
    if (state.Held[robot]) continue;
    const SetControl& now = inputs.At(state.RobotAssignment.sets[robot]);
    if (std::exchange(state.Released[robot], false)) state.WaitsForChange[robot] = now;
    // A driver at rest has nothing the robot could lurch to.
    auto& waits = state.WaitsForChange[robot];
    if (waits && (*waits != now || now == SetControl{})) waits.reset();
  }
}

bool ComputeCommands(CommandState& state) {
  // Both are computed before either is stored, so a range error leaves the last good commands in place.
  FollowReleases(state, state.SetControls);
  const CommandValue one = CommandFor(state, Alliance::One);
  const CommandValue two = CommandFor(state, Alliance::Two);
  const bool changed = one != state.CommandOf(Alliance::One) || two != state.CommandOf(Alliance::Two);
  state.CommandOf(Alliance::One) = one;
  state.CommandOf(Alliance::Two) = two;
  return changed;
}

std::string DescribeCommand(CommandValue value) {
  std::string text = "LowBot: ";
  text += EffectorText[value % 3];
  text += DriveText[(value / 3) % 5];
  text += " HighBot: ";
  text += EffectorText[(value / 15) % 3];
  // No modulo: 225..255 reach the sixth drive text, which no input produces.
  text += DriveText[value / 45];
  return text;
}

}  // namespace vellacorde
