#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "console/sound/mixer_sound_bank.h"
#include "tests/sound/wave_image.h"

namespace vellacorde {
namespace {

using namespace std::chrono_literals;
using test::Samples;
using test::SquareWave;
using Clock = std::chrono::steady_clock;

constexpr int kStartCue = static_cast<int>(Clip::StartCue);
constexpr int kShortCue = static_cast<int>(Clip::StopCue);
constexpr int kLongCue = static_cast<int>(Clip::AfterMatchTrack);
constexpr int kTrack = static_cast<int>(Clip::FirstMatchTrack);

constexpr double kShortCueSeconds = 0.1;
constexpr double kLongCueSeconds = 1.0;
constexpr double kTrackSeconds = 0.4;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Plays a one-shot clip and waits, here in the test, until its copy has ended: the bank itself never waits.
void PlayToItsEnd(MixerSoundBank& bank, int clip) {
  const auto length = bank.Play(clip);
  std::this_thread::sleep_for(length);
  const auto deadline = Clock::now() + 2s;
  while (bank.PlayingCopies(clip) > 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a clip image's data chunk; empty if there is none.
std::vector<std::uint8_t> WaveData(const std::vector<std::uint8_t>& image) {
  std::size_t at = 12;
  while (at + 8 <= image.size()) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | image[at + 4 + static_cast<std::size_t>(i)];
    if (std::memcmp(image.data() + at, "data", 4) == 0) {
      const std::size_t end = std::min(image.size(), at + 8 + size);
      return {image.begin() + static_cast<std::ptrdiff_t>(at + 8),
              image.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    at += 8 + size + size % 2;
  }
  return {};
}

// The start cue the console ships, when it has been generated; a stand-in of the same length otherwise.
std::vector<std::uint8_t> StartCueImage() {
  const std::filesystem::path shipped = std::filesystem::path(VELLACORDE_CLIPS_DIR) / "start_cue.wav";
  if (std::filesystem::exists(shipped)) return ReadFile(shipped);
  return SquareWave(38398);
}

// What the disk driver wrote, as 16-bit mono samples at the device rate.
struct Output {
  std::vector<std::int16_t> samples;
  int rate = 0;

  std::size_t Sounding() const {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](auto s) { return s != 0; }));
  }
  // From the first sounding sample to the last, in seconds.
  double SoundSpan() const {
    const auto first = std::find_if(samples.begin(), samples.end(), [](auto s) { return s != 0; });
    if (first == samples.end()) return 0;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](auto s) { return s != 0; });
    return static_cast<double>(std::distance(first, last.base())) / rate;
  }
  // Silence after the last sounding sample, in seconds.
  double SilentTail() const {
    const auto last = std::find_if(samples.rbegin(), samples.rend(), [](auto s) { return s != 0; });
    return static_cast<double>(std::distance(samples.rbegin(), last)) / rate;
  }
};

class DiskBank : public ::testing::Test {
 protected:
  DiskBank() {
    // The driver takes the file's name from the environment when a bank opens the device, so each test can
    // have a file of its own and run beside the others.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::create_directories(SOUND_OUTPUT_DIR);
    output_ = std::filesystem::path(SOUND_OUTPUT_DIR) /
              (std::string(test->test_suite_name()) + "." + test->name() + ".raw");
    // What an earlier run left must not pass for this run's sound.
    std::filesystem::remove(output_);
    ::setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);

    images_[kStartCue] = StartCueImage();
    images_[kShortCue] = SquareWave(Samples(kShortCueSeconds));
    images_[kLongCue] = SquareWave(Samples(kLongCueSeconds));
    for (int clip = kTrack; clip < ClipCount; ++clip)
      images_[static_cast<std::size_t>(clip)] = SquareWave(Samples(kTrackSeconds));
  }

  MixerSoundBank& Open() {
    bank_ = std::make_unique<MixerSoundBank>(images_);
    if (bank_->deviceReady()) {
      Uint16 format = 0;
      Mix_QuerySpec(&rate_, &format, &channels_);
      format_ = format;
    }
    return *bank_;
  }

  // Closes the bank, which flushes the driver's file, and reads back what was played.
  Output Close() {
    bank_.reset();
    EXPECT_EQ(format_, AUDIO_S16SYS);
    EXPECT_EQ(channels_, 1);
    const auto bytes = ReadFile(output_);
    Output out;
    out.rate = rate_;
    out.samples.resize(bytes.size() / 2);
    std::memcpy(out.samples.data(), bytes.data(), out.samples.size() * 2);
    return out;
  }

  std::filesystem::path output_;
  std::vector<std::vector<std::uint8_t>> images_{ClipCount};
  std::unique_ptr<MixerSoundBank> bank_;
  int rate_ = 0;
  int channels_ = 0;
  Uint16 format_ = 0;
};

TEST_F(DiskBank, StartCueIsHeardWholeAndPlayTellsItsLengthAtOnce) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  const auto cue = WaveData(images_[kStartCue]);
  const auto first = std::find_if(cue.begin(), cue.end(), [](auto s) { return s != 0x80; });
  const auto last = std::find_if(cue.rbegin(), cue.rend(), [](auto s) { return s != 0x80; });
  // The shipped cue opens and closes with a little silence; what is heard is the part between.
  const double cueSpan = static_cast<double>(std::distance(first, last.base())) / test::kClipRate;
  const double cueLength = static_cast<double>(cue.size()) / test::kClipRate;

  const auto start = Clock::now();
  const auto length = bank.Play(kStartCue);
  // The console goes on at once; what follows the cue is timed by its length.
  EXPECT_LT(Seconds(Clock::now() - start), cueLength / 2);
  EXPECT_NEAR(std::chrono::duration<double>(length).count(), cueLength, 0.01);
  EXPECT_EQ(bank.PlayingCopies(kStartCue), 1);
  std::this_thread::sleep_for(length);
  // The disk driver writes in real time, one buffer per buffer length: by the end of its length the cue's
  // copy is over, give or take a buffer or two still in flight.
  const auto deadline = Clock::now() + 500ms;
  while (bank.PlayingCopies(kStartCue) > 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(bank.PlayingCopies(kStartCue), 0);

  const Output out = Close();
  EXPECT_NEAR(out.SoundSpan(), cueSpan, 0.01);
  EXPECT_GT(out.SoundSpan(), 3.0);
  EXPECT_LT(out.SoundSpan(), 3.6);
}

// The program opens its bank after its window is up; a match started before then must still hear its cue.
// Muted, a cue still plays for its whole length (the match keeps its timing) and nothing is heard; unmuted
// again, the next cue is heard.
TEST_F(DiskBank, AMutedCueTakesItsTimeInSilence) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  bank.SetMuted(true);
  EXPECT_NEAR(std::chrono::duration<double>(bank.Play(kShortCue)).count(), kShortCueSeconds, 0.01)
      << "a muted cue lasts as long as a heard one";
  std::this_thread::sleep_for(std::chrono::duration<double>(kShortCueSeconds) + 200ms);
  bank.SetMuted(false);
  PlayToItsEnd(bank, kShortCue);
  const Output out = Close();
  EXPECT_NEAR(out.SoundSpan(), kShortCueSeconds, 0.01) << "only the unmuted cue is heard";
}

TEST_F(DiskBank, BankOpenedLateLoadsOnceAndPlaysTheCueAskedBeforeItOpened) {
  int loads = 0;
  bank_ = std::make_unique<MixerSoundBank>([&] {
    ++loads;
    return images_;
  });
  bank_->Stop(kTrack);
  EXPECT_FALSE(bank_->opened()) << "nothing can play on a closed device; stopping opens nothing";
  EXPECT_EQ(loads, 0);

  PlayToItsEnd(*bank_, kShortCue);
  ASSERT_TRUE(bank_->deviceReady());
  Mix_QuerySpec(&rate_, &format_, &channels_);
  bank_->Open();
  EXPECT_EQ(loads, 1);

  const Output out = Close();
  EXPECT_NEAR(out.SoundSpan(), kShortCueSeconds, 0.01);
}

TEST_F(DiskBank, LoopedTrackPlaysOnUntilStoppedAndRestartsRatherThanDoubling) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  EXPECT_EQ(bank.Play(kTrack), 0ms) << "a looped track has no end to time";
  std::this_thread::sleep_for(3 * std::chrono::duration<double>(kTrackSeconds));
  EXPECT_EQ(bank.PlayingCopies(kTrack), 1);
  bank.Play(kTrack);
  EXPECT_EQ(bank.PlayingCopies(kTrack), 1);
  std::this_thread::sleep_for(2 * std::chrono::duration<double>(kTrackSeconds));
  EXPECT_EQ(bank.PlayingCopies(kTrack), 1);
  bank.Stop(kTrack);
  EXPECT_EQ(bank.PlayingCopies(kTrack), 0);
  std::this_thread::sleep_for(300ms);

  const Output out = Close();
  // About five lengths of the track were heard, not one.
  EXPECT_GT(static_cast<double>(out.Sounding()) / out.rate, 4 * kTrackSeconds);
  EXPECT_GT(out.SilentTail(), 0.2);
}

TEST_F(DiskBank, StopSilencesEveryCopyOfItsClipAndNoOther) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  for (int i = 0; i < 3; ++i) bank.Play(kLongCue);
  bank.Play(kTrack);
  EXPECT_EQ(bank.PlayingCopies(kLongCue), 3);
  bank.Stop(kLongCue);
  EXPECT_EQ(bank.PlayingCopies(kLongCue), 0);
  EXPECT_EQ(bank.PlayingCopies(kTrack), 1);

  // More copies than the mixer has channels at first: each still gets one, and Stop still reaches all of
  // them.
  const int channels = Mix_AllocateChannels(-1);
  for (int i = 0; i < channels + 4; ++i) bank.Play(kLongCue);
  EXPECT_EQ(bank.PlayingCopies(kLongCue), channels + 4);
  bank.Stop(kLongCue);
  bank.Stop(kTrack);
  EXPECT_EQ(bank.PlayingCopies(kLongCue), 0);
  EXPECT_EQ(bank.PlayingCopies(kTrack), 0);
  std::this_thread::sleep_for(300ms);

  EXPECT_GT(Close().SilentTail(), 0.2);
}

TEST_F(DiskBank, FinishedCopyIsReused) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  const int channels = Mix_AllocateChannels(-1);
  const int plays = channels + 2;
  for (int i = 0; i < plays; ++i) {
    PlayToItsEnd(bank, kShortCue);
    EXPECT_EQ(bank.PlayingCopies(kShortCue), 0);
  }
  EXPECT_EQ(Mix_AllocateChannels(-1), channels);
  // Every copy heard to its end, none overlapping the next.
  EXPECT_EQ(Close().Sounding(), static_cast<std::size_t>(plays) * Samples(kShortCueSeconds));
}

TEST_F(DiskBank, AStalledDeviceHoldsNoPlay) {
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  // A paused channel counts as playing for ever, as one on a stalled device would.
  bank.Play(kTrack);
  Mix_Pause(-1);
  const auto start = Clock::now();
  const auto length = bank.Play(kLongCue);
  EXPECT_LT(Seconds(Clock::now() - start), kLongCueSeconds / 2);
  EXPECT_NEAR(std::chrono::duration<double>(length).count(), kLongCueSeconds, 0.01)
      << "its length, not how long the device will take";
  Mix_Resume(-1);
  bank.Stop(kLongCue);
  bank.Stop(kTrack);
}

TEST_F(DiskBank, ClipThatIsNotAWaveStaysSilentBesideTheOthers) {
  const auto good = SquareWave(Samples(kShortCueSeconds));
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'},
      std::vector<std::uint8_t>(good.begin(), good.begin() + 12),  // RIFF WAVE and nothing after
      std::vector<std::uint8_t>(good.begin(), good.begin() + 30),  // cut inside the format chunk
      std::vector<std::uint8_t>(4096, 0xFF),
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    images_[kLongCue] = bad[i];
    auto& bank = Open();
    ASSERT_TRUE(bank.deviceReady());
    EXPECT_EQ(bank.Play(kLongCue), 0ms) << "nothing plays, so nothing follows later";
    EXPECT_EQ(bank.PlayingCopies(kLongCue), 0);
    bank.Stop(kLongCue);
    bank.Play(kTrack);
    EXPECT_EQ(bank.PlayingCopies(kTrack), 1);
    bank_.reset();
  }
}

TEST_F(DiskBank, ClipsOutsideTheBankAreSilent) {
  images_.resize(2);
  auto& bank = Open();
  ASSERT_TRUE(bank.deviceReady());
  for (int clip : {-1, kLongCue, kTrack, ClipCount}) {
    EXPECT_EQ(bank.Play(clip), 0ms);
    bank.Stop(clip);
    EXPECT_EQ(bank.PlayingCopies(clip), 0);
  }
  bank.Play(kShortCue);
  EXPECT_EQ(bank.PlayingCopies(kShortCue), 1);
}

TEST_F(DiskBank, ClosesOnlyWhatItOpened) {
  Open();
  // The joystick layer brings up its own subsystems in the same process, after the bank: SDL must not have
  // been told to take over the termination signals.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  struct sigaction interrupt {};
  sigaction(SIGINT, nullptr, &interrupt);
  EXPECT_EQ(interrupt.sa_handler, SIG_DFL);

  bank_.reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
  EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace vellacorde
