#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellacorde {

using DriveIndex = std::uint8_t;
using EffectorIndex = std::uint8_t;
// Both robots of one alliance in one byte; what goes on the air is one more (`MessageValue`).
using CommandValue = std::uint8_t;
using MessageValue = std::uint8_t;

// The blanks belong to the texts: pieces are joined with nothing between them.
inline constexpr std::array<std::string_view, 6> DriveText{"stop ", " drive ", "reverse ",
                                                           "left ", "right ",  "very left "};
inline constexpr std::array<std::string_view, 3> EffectorText{"effector off ", "effector forward ",
                                                              "effector reverse "};

enum class InputSet : std::uint8_t { KeyOne = 1, KeyTwo = 2, PadOne = 3, PadTwo = 4 };

struct SetControl {
  DriveIndex drive = 0;
  EffectorIndex effector = 0;
  friend bool operator==(const SetControl&, const SetControl&) = default;
};

// The four input sets, numbered 1..4 as `InputSet` numbers them.
class SetControlTable {
 public:
  SetControl& operator[](InputSet set) { return sets_[Slot(static_cast<int>(set))]; }
  const SetControl& operator[](InputSet set) const { return sets_[Slot(static_cast<int>(set))]; }
  // By set number, as the robot assignment stores it; a number outside 1..4 is a RangeError.
  const SetControl& At(int number) const { return sets_[Slot(number)]; }
  friend bool operator==(const SetControlTable&, const SetControlTable&) = default;

 private:
  static std::size_t Slot(int number);
  std::array<SetControl, 4> sets_{};
};

enum class Alliance : std::uint8_t { One = 0, Two = 1 };
inline constexpr std::array<std::string_view, 2> AllianceName{"Alliance One ", "Alliance Two "};

inline std::string_view NameOf(Alliance alliance) {
  return AllianceName[static_cast<std::size_t>(alliance)];
}
inline Alliance Other(Alliance alliance) {
  return alliance == Alliance::One ? Alliance::Two : Alliance::One;
}

// Which input set drives each robot: Alliance One low, Alliance One high, Alliance Two low, Alliance Two
// high. All zero until the main window assigns them, and computing commands before that is a RangeError.
struct RobotAssignmentTable {
  std::array<std::uint8_t, 4> sets{};
  std::uint8_t LowBot(Alliance alliance) const { return sets[2 * static_cast<std::size_t>(alliance)]; }
  std::uint8_t HighBot(Alliance alliance) const { return sets[2 * static_cast<std::size_t>(alliance) + 1]; }
};

// The four robots, in the order the robot assignment lists them.
enum class Robot : std::uint8_t {
  AllianceOneLowBot,
  AllianceOneHighBot,
  AllianceTwoLowBot,
  AllianceTwoHighBot
};
inline constexpr std::array<Robot, 4> Robots{Robot::AllianceOneLowBot, Robot::AllianceOneHighBot,
                                             Robot::AllianceTwoLowBot, Robot::AllianceTwoHighBot};
// "Alliance One LowBot".
std::string_view NameOf(Robot robot);
// One flag for each robot, indexed as `Robots` lists them.
using RobotFlags = std::array<bool, 4>;
inline bool& FlagOf(RobotFlags& flags, Robot robot) {
  return flags[static_cast<std::size_t>(robot)];
}
inline bool FlagOf(const RobotFlags& flags, Robot robot) {
  return flags[static_cast<std::size_t>(robot)];
}

// Joysticks drive the low robots, the keyboard clusters the high ones.
inline constexpr RobotAssignmentTable StandardAssignment{
    {static_cast<std::uint8_t>(InputSet::PadOne), static_cast<std::uint8_t>(InputSet::KeyOne),
     static_cast<std::uint8_t>(InputSet::PadTwo), static_cast<std::uint8_t>(InputSet::KeyTwo)}};

// What drivers and operator have asked of the robots. Owned by whoever runs the console; tests make a fresh
// one.
struct CommandState {
  SetControlTable SetControls;
  RobotAssignmentTable RobotAssignment;
  std::array<CommandValue, 2> AllianceCommand{};
  CommandValue ManualCommand = 0;
  // The robots the operator holds at rest: their half of the command is rest whatever their driver does.
  RobotFlags Held{};
  // Robots the operator let go of since the last computation.
  RobotFlags Released{};
  // What the driver of each robot let go of asked for at the first computation after the release: the robot
  // rests until its input set asks for something else (a fresh press, a stick that moves), so that a key or a
  // stick still held as the hold ends does not lurch it away. None for a robot that follows its driver.
  std::array<std::optional<SetControl>, 4> WaitsForChange{};

  CommandValue& CommandOf(Alliance alliance) { return AllianceCommand[static_cast<std::size_t>(alliance)]; }
  CommandValue CommandOf(Alliance alliance) const {
    return AllianceCommand[static_cast<std::size_t>(alliance)];
  }
};

// low.effector + 3 low.drive + 15 high.effector + 45 high.drive; RangeError when that exceeds a byte.
CommandValue EncodeCommand(const SetControl& low, const SetControl& high);

// Follows the drivers of robots let go of, with what their input sets ask for now: a release takes what its
// driver asks for then, and a robot waits no more once its driver asks for something else (or for rest).
// Called whenever the drivers' input changes, so that a tap between two ticks counts, and by ComputeCommands.
void FollowReleases(CommandState& state, const SetControlTable& inputs);

// Recomputes both alliance commands, the half of a robot that is held, or waits for its driver after a
// release, as rest; true when either differs from before. On a RangeError nothing changes.
bool ComputeCommands(CommandState& state);

// "LowBot: " + effector + drive + " HighBot: " + effector + drive, for any byte.
std::string DescribeCommand(CommandValue value);

}  // namespace vellacorde
