#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct ClipRow {
  const char* file;
  std::uint32_t data_bytes;
  bool looped;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ClipRow& row, std::ostream* os) {
  *os << row.file;
}

// The sound bank's table, in its order.
constexpr std::array<ClipRow, 11> kClips{{
    {"start_cue.wav", 38398, false},
    {"stop_cue.wav", 7168, false},
    {"after_match.wav", 253792, false},
    {"match_track_3.wav", 309536, true},
    {"match_track_4.wav", 338272, true},
    {"match_track_5.wav", 296192, true},
    {"match_track_6.wav", 301760, true},
    {"match_track_7.wav", 189920, true},
    {"match_track_8.wav", 295680, true},
    {"warning_cue.wav", 9922, false},
    {"break_end.wav", 22050, false},
}};

constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

fs::path IconPath(int size) {
  const std::string side = std::to_string(size);
  return fs::path("icons") / (side + "x" + side) / "vellacorde.png";
}

constexpr std::size_t kHeader = 44;
constexpr int kRate = 11025;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

std::string Tag(const Bytes& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}

fs::path ClipPath(const ClipRow& row) {
  return fs::path(ASSETS_DIR) / "clips" / row.file;
}

// The samples of a clip whose header has been checked.
std::vector<int> Samples(const ClipRow& row) {
  const Bytes file = ReadAll(ClipPath(row));
  return std::vector<int>(file.begin() + kHeader, file.begin() + kHeader + row.data_bytes);
}

double Rms(const std::vector<int>& s, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += (s[i] - 128.0) * (s[i] - 128.0);
  return std::sqrt(sum / static_cast<double>(to - from));
}

class ClipTest : public testing::TestWithParam<ClipRow> {};

TEST_P(ClipTest, HeaderMatchesTheTable) {
  const ClipRow& row = GetParam();
  const Bytes f = ReadAll(ClipPath(row));
  ASSERT_EQ(f.size(), kHeader + row.data_bytes);  // all data sizes are even: no pad byte
  EXPECT_EQ(Tag(f, 0), "RIFF");
  EXPECT_EQ(Le(f, 4, 4), f.size() - 8);
  EXPECT_EQ(Tag(f, 8), "WAVE");
  EXPECT_EQ(Tag(f, 12), "fmt ");
  EXPECT_EQ(Le(f, 16, 4), 16u);
  EXPECT_EQ(Le(f, 20, 2), 1u) << "PCM";
  EXPECT_EQ(Le(f, 22, 2), 1u) << "channels";
  EXPECT_EQ(Le(f, 24, 4), 11025u) << "sample rate";
  EXPECT_EQ(Le(f, 28, 4), 11025u) << "byte rate";
  EXPECT_EQ(Le(f, 32, 2), 1u) << "block align";
  EXPECT_EQ(Le(f, 34, 2), 8u) << "bits per sample";
  EXPECT_EQ(Tag(f, 36), "data");
  EXPECT_EQ(Le(f, 40, 4), row.data_bytes);
}

// Audible, and short of the rails: a clip that is silent or clipped is a broken generator.
TEST_P(ClipTest, LevelIsModerate) {
  const std::vector<int> s = Samples(GetParam());
  const auto [low, high] = std::minmax_element(s.begin(), s.end());
  EXPECT_GE(*low, 16);
  EXPECT_LE(*high, 240);
  EXPECT_GT(Rms(s, 0, s.size()), 6.0);
}

// A looped track restarts at its first sample after its last. That step must be one the track takes anyway:
// no larger than nearly all of its own sample-to-sample steps, and no larger than the steps right beside the
// join, where the same notes are sounding (a jump out of a quiet passage is a click even where the track has
// loud steps elsewhere). Two levels of slack cover the 8-bit rounding. Cutting one of these tracks at a
// random point fails the second bound about two times in three.
class LoopedTrackTest : public testing::TestWithParam<ClipRow> {};

TEST_P(LoopedTrackTest, JoinDoesNotClick) {
  const std::vector<int> s = Samples(GetParam());
  std::vector<int> steps;
  for (std::size_t i = 1; i < s.size(); ++i) steps.push_back(std::abs(s[i] - s[i - 1]));
  const int join = std::abs(s.front() - s.back());
  int local = 0;
  for (std::size_t i = 0; i < 3; ++i) local = std::max({local, steps[i], steps[steps.size() - 1 - i]});
  std::sort(steps.begin(), steps.end());
  const int typical = steps[steps.size() * 99 / 100];
  EXPECT_LE(join, typical + 2);
  EXPECT_LE(join, local + 2);
  // The level around the join continues too: the music does not stop dead or burst in at the loop point.
  const std::size_t window = kRate / 10;
  const double tail = Rms(s, s.size() - window, s.size());
  const double head = Rms(s, 0, window);
  EXPECT_GT(tail, 2.0);
  EXPECT_GT(head, 2.0);
}

std::string RowName(const testing::TestParamInfo<ClipRow>& info) {
  std::string name = info.param.file;
  name.resize(name.find('.'));
  return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipTest, testing::ValuesIn(kClips), RowName);
std::vector<ClipRow> LoopedClips() {
  std::vector<ClipRow> looped;
  std::copy_if(kClips.begin(), kClips.end(), std::back_inserter(looped),
               [](const ClipRow& r) { return r.looped; });
  return looped;
}
INSTANTIATE_TEST_SUITE_P(Clips, LoopedTrackTest, testing::ValuesIn(LoopedClips()), RowName);

// Sounding stretches, found in 10 ms windows, as (first window, window count).
std::vector<std::pair<std::size_t, std::size_t>> Bursts(const std::vector<int>& s) {
  constexpr std::size_t kWindow = kRate / 100;
  std::vector<std::pair<std::size_t, std::size_t>> bursts;
  bool on = false;
  for (std::size_t w = 0; (w + 1) * kWindow <= s.size(); ++w) {
    const bool loud = Rms(s, w * kWindow, (w + 1) * kWindow) > 4.0;
    if (loud && !on) bursts.push_back({w, 0});
    if (loud) ++bursts.back().second;
    on = loud;
  }
  return bursts;
}

TEST(StartCue, CountsThreeThenGoesOnALongerHigherTone) {
  const std::vector<int> s = Samples(kClips[0]);
  const auto bursts = Bursts(s);
  ASSERT_EQ(bursts.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(bursts[i].second * 2, bursts[3].second);
  // Higher: more zero crossings per sounding sample.
  auto crossings = [&](std::pair<std::size_t, std::size_t> b) {
    const std::size_t from = b.first * (kRate / 100);
    const std::size_t to = from + b.second * (kRate / 100);
    int n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 128) != (s[i] < 128);
    return static_cast<double>(n) / static_cast<double>(to - from);
  };
  EXPECT_GT(crossings(bursts[3]), 1.5 * crossings(bursts[0]));
  // "Go" lasts until the cue is nearly over: the clock starts when it ends.
  EXPECT_GT((bursts[3].first + bursts[3].second) * (kRate / 100), s.size() - kRate / 5);
}

TEST(AfterMatchTrack, FadesOutToSilence) {
  const std::vector<int> s = Samples(kClips[2]);
  EXPECT_EQ(s.back(), 128);
  const double body = Rms(s, s.size() / 4, s.size() / 2);
  EXPECT_LT(Rms(s, s.size() - kRate / 2, s.size()), body / 4);
}

TEST(MatchTracks, AreDistinct) {
  std::vector<std::vector<int>> openings;
  for (std::size_t i = 3; i < kClips.size(); ++i) {
    std::vector<int> s = Samples(kClips[i]);
    s.resize(4 * kRate);
    openings.push_back(std::move(s));
  }
  for (std::size_t a = 0; a < openings.size(); ++a) {
    for (std::size_t b = a + 1; b < openings.size(); ++b)
      EXPECT_NE(openings[a], openings[b]) << a + 3 << " " << b + 3;
  }
}

TEST(Logo, IsA200By113RgbPng) {
  const Bytes f = ReadAll(fs::path(ASSETS_DIR) / "logo.png");
  ASSERT_GE(f.size(), 33u);
  const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), f.begin()));
  EXPECT_EQ(Be32(f, 8), 13u);
  EXPECT_EQ(Tag(f, 12), "IHDR");
  EXPECT_EQ(Be32(f, 16), 200u);
  EXPECT_EQ(Be32(f, 20), 113u);
  EXPECT_EQ(f[24], 8) << "bit depth";
  EXPECT_EQ(f[25], 2) << "colour type: RGB, no alpha";
  EXPECT_EQ(f[28], 0) << "not interlaced";
  EXPECT_EQ(Tag(f, f.size() - 8), "IEND");
}

// The desktop's icons: square RGB PNGs of the theme's sizes, filed by size as the hicolor theme wants them.
TEST(Icons, AreSquarePngsOfEachSize) {
  for (const int size : kIconSizes) {
    const Bytes f = ReadAll(fs::path(ASSETS_DIR) / IconPath(size));
    ASSERT_GE(f.size(), 33u) << size;
    EXPECT_EQ(Tag(f, 12), "IHDR");
    EXPECT_EQ(Be32(f, 16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(Be32(f, 20), static_cast<std::uint32_t>(size));
    EXPECT_EQ(f[25], 2) << "colour type: RGB";
  }
}

// The committed assets are exactly what the generator makes now: a change to the generator without
// regenerating, or a generator that depends on anything but its code, shows here.
TEST(Generator, ReproducesTheCommittedAssets) {
  std::string dir = (fs::temp_directory_path() / "vellacorde-assets-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string command = std::string("'") + ASSETGEN + "' '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<fs::path> files{"logo.png"};
  for (const int size : kIconSizes) files.push_back(IconPath(size));
  for (const ClipRow& row : kClips) files.push_back(fs::path("clips") / row.file);
  for (const fs::path& file : files) {
    const Bytes made = ReadAll(fs::path(dir) / file);
    EXPECT_FALSE(made.empty()) << file;
    EXPECT_TRUE(made == ReadAll(fs::path(ASSETS_DIR) / file))
        << file << " differs from the generator's output";
  }
  fs::remove_all(dir);
}

}  // namespace
