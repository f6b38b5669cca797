// One whole session at the real console, driven only as an operator drives it: keys and clicks into its
// windows on a virtual display. What is checked is only what leaves the program: the bytes on the tower, the
// sound it mixes and its windows.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Messages = std::vector<MessageValue>;

constexpr MessageValue AllStop = 1;
constexpr int SampleRate = 11025;  // the console mixes at the clips' own rate, 16-bit mono
constexpr int Silence = 512;       // below this a 16-bit sample is no sound

Messages AllStops(std::size_t count) {
  return Messages(count, AllStop);
}

// A match start sends four all-stops, then one more and again until the pair is complete: five or six
// packets, depending on whether an odd number went out before.
std::size_t StartBurst(std::size_t packetsSoFar) {
  return (packetsSoFar + 4) % 2 == 0 ? 6 : 5;
}

TEST(Session, OperatorRunsTwoMatchesAndTheOverrideBetween) {
  VirtualDisplay display;
  Operator op(display);
  TowerWire tower;
  const std::string dir = KeptFolder("session");
  const std::string sound = dir + "/sound.raw";
  const std::string log = dir + "/console.log";
  // The test's tower gives no echo: the second start would ask whether to start anyway.
  ChildProcess console({VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0", "--refresh", "0",
                        "--no-start-check"},
                       {.env = EnvironmentWith({{"DISPLAY", display.name()}, {"SDL_DISKAUDIOFILE", sound}}),
                        .out = Redirect::File(log),
                        .err = Redirect::SameAsStdout()});

  const std::string main = op.WaitForWindow("Vellacorde Control Centre");
  ASSERT_FALSE(main.empty()) << "no main window; console said:\n" << Contents(log);

  // Start-up puts nothing on the air.
  tower.ExpectQuiet(1000ms);

  // Begin (F9): the robots get their stops, then the start cue plays before the clock starts.
  op.Focus(main);
  const std::size_t soundBeforeStart = SamplesIn(sound);
  op.Key("F9");
  EXPECT_EQ(tower.Take(6, 5s), AllStops(6));
  const auto clip = ReadClip(VELLACORDE_START_CUE);
  const auto wanted = soundBeforeStart + clip.size() + SampleRate;
  for (const auto deadline = Clock::now() + 15s; SamplesIn(sound) < wanted && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  {
    const auto before = ReadSamples(sound);
    std::size_t loud = 0;
    for (std::size_t i = 0; i < soundBeforeStart && i < before.size(); ++i)
      loud += std::abs(before[i]) > Silence;
    EXPECT_EQ(loud, 0u) << "sound before the first match started";

    // The cue is found in the mix from its first audible sample on, and it played whole: about 3.5 s.
    const auto after = ReadSamples(sound, soundBeforeStart);
    std::size_t onset = 0;
    while (onset < after.size() && std::abs(after[onset]) <= Silence) ++onset;
    std::size_t clipOnset = 0;
    while (clipOnset < clip.size() && std::abs(clip[clipOnset]) <= Silence) ++clipOnset;
    EXPECT_LT(onset, static_cast<std::size_t>(SampleRate)) << "no sound within a second of Begin";
    ASSERT_GE(onset, clipOnset);
    const std::size_t start = onset - clipOnset;
    std::size_t same = 0;
    for (std::size_t i = 0; i < clip.size() && start + i < after.size(); ++i) {
      same += std::abs(after[start + i] - clip[i]) <= Silence;
    }
    EXPECT_GE(same, clip.size() * 95 / 100)
        << "of the start cue's " << clip.size() << " samples (" << clip.size() * 1000 / SampleRate
        << " ms) only " << same << " are in the mix";
  }

  // Key One drives forward while R is held: Alliance One's command 45 goes out with Alliance Two's 0, and the
  // release brings both back to 0.
  op.KeyDown("r");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{46, 1}));
  op.KeyUp("r");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1}));
  tower.ExpectQuiet(500ms);

  // Key Two's pad 8 drives only with Num Lock on; the virtual keyboard starts with it off. The key is named
  // by what it sends without Num Lock (KP_Up), as it is printed on the key: asked for KP_8, xdotool would tap
  // Num Lock itself around the press and the release would arrive as KP_Up.
  op.Key("Num_Lock");
  op.KeyDown("KP_Up");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 46}));
  op.KeyUp("KP_Up");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1}));
  tower.ExpectQuiet(500ms);

  // Messages (F3) mid-match stops the match first, then opens the override dialog.
  op.Key("F3");
  EXPECT_EQ(tower.Take(4, 5s), AllStops(4));
  const std::string dialog = op.WaitForWindow("Override", 5s);
  ASSERT_FALSE(dialog.empty()) << "no Override window";

  // 300 is command 44, message byte 45. Typing sends nothing; "Send" (200,56; 65 x 25) sends one packet.
  op.Focus(dialog);
  op.Key("ctrl+a");
  op.Type("300");
  tower.ExpectQuiet(300ms);
  op.Click(dialog, 200 + 32, 56 + 12);
  EXPECT_EQ(tower.Take(1, 3s), (Messages{45}));
  // "Shut Off" (272,56): all-stops to a pair boundary. The single send left the pair open, so the first
  // closes it and a whole pair follows, which the robots can frame.
  op.Click(dialog, 272 + 32, 56 + 12);
  EXPECT_EQ(tower.Take(3, 3s), AllStops(3));
  tower.ExpectQuiet(500ms);

  // A second match, left to run out: its start burst, then nothing goes out until its two minutes are up,
  // when the stop cue plays and four all-stops follow.
  const std::size_t burst = StartBurst(tower.total());
  op.Focus(main);
  op.Key("F9");
  EXPECT_EQ(tower.Take(burst, 5s), AllStops(burst));
  const auto started = Clock::now();
  EXPECT_EQ(tower.Take(4, 150s), AllStops(4));
  const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // 3.5 s of start cue, 120 s of match, 0.65 s of stop cue.
  EXPECT_GT(seconds, 122.0);
  EXPECT_LT(seconds, 132.0);
  std::cout << "second match ended " << seconds << " s after its start burst\n";

  // Exit (F4) with no match running: the console ends cleanly and says nothing to the robots.
  op.Focus(main);
  op.Key("F4");
  EXPECT_EQ(console.WaitExit(10s), std::optional<int>(0)) << Contents(log);
  tower.ExpectQuiet(500ms);

  if (!::testing::Test::HasFailure()) {
    std::filesystem::remove_all(dir);
  } else {
    std::cout << "kept " << dir << "; console said:\n" << Contents(log);
  }
}

}  // namespace
}  // namespace vellacorde::e2e
