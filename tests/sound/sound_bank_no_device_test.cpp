#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>

#include "console/sound/mixer_sound_bank.h"
#include "tests/sound/wave_image.h"

namespace vellacorde {
namespace {

using Clock = std::chrono::steady_clock;

// Run with an audio driver that does not exist, and with one whose device cannot be opened.
TEST(NoDeviceBank, IsSilentAndEveryClipLastsNoTime) {
  std::vector<std::vector<std::uint8_t>> images(ClipCount, test::SquareWave(38398));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      MixerSoundBank bank(images);
      EXPECT_FALSE(bank.deviceReady());
      const auto start = Clock::now();
      for (int clip = 0; clip < ClipCount; ++clip) {
        EXPECT_EQ(bank.Play(clip), std::chrono::milliseconds(0)) << "what follows a cue follows at once";
        EXPECT_EQ(bank.PlayingCopies(clip), 0);
        bank.Stop(clip);
      }
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    }
    // Whatever came up on the way to the failure went down again, so the next bank starts from scratch.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
}

}  // namespace
}  // namespace vellacorde
