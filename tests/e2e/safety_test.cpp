// The console between the operator and the system: signals, menus, stray keys and towers that go away, on the
// real program under a virtual display, judged by the tower's bytes and the exit status.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/e2e/desktop.h"
#include "tests/support/temp_dir.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
using Messages = std::vector<MessageValue>;

// The console on a display of its own and a tower the test reads, with a log of what it said.
struct Console {
  enum class StartCheck { Off, On };
  explicit Console(const std::vector<std::string>& extra = {}, StartCheck check = StartCheck::Off) {
    // The test's tower gives no echo: later starts would ask whether to start anyway.
    std::vector<std::string> argv{VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0",
                                  "--refresh",        "0"};
    if (check == StartCheck::Off) argv.push_back("--no-start-check");
    argv.insert(argv.end(), extra.begin(), extra.end());
    process.emplace(
        argv,
        ChildOptions{.env = EnvironmentWith({{"DISPLAY", display.name()},
                                             {"SDL_DISKAUDIOFILE", (dir.path() / "sound.raw").string()}}),
                     .out = Redirect::File(log()),
                     .err = Redirect::SameAsStdout()});
    window = op.WaitForWindow("Vellacorde Control Centre");
    if (!window.empty()) op.Focus(window);
  }
  std::string log() const { return (dir.path() / "console.log").string(); }
  // F9, and the six all-stops of the start; the cue plays on for its three and a half seconds after them.
  void StartMatch() {
    op.Key("F9");
    ASSERT_EQ(tower.Take(6, 5s), Messages(6, 1));
    std::this_thread::sleep_for(4s);
  }

  testing::TempDir dir{"vellacorde-e2e"};
  VirtualDisplay display;
  Operator op{display};
  TowerWire tower;
  std::optional<ChildProcess> process;
  std::string window;
};

class SignalsStopTheRobots : public ::testing::TestWithParam<int> {};

TEST_P(SignalsStopTheRobots, LikeF4AndEndWithStatusZero) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.StartMatch();
  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1})) << "the held key drives Alliance One's high robot";
  c.process->Signal(GetParam());
  EXPECT_EQ(c.tower.Take(4, 5s), Messages(4, 1)) << "every robot stops before the console goes";
  EXPECT_EQ(c.process->WaitExit(10s), 0) << Contents(c.log());
  c.op.KeyUp("r");
}

INSTANTIATE_TEST_SUITE_P(Safety, SignalsStopTheRobots, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(Safety, AKeyReleasedWhileAMenuIsOpenIsNotLeftDriving) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.StartMatch();
  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1}));
  c.op.Key("alt+f");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1}))
      << "the menu took the keyboard: the key counts as released";
  c.op.KeyUp("r");
  c.op.Key("Escape");
  c.op.Key("Escape");
  c.tower.ExpectQuiet(1000ms);
}

// Where the File menu's title sits in the window.
constexpr int FileMenuX = 15;
constexpr int FileMenuY = 10;

TEST(Safety, AMenuClosedWithEscapeLeavesTheKeyboardWithTheDrivers) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.StartMatch();
  const auto openFile = std::vector<std::pair<const char*, std::function<void()>>>{
      {"Alt+F", [&] { c.op.Key("alt+f"); }},
      {"a click", [&] { c.op.Click(c.window, FileMenuX, FileMenuY); }},
  };
  for (const auto& [how, open] : openFile) {
    SCOPED_TRACE(how);
    open();
    c.op.Key("Escape");
    c.op.KeyDown("f");
    EXPECT_EQ(c.tower.Take(2, 3s), (Messages{91, 1})) << "F reverses Alliance One's high robot";
    c.op.KeyUp("f");
    EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1}));
  }
  c.op.Key("space");
  EXPECT_EQ(c.tower.Take(4, 3s), Messages(4, 1)) << "Space stops the match, it opens no menu";
  c.tower.ExpectQuiet(1000ms);
}

// The X server repeats a held key as release and press pairs, the way a driver's keyboard does.
void AutoRepeatOn(const Operator& op) {
  RunToEnd({"xset", "r", "on"}, op.env());
  ASSERT_NE(RunToEnd({"xset", "q"}, op.env()).find("auto repeat:  on"), std::string::npos);
}

TEST(Safety, AKeyLetGoInsideAMenuDrivesNoMoreWithAutoRepeatOn) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  AutoRepeatOn(c.op);
  c.StartMatch();
  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1}));
  std::this_thread::sleep_for(1500ms);  // well into the repeats
  c.op.Click(c.window, FileMenuX, FileMenuY);
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1})) << "the menu took the keyboard";
  std::this_thread::sleep_for(1000ms);  // the repeats go on while the menu is open
  c.op.KeyUp("r");
  c.op.Key("Escape");
  c.tower.ExpectQuiet(1500ms);
  c.op.Key("F8");
  EXPECT_EQ(c.tower.Take(4, 3s), Messages(4, 1));
  c.op.Key("F9");
  EXPECT_EQ(c.tower.Take(6, 5s), Messages(6, 1));
  c.tower.ExpectQuiet(5000ms);  // the cue, then the first ticks of the match: nobody is at the keys
}

// The X server sends this console a held key's auto-repeat as presses alone: a held key acts once, drives
// without a break until it comes up, and its release counts the moment it arrives.
TEST(Safety, AHeldKeyActsOnceAndDrivesUntilItsReleaseWithAutoRepeatOn) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  AutoRepeatOn(c.op);
  c.op.KeyDown("F9");
  ASSERT_EQ(c.tower.Take(6, 5s), Messages(6, 1));
  std::this_thread::sleep_for(1500ms);  // well into the repeats, while the start cue plays
  c.op.KeyUp("F9");
  c.tower.ExpectQuiet(4000ms);  // the repeats, read once the cue has played, start no match again

  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1}));
  // Not one stop between the repeats. The pair came at a tick: after 15.6 ticks of quiet the next keys land
  // late in a tick, where a release that waited would still be waiting at the next one.
  c.tower.ExpectQuiet(1560ms);
  // From R straight onto A, Alliance One's high robot's effector: the release comes first and counts at once,
  // so no pair carries R's drive with A's effector (76).
  c.op.SwitchKey("r", "a");
  Messages next = c.tower.Take(2, 3s);
  if (next == Messages{1, 1}) next = c.tower.Take(2, 3s);  // a tick came between the two
  EXPECT_EQ(next, (Messages{31, 1}));
  c.op.KeyUp("a");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1}));

  c.op.KeyDown("space");
  EXPECT_EQ(c.tower.Take(4, 3s), Messages(4, 1));
  c.tower.ExpectQuiet(1500ms);  // the repeats of Space stop nothing again
  c.op.KeyUp("space");
  EXPECT_EQ(Contents(c.log()).find("auto-repeat"), std::string::npos)
      << "the server granted what the console asked: nothing to say\n"
      << Contents(c.log());
}

TEST(Safety, SpaceStopsEveryRobotAndNeverStartsAMatch) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.op.Key("space");
  EXPECT_EQ(c.tower.Take(2, 3s), Messages(2, 1)) << "at start-up: one pair of all-stops, no dialog";
  c.tower.ExpectQuiet(500ms);

  // Start Game by mouse: the button keeps no keyboard, so Space is the emergency stop, not a restart.
  c.op.Click(c.window, 168 + 50, 40 + 12 + 20);
  ASSERT_EQ(c.tower.Take(6, 5s), Messages(6, 1));
  std::this_thread::sleep_for(4s);
  c.op.Key("space");
  EXPECT_EQ(c.tower.Take(4, 3s), Messages(4, 1));
  c.tower.ExpectQuiet(1500ms);
}

// Nothing the console plays holds the emergency stop back: Space during the sound check stops the robots on
// the bench at once, and Space a second into the start cue ends the start before the clock ever starts.
TEST(Safety, SpaceIsHeardThroughTheSoundCheckAndTheStartCue) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.op.Key("ctrl+k");  // the start cue first, three and a half seconds of it
  std::this_thread::sleep_for(500ms);
  c.op.Key("space");
  EXPECT_EQ(c.tower.Take(2, 1500ms), Messages(2, 1)) << "not behind the check's cues";

  c.op.Key("F9");
  ASSERT_EQ(c.tower.Take(6, 5s), Messages(6, 1));
  std::this_thread::sleep_for(1s);
  c.op.Key("space");
  EXPECT_EQ(c.tower.Take(4, 1500ms), Messages(4, 1)) << "not behind the start cue";
  c.op.KeyDown("r");
  c.tower.ExpectQuiet(4000ms);  // no clock started, so no driver's key goes on the air
  c.op.KeyUp("r");
}

// A question stands between the operator and nothing that stops the robots: with a match running and the
// tower silent, F9 asks whether to restart, and F8 then ends the match (and the question) at once.
TEST(Safety, F8EndsTheMatchThroughTheStartQuestion) {
  Console c({}, Console::StartCheck::On);
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.op.Key("F9");
  // The tower may already be judged silent, and the first start asked about too.
  if (!c.op.WaitForWindow("Start Game", 1500ms).empty()) c.op.Key("alt+y");
  ASSERT_EQ(c.tower.Take(6, 5s), Messages(6, 1));
  std::this_thread::sleep_for(4s);
  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1}));
  c.op.KeyUp("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1}));

  c.op.Key("F9");
  const std::string question = c.op.WaitForWindow("Start Game", 5s);
  ASSERT_FALSE(question.empty()) << "the silent tower is asked about: " << Contents(c.log());
  c.op.Key("F8");
  EXPECT_EQ(c.tower.Take(4, 3s), Messages(4, 1)) << "F8 stopped the match under the question";
  EXPECT_TRUE(c.op.WaitForWindow("Start Game", 500ms).empty()) << "the question answered No";
  c.op.KeyDown("r");
  c.tower.ExpectQuiet(1500ms);  // no restart, no match: R drives nothing
  c.op.KeyUp("r");
}

// Without a window manager nothing gives the keyboard back when a dialog goes: the console does, whichever
// way the dialog closed.
TEST(Safety, EveryDialogGivesTheKeyboardBackWithoutAWindowManager) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.op.Key("F3");
  ASSERT_FALSE(c.op.WaitForWindow("Override", 5s).empty());
  c.op.Focus(c.op.WaitForWindow("Override", 5s));
  c.op.Key("Escape");
  std::this_thread::sleep_for(500ms);
  c.op.Key("F9");
  EXPECT_EQ(c.tower.Take(6, 3s), Messages(6, 1)) << "F9 reached the console after the override dialog";
  c.op.Key("F8");
  ASSERT_EQ(c.tower.Take(4, 3s), Messages(4, 1));

  c.op.Click(c.window, 40, 40 + 20);  // the logo: the About box, which outside a match takes the keyboard
  const std::string about = c.op.WaitForWindow("About", 5s);
  ASSERT_FALSE(about.empty());
  c.op.Focus(about);
  c.op.Key("Return");
  std::this_thread::sleep_for(500ms);
  c.op.Key("F9");
  EXPECT_EQ(c.tower.Take(6, 3s), Messages(6, 1)) << "F9 reached the console after the About box";
}

// Where `clip` begins in `mix`, searched from `from` on: the offset with the most samples alike, if most are.
std::optional<std::size_t> FindClip(const std::vector<std::int16_t>& mix,
                                    const std::vector<std::int16_t>& clip, std::size_t from) {
  constexpr int Alike = 512;
  std::optional<std::size_t> best;
  std::size_t bestSame = clip.size() * 9 / 10;
  for (std::size_t at = from; at + clip.size() <= mix.size(); ++at) {
    std::size_t same = 0;
    for (std::size_t i = 0; i < clip.size(); ++i) same += std::abs(mix[at + i] - clip[i]) <= Alike;
    if (same > bestSame) {
      bestSame = same;
      best = at;
    }
  }
  return best;
}

TEST(Safety, TheRobotsStopBeforeTheHornSounds) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  const std::string sound = (c.dir.path() / "sound.raw").string();
  c.StartMatch();
  const std::size_t beforeStop = SamplesIn(sound);
  c.op.Key("F8");
  ASSERT_EQ(c.tower.Take(4, 3s), Messages(4, 1));
  const std::size_t atStops = SamplesIn(sound);
  std::this_thread::sleep_for(2s);

  // The horn is found in the mix after F8. When the stops are on the wire, the mix has not reached it yet
  // (about 90 ms short here); stops that waited for the horn come most of its 650 ms into it (about 460 ms
  // here, the disk driver writing a little behind the mixer). A quarter of a second tells the two apart with
  // room for a slow machine either way.
  const auto horn = ReadClip(VELLACORDE_STOP_CUE);
  const auto mix = ReadSamples(sound);
  const auto at = FindClip(mix, horn, beforeStop > 11025 ? beforeStop - 11025 : 0);
  ASSERT_TRUE(at) << "no stop horn in the mix";
  constexpr std::size_t QuarterSecond = 11025 / 4;
  EXPECT_LT(atStops, *at + QuarterSecond) << "the stops went out " << (atStops - *at) * 1000 / 11025
                                          << " ms into a horn of " << horn.size() * 1000 / 11025 << " ms";
}

TEST(Safety, TheAboutBoxMidMatchLeavesTheKeysWithTheDrivers) {
  Console c;
  ASSERT_FALSE(c.window.empty()) << Contents(c.log());
  c.StartMatch();
  c.op.Click(c.window, 40, 40 + 20);  // the logo
  ASSERT_FALSE(c.op.WaitForWindow("About", 5s).empty());
  c.op.KeyDown("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{46, 1}));
  c.op.KeyUp("r");
  EXPECT_EQ(c.tower.Take(2, 3s), (Messages{1, 1}));
}

TEST(Safety, F4WithTheTowerGoneMidMatchIsNoSuccess) {
  auto c = std::make_unique<Console>();
  ASSERT_FALSE(c->window.empty()) << Contents(c->log());
  c->StartMatch();
  c->tower.HangUp();
  c->op.Key("F4");
  EXPECT_EQ(c->process->WaitExit(10s), 1);
  EXPECT_NE(Contents(c->log()).find("the robots may still be driving"), std::string::npos)
      << Contents(c->log());
}

TEST(Safety, ARegularFileOrNoDisplayIsAClearErrorAtStartUp) {
  testing::TempDir dir{"vellacorde-e2e"};
  const auto notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "keep me";
  const auto log = (dir.path() / "console.log").string();
  {
    ChildProcess console({VELLACORDE_CONSOLE, "--tower", notes.string()},
                         {.env = EnvironmentWith({{"QT_QPA_PLATFORM", "offscreen"}}),
                          .out = Redirect::File(log),
                          .err = Redirect::SameAsStdout()});
    EXPECT_EQ(console.WaitExit(10s), 1);
  }
  EXPECT_NE(Contents(log).find(notes.string() + " is a regular file, not a tower"), std::string::npos)
      << Contents(log);
  EXPECT_EQ(Contents(notes.string()), "keep me");

  TowerWire tower;
  for (const char* display : {"", ":987"}) {
    SCOPED_TRACE(display);
    ChildProcess console(
        {VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0", "--refresh", "0"},
        {.env = EnvironmentWith({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}),
         .out = Redirect::File(log),
         .err = Redirect::SameAsStdout()});
    EXPECT_EQ(console.WaitExit(10s), 1) << Contents(log);
    EXPECT_NE(Contents(log).find("display"), std::string::npos) << Contents(log);
    EXPECT_EQ(Contents(log).find("Reinstalling"), std::string::npos) << Contents(log);
  }
  tower.ExpectQuiet(200ms);
}

}  // namespace
}  // namespace vellacorde::e2e
