/*
 * Drives the pads with virtual SDL sticks and compares the exact list of events each poll reports.
 * A test moves, presses or unplugs sticks, then polls; the callbacks write each event as a short
 * line of text, so order and values are checked together. The first group covers taking devices,
 * reporting changes and letting go. The second keeps places in a settings file and starts several
 * runs on it, to show which pad returns to which place and what is said about files that cannot be
 * used.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "input/joystick_pads.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_stick.h"

namespace vellacorde {
namespace {

using testing::VirtualStick;

// The pads go, and let go of their devices, before the fixture takes SDL's joysticks down.
class JoystickPadsTest : public testing::VirtualSticksTest {
 protected:
  // The list is emptied first, so the result holds this poll's events alone and drops anything
  // reported since the poll before.
  std::vector<std::string> Poll() {
    reported_.clear();
    pads_.Poll();
    return reported_;
  }

  // Declared before the pads, because their callbacks write to it: members are destroyed in
  // reverse order, so the list outlives them.
  std::vector<std::string> reported_;
  JoystickPads pads_{PadEvents{
      [this](int pad, std::uint16_t x, std::uint16_t y) {
        reported_.push_back("move " + std::to_string(pad) + " " + std::to_string(x) + " " +
                            std::to_string(y));
      },
      [this](int pad, std::uint32_t buttons) {
        reported_.push_back("down " + std::to_string(pad) + " " + std::to_string(buttons));
      },
      [this](int pad, std::uint32_t buttons) {
        reported_.push_back("up " + std::to_string(pad) + " " + std::to_string(buttons));
      },
      [this](int pad) { reported_.push_back("removed " + std::to_string(pad)); },
      [](int) {},
  }};
};

using Reports = std::vector<std::string>;

TEST_F(JoystickPadsTest, TakesTheFirstTwoDevicesAndReportsOnlyChanges) {
  VirtualStick one;
  VirtualStick two;
  VirtualStick three;
  // Set before the pads look, so the first poll must report it. SDL's signed axis value is shifted
  // by 32768: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535.
  one.Axis(1, -32768);
  pads_.SetUp();
  EXPECT_TRUE(pads_.PadPresent(0));
  EXPECT_TRUE(pads_.PadPresent(1));
  EXPECT_EQ(pads_.Caps(0).wXmax, 65535);
  EXPECT_EQ(pads_.Caps(1).wYmax, 65535);

  // Where each stick stands is told once.
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 0", "move 1 32768 32768"}));
  EXPECT_EQ(Poll(), Reports{});

  // Only x moves, but the report carries both axes, with y at its resting 32768.
  two.Axis(0, 32767);
  three.Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{"move 1 65535 32768"}) << "the third device drives nothing";

  // Two presses between polls make one report. The number is the mask of buttons now held: 1 + 2 =
  // 3.
  one.Button(0, true);
  one.Button(1, true);
  EXPECT_EQ(Poll(), Reports{"down 0 3"});
  // An "up" report names what is still held, here button 0 as mask 1, and not the button that was
  // let go.
  one.Button(1, false);
  EXPECT_EQ(Poll(), Reports{"up 0 1"});
  EXPECT_EQ(Poll(), Reports{});

  // Within one poll: the move first, the press, then the release.
  one.Axis(1, 0);
  // Button 0 goes and button 2 comes before the next poll. Both reports carry the final mask, 4,
  // since the poll compares the state before with the state now.
  one.Button(0, false);
  one.Button(2, true);
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 32768", "down 0 4", "up 0 4"}));
}

TEST_F(JoystickPadsTest, UnpluggedPadRestsAndTheOtherKeepsItsSlot) {
  VirtualStick one;
  VirtualStick two;
  pads_.SetUp();
  Poll();

  // The stick moves and is gone before the poll, so its last position is dropped and the removal
  // alone is reported.
  one.Axis(1, -32768);
  one.Unplug();
  EXPECT_EQ(Poll(), Reports{"removed 0"});
  EXPECT_FALSE(pads_.PadPresent(0));
  EXPECT_TRUE(pads_.PadPresent(1));

  // The remaining pad still reports as number 1; it does not move down into the free place.
  two.Axis(1, 32767);
  two.Button(1, true);
  EXPECT_EQ(Poll(), (Reports{"move 1 32768 65535", "down 1 2"}));
  EXPECT_EQ(Poll(), Reports{});
}

TEST_F(JoystickPadsTest, DevicePluggedInLaterTakesTheLowestFreeSlot) {
  pads_.SetUp();
  EXPECT_FALSE(pads_.PadPresent(0));
  EXPECT_FALSE(pads_.PadPresent(1));
  EXPECT_EQ(Poll(), Reports{});

  // No second call of SetUp is needed: a poll finds new devices and reports their position at
  // once.
  VirtualStick first;
  VirtualStick second;
  EXPECT_EQ(Poll(), (Reports{"move 0 32768 32768", "move 1 32768 32768"}));

  first.Unplug();
  EXPECT_EQ(Poll(), Reports{"removed 0"});
  // Place 0 is free while the second stick holds place 1, so the new stick gets 0.
  VirtualStick again;
  again.Axis(0, -32768);
  EXPECT_EQ(Poll(), Reports{"move 0 0 32768"});
  EXPECT_TRUE(pads_.PadPresent(0));

  // The removals are reported in the order of unplugging, not by pad number.
  second.Unplug();
  again.Unplug();
  EXPECT_EQ(Poll(), (Reports{"removed 1", "removed 0"}));
}

TEST_F(JoystickPadsTest, ReleaseLetsBothGoAndSetUpTakesThemAgain) {
  VirtualStick one;
  pads_.SetUp();
  Poll();
  pads_.Release();
  EXPECT_FALSE(pads_.PadPresent(0));
  // Moved while nobody holds the stick. Nothing is reported now, but the position must appear
  // after the next SetUp.
  one.Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{});

  pads_.SetUp();
  EXPECT_TRUE(pads_.PadPresent(0));
  EXPECT_EQ(Poll(), Reports{"move 0 65535 32768"});
}

// The program brings the joysticks up once its window shows: set up then, they are taken at the first poll.
TEST_F(JoystickPadsTest, FirstScanLeftToThePollTakesThePadsThere) {
  VirtualStick one;
  one.Axis(0, 32767);
  Reports seen;
  // With this setting SetUp takes no device. The callbacks are handed to SetUp here, and they
  // refer to the list above, which therefore has to outlive these pads.
  JoystickPads late(PadMemory(), JoystickPads::FirstScan::AtFirstPoll);
  late.SetUp(PadEvents{
      [&](int pad, std::uint16_t x, std::uint16_t) {
        seen.push_back("move " + std::to_string(pad) + " " + std::to_string(x));
      },
      {},
      {},
      {},
      [&](int pad) { seen.push_back("changed " + std::to_string(pad)); },
  });
  EXPECT_FALSE(late.PadPresent(0));
  EXPECT_EQ(seen, Reports{});

  late.Poll();
  EXPECT_TRUE(late.PadPresent(0));
  // The change of place comes before the first position, so a listener knows of the pad before it
  // hears it move.
  EXPECT_EQ(seen, (Reports{"changed 0", "move 0 65535"}));
  seen.clear();
  late.Poll();
  EXPECT_EQ(seen, Reports{}) << "the scan is done once";
  late.Release();
}

// The mask covers buttons 0 to 3. A higher button must neither show in it nor cause a report when
// it changes.
TEST_F(JoystickPadsTest, OnlyTheFirstFourButtonsCount) {
  VirtualStick modern("Modern Pad", 12);
  pads_.SetUp();
  Poll();
  modern.Button(4, true);
  modern.Button(11, true);
  EXPECT_EQ(Poll(), Reports{}) << "buttons 5 and 12";
  modern.Button(0, true);
  EXPECT_EQ(Poll(), Reports{"down 0 1"});
  modern.Button(4, false);
  EXPECT_EQ(Poll(), Reports{}) << "letting go of button 5 leaves button 1 held";
  // Button 3 is bit value 8, and button 0 is still held: 1 + 8 = 9.
  modern.Button(3, true);
  EXPECT_EQ(Poll(), Reports{"down 0 9"});
  // Both are let go between polls, which makes a single report with an empty mask.
  modern.Button(0, false);
  modern.Button(3, false);
  EXPECT_EQ(Poll(), Reports{"up 0 0"});
}

// Pads whose places are kept in a settings file of the test's own; each JoystickPads is one run of the
// console.
class RememberedPads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // A real joystick would take one of the two places and upset the expected names and order.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
  }
  // This also runs after a skipped SetUp, when no pads exist yet, hence the check. The pads must
  // let go of their devices before the sticks vanish and SDL's joysticks are shut down.
  void TearDown() override {
    if (pads) pads->Release();
    pads.reset();
    sticks.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // Ends the run before, if any, and starts another on the same settings.
  void Run() {
    // The earlier run has to end before the next is built. Assigning directly would construct the
    // new pads while the old ones still held the devices.
    pads.reset();
    pads = std::make_unique<JoystickPads>(
        PadMemory::AtFile(settings),
        PadEvents{
            [this](int pad, std::uint16_t x, std::uint16_t) {
              reported.push_back("move " + std::to_string(pad) + " " + std::to_string(x));
            },
            [this](int pad, std::uint32_t buttons) {
              reported.push_back("down " + std::to_string(pad) + " " + std::to_string(buttons));
            },
            {},
            [this](int pad) { reported.push_back("removed " + std::to_string(pad)); },
            [this](int pad) { reported.push_back("changed " + std::to_string(pad)); },
        });
    pads->SetUp();
  }
  // The returned reference stays valid when more sticks are plugged in, because the vector moves
  // the pointers and not the sticks.
  VirtualStick& Plug(const char* name) { return *sticks.emplace_back(std::make_unique<VirtualStick>(name)); }
  std::vector<std::string> Poll() {
    reported.clear();
    pads->Poll();
    return reported;
  }
  // The pads' names in their places, "-" for a free one.
  std::string Names() const {
    std::string names;
    for (int pad = 0; pad < 2; ++pad) {
      if (pad > 0) names += " | ";
      names += pads->PadPresent(pad) ? pads->PadName(pad) : "-";
    }
    return names;
  }

  // The settings path below is initialised from this directory, so the directory must be declared
  // first.
  vellacorde::testing::TempDir dir;
  std::filesystem::path settings = dir.path() / "Vellacorde.conf";
  std::vector<std::unique_ptr<VirtualStick>> sticks;
  std::vector<std::string> reported;
  // Declared last and so destroyed first, while the list its callbacks write to still exists.
  std::unique_ptr<JoystickPads> pads;
};

TEST_F(RememberedPads, ALonePadKeepsPlaceTwoInTheNextRun) {
  Plug("Pad A");
  Plug("Pad B");
  Run();
  ASSERT_EQ(Names(), "Pad A | Pad B");

  // No poll follows, so the first run does not notice the removal and the file still has both pads
  // in their places.
  sticks[0]->Unplug();
  Run();
  EXPECT_EQ(Names(), "- | Pad B");
  sticks[1]->Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{"move 1 65535"}) << "the second driver's pad drives joystick 2's robot";

  // The earlier run still exists here and ends inside Run. That Pad B then lands in place 1 shows
  // that ending a run does not write the places back.
  std::filesystem::remove(settings);
  ::testing::internal::CaptureStderr();
  Run();
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Names(), "Pad B | -") << "with nothing remembered: the system's order";
}

TEST_F(RememberedPads, BothUnpluggedTheSecondBackFirstReturnsToPlaceTwo) {
  Plug("Pad A");
  Plug("Pad B");
  Run();
  Poll();
  sticks.clear();
  EXPECT_EQ(Poll(), (Reports{"removed 0", "changed 0", "removed 1", "changed 1"}));

  // Pad B is the only device, so going by order alone would put it in place 1. Its remembered
  // place wins.
  Plug("Pad B").Axis(0, -32768);
  EXPECT_EQ(Poll(), (Reports{"changed 1", "move 1 0"}));
  EXPECT_EQ(Names(), "- | Pad B");
  Plug("Pad A");
  EXPECT_EQ(Poll(), (Reports{"changed 0", "move 0 32768"}));
  EXPECT_EQ(Names(), "Pad A | Pad B");
}

TEST_F(RememberedPads, AThirdPadWaitsForAFreePlace) {
  Plug("Pad A");
  Plug("Pad B");
  Run();
  Poll();
  Plug("Pad C").Axis(0, 32767);
  EXPECT_EQ(Poll(), Reports{}) << "the third pad drives nothing";
  EXPECT_EQ(Names(), "Pad A | Pad B");

  // The waiting pad takes the free place within the same poll that reports the removal, and its
  // position, set long before, is told then.
  sticks[0]->Unplug();
  EXPECT_EQ(Poll(), (Reports{"removed 0", "changed 0", "move 0 65535"}));
  EXPECT_EQ(Names(), "Pad C | Pad B");
  // Place 1 was once Pad A's, but Pad C holds it now, so Pad A has to wait although it is
  // remembered.
  Plug("Pad A");
  EXPECT_EQ(Poll(), Reports{}) << "a pad in its place is never moved";

  Run();
  EXPECT_EQ(Names(), "Pad C | Pad B") << "who took the place is remembered";
}

TEST_F(RememberedPads, SwapExchangesThePlacesAndWhatIsRemembered) {
  // Moved aside so that the two sticks can be told apart by position after the swap.
  Plug("Pad A").Axis(0, 32767);
  Plug("Pad B");
  Run();
  EXPECT_EQ(Poll(), (Reports{"move 0 65535", "move 1 32768"}));

  // Swap reports at once and not at the next poll, so the list is emptied by hand.
  reported.clear();
  pads->Swap();
  EXPECT_EQ(reported, (Reports{"changed 0", "changed 1"}));
  EXPECT_EQ(Names(), "Pad B | Pad A");
  EXPECT_EQ(Poll(), (Reports{"move 0 32768", "move 1 65535"}))
      << "each place tells where its new stick stands";

  Run();
  EXPECT_EQ(Names(), "Pad B | Pad A");
  sticks.clear();
  Poll();
  Plug("Pad A");
  Poll();
  EXPECT_EQ(Names(), "- | Pad A");

  // With one place empty, both places are still reported as changed: one gains the pad and the
  // other loses it.
  reported.clear();
  pads->Swap();
  EXPECT_EQ(Names(), "Pad A | -") << "a lone pad moves to the other place";
  EXPECT_EQ(reported, (Reports{"changed 0", "changed 1"}));
}

// What stands at the settings file's place, what one line on stderr says of it (nothing for a file the
// console could have written), and whether the next places the console keeps replace it.
struct SettingsCase {
  enum class Kind { File, Missing, Directory, Unreadable };
  const char* name;
  Kind kind;
  std::string content;
  const char* said;  // nullptr: not a word
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture is already a GoogleTest class, so the parameter comes from the interface alone;
// TestWithParam would bring in a second Test base.
class SettingsFiles : public RememberedPads, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFiles, AreJudgedInOneLineAndReplacedByTheNextPlaces) {
  using Kind = SettingsCase::Kind;
  const SettingsCase& c = GetParam();
  if (c.kind == Kind::Unreadable && ::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  if (c.kind == Kind::Directory) {
    std::filesystem::create_directories(settings);
  } else if (c.kind != Kind::Missing) {
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the content is on disk before the permissions change or the console reads it.
    std::ofstream(settings, std::ios::binary) << c.content;
  }
  if (c.kind == Kind::Unreadable) std::filesystem::permissions(settings, std::filesystem::perms::none);
  Plug("Pad A");
  Plug("Pad B");
  ::testing::internal::CaptureStderr();
  ASSERT_NO_THROW(Run());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Names(), "Pad A | Pad B") << "the system's order";
  if (c.said == nullptr) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The line must name the file as well as the reason.
    EXPECT_NE(said.find(settings.string() + ": " + c.said), std::string::npos) << said;
  }

  if (c.kind == Kind::Directory || c.kind == Kind::Unreadable) return;
  // Swapping gives an order that differs from the system's, so the next run can have it only from
  // the file.
  pads->Swap();
  ::testing::internal::CaptureStderr();
  Run();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the console's own file";
  EXPECT_EQ(Names(), "Pad B | Pad A") << "the console's own places replace what was there";
}

constexpr const char* kNothingYet = "no joystick places remembered yet";
constexpr const char* kNotOurs = "not a settings file the console wrote";
constexpr const char* kUnreadable = "cannot be read";

// The rows with zero bytes pass an explicit length, 18 and 10, since a string built from the bare
// literal would end at the first zero. Sections such as [view] or [start] without places count as
// the console's own file with nothing remembered yet, while [window] does not.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFiles,
    ::testing::Values(
        SettingsCase{"Missing", SettingsCase::Kind::Missing, "", kNothingYet},
        SettingsCase{"Empty", SettingsCase::Kind::File, "", kNothingYet},
        SettingsCase{"BlankLines", SettingsCase::Kind::File, "\n  \n", kNothingYet},
        SettingsCase{"NoPlacesInPlace", SettingsCase::Kind::File, "[joysticks]\nplace1=\nplace2=\n", nullptr},
        SettingsCase{"Binary", SettingsCase::Kind::File, std::string("\x00\xff\xfe [[[ \x01\n===\n[joy", 18),
                     kNotOurs},
        SettingsCase{"Zip", SettingsCase::Kind::File, std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10),
                     kNotOurs},
        SettingsCase{"Text", SettingsCase::Kind::File, "just some words\n", kNotOurs},
        SettingsCase{"PlacesOfTheWrongType", SettingsCase::Kind::File, "[joysticks]\nplace1=a, b\nplace2=c\n",
                     kNotOurs},
        SettingsCase{"NoPlaces", SettingsCase::Kind::File, "[window]\nx=1\n", kNotOurs},
        SettingsCase{"OnlyTheZoom", SettingsCase::Kind::File, "[view]\nzoom=150\n", kNothingYet},
        SettingsCase{"TheStartWindowsChoicesOnly", SettingsCase::Kind::File,
                     "[start]\ntower=/dev/ttyUSB0\nvirtualTower=false\n", kNothingYet},
        SettingsCase{"ADirectory", SettingsCase::Kind::Directory, "", kUnreadable},
        SettingsCase{"Unreadable", SettingsCase::Kind::Unreadable, "[joysticks]\nplace1=\nplace2=\n",
                     kUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellacorde
