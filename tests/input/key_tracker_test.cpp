#include "input/key_tracker.h"

#include <gtest/gtest.h>

namespace vellacorde {
namespace {

using namespace std::chrono_literals;

constexpr int R = 0x52;
constexpr int Pad8 = 0x68;
constexpr int Up = 0x26;
constexpr std::uint32_t RScan = 27;
constexpr std::uint32_t Pad8Scan = 80;

// A tracker on a clock of the test's own.
struct Keys {
  KeyStroke Stroke(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) const {
    return KeyStroke{.virtualKey = key, .scanCode = scan, .autoRepeat = repeat, .stamp = stamp};
  }
  void Press(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) {
    tracker.Press(Stroke(key, scan, stamp, repeat));
  }
  void Release(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) {
    tracker.Release(Stroke(key, scan, stamp, repeat), now);
  }
  void Wait(std::chrono::milliseconds by) {
    now += by;
    tracker.Settle(now);
  }
  bool Down(int key) const { return tracker.Down().test(static_cast<std::size_t>(key)); }

  KeyTracker tracker;
  KeyTracker::Clock::time_point now{std::chrono::hours(1)};
};

TEST(KeyTracker, AReleaseCountsOnceItsGraceIsOverAndNotBefore) {
  Keys k;
  k.Press(R, RScan, 1000);
  k.Release(R, RScan, 5000);
  k.Wait(KeyTracker::ReleaseGrace - 1ms);
  EXPECT_TRUE(k.Down(R)) << "it may still be half of an auto-repeat";
  EXPECT_TRUE(k.tracker.NextDue().has_value());
  k.Wait(1ms);
  EXPECT_FALSE(k.Down(R));
  EXPECT_FALSE(k.tracker.NextDue().has_value());
}

// The two halves of one auto-repeat, as the toolkit may hand them over: flagged, or split so that neither is.
struct RepeatCase {
  const char* name;
  bool releaseFlagged;
  bool pressFlagged;
};

class AutoRepeat : public testing::TestWithParam<RepeatCase> {};

TEST_P(AutoRepeat, NeverReadsAsARelease) {
  Keys k;
  k.Press(R, RScan, 1000);
  for (std::uint64_t stamp = 1660; stamp < 1660 + 40 * 10; stamp += 40) {
    k.Release(R, RScan, stamp, GetParam().releaseFlagged);
    k.Wait(30ms);  // a turn of the loop, a tick reading the keys, between the halves
    EXPECT_TRUE(k.Down(R)) << stamp;
    k.Press(R, RScan, stamp, GetParam().pressFlagged);
    k.Wait(KeyTracker::ReleaseGrace * 2);
    EXPECT_TRUE(k.Down(R)) << stamp;
  }
}

TEST_P(AutoRepeat, OfAKeyHeldWhenTheKeyboardWentAwayPressesNothing) {
  Keys k;
  k.Press(R, RScan, 1000);
  k.tracker.LetGoOfAll();
  EXPECT_TRUE(k.tracker.Down().none());
  for (std::uint64_t stamp = 1660; stamp < 1660 + 40 * 5; stamp += 40) {
    k.Release(R, RScan, stamp, GetParam().releaseFlagged);
    k.Press(R, RScan, stamp, GetParam().pressFlagged);
    k.Wait(KeyTracker::ReleaseGrace);
    EXPECT_FALSE(k.Down(R)) << stamp;
  }
  k.Release(R, RScan, 2000);
  k.Press(R, RScan, 2300);
  EXPECT_TRUE(k.Down(R)) << "a fresh press counts again";
}

INSTANTIATE_TEST_SUITE_P(KeyTracker, AutoRepeat,
                         testing::Values(RepeatCase{"Flagged", true, true},
                                         RepeatCase{"SplitUnflagged", false, false},
                                         RepeatCase{"SplitPressFlagged", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTracker, ARepeatOfAKeyNeverPressedHereCountsForNothing) {
  Keys k;
  k.Press(R, RScan, 1000, true);
  k.Press(Pad8, 0, 0, true);
  EXPECT_TRUE(k.tracker.Down().none()) << "pressed while another window had the keyboard";
}

TEST(KeyTracker, WhatTheFirstPressPressedIsWhatTheReleaseLetsGo) {
  Keys k;
  k.Press(Pad8, Pad8Scan, 1000);
  k.Release(Up, Pad8Scan, 1660, true);  // Num Lock went off: the repeats come as the arrow
  k.Press(Up, Pad8Scan, 1660, true);
  EXPECT_TRUE(k.Down(Pad8));
  EXPECT_FALSE(k.Down(Up));
  k.Release(Up, Pad8Scan, 2000);
  k.Wait(KeyTracker::ReleaseGrace);
  EXPECT_TRUE(k.tracker.Down().none());
}

TEST(KeyTracker, AFreshPressWithinTheGraceStartsTheKeyOver) {
  Keys k;
  k.Press(Pad8, Pad8Scan, 1000);
  k.Release(Pad8, Pad8Scan, 2000);
  k.Press(Up, Pad8Scan, 2010);  // let go, Num Lock off, pressed again
  EXPECT_FALSE(k.Down(Pad8));
  EXPECT_TRUE(k.Down(Up));
  k.Wait(KeyTracker::ReleaseGrace);
  EXPECT_TRUE(k.Down(Up)) << "the old release is spent";
}

TEST(KeyTracker, KeysWithoutAPhysicalKeyCountAtOnce) {
  Keys k;
  k.Press(R, 0, 0);
  EXPECT_TRUE(k.Down(R));
  k.Release(R, 0, 0);
  EXPECT_FALSE(k.Down(R)) << "nothing to pair it with";
}

}  // namespace
}  // namespace vellacorde
