/*
 * Checks how the tracker decides which keys are held when a toolkit mixes real releases with
 * auto-repeats. Each stroke carries a key code, a physical scan code and an event stamp; a release
 * may be held back for a grace period, and a later press of the same physical key either cancels
 * it as a repeat or starts the key over. Time comes from the test's own clock, so nothing sleeps.
 * A final table replays whole sequences, with and without a grace, and checks the held keys after
 * each step.
 */
#include "input/key_tracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vellacorde {
namespace {

using namespace std::chrono_literals;

constexpr int R = 0x52;
// Pad 8 and the up arrow are one physical key, with Num Lock on and off. They share the scan code
// below, which is how the tracker can tell they belong together.
constexpr int Pad8 = 0x68;
constexpr int Up = 0x26;
constexpr std::uint32_t RScan = 27;
constexpr std::uint32_t Pad8Scan = 80;

// A tracker on a clock of the test's own.
struct Keys {
  explicit Keys(std::chrono::milliseconds grace = KeyTracker::DefaultReleaseGrace) : tracker(grace) {}
  KeyStroke Stroke(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) const {
    return KeyStroke{.virtualKey = key, .scanCode = scan, .autoRepeat = repeat, .stamp = stamp};
  }
  // A press takes no clock time; a release does, because its grace is counted from that moment.
  void Press(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) {
    tracker.Press(Stroke(key, scan, stamp, repeat));
  }
  void Release(int key, std::uint32_t scan, std::uint64_t stamp, bool repeat = false) {
    tracker.Release(Stroke(key, scan, stamp, repeat), now);
  }
  // Moving the clock alone changes nothing in the tracker. Settle is what carries out the releases
  // that have come due.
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
  // One millisecond short of the grace the key is still down; the next wait brings the total to
  // exactly the grace, and the release counts. The event stamps play no part in this, as they are
  // separate from the clock.
  k.Wait(KeyTracker::DefaultReleaseGrace - 1ms);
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
  // Ten repeats, 40 apart, with stamps from 1660 to 2020.
  for (std::uint64_t stamp = 1660; stamp < 1660 + 40 * 10; stamp += 40) {
    k.Release(R, RScan, stamp, GetParam().releaseFlagged);
    k.Wait(30ms);  // a turn of the loop, a tick reading the keys, between the halves
    EXPECT_TRUE(k.Down(R)) << stamp;
    // The press has the same stamp as the release before it. That marks the pair as a repeat even
    // in the rows where neither half is flagged.
    k.Press(R, RScan, stamp, GetParam().pressFlagged);
    // Long enough for a release still waiting to take effect, so the key stays down only if the
    // press has cancelled it.
    k.Wait(KeyTracker::DefaultReleaseGrace * 2);
    EXPECT_TRUE(k.Down(R)) << stamp;
  }
}

TEST_P(AutoRepeat, OfAKeyHeldWhenTheKeyboardWentAwayPressesNothing) {
  Keys k;
  k.Press(R, RScan, 1000);
  // The keys read as up from here on, though the finger is still on R and the repeats go on
  // arriving.
  k.tracker.LetGoOfAll();
  EXPECT_TRUE(k.tracker.Down().none());
  for (std::uint64_t stamp = 1660; stamp < 1660 + 40 * 5; stamp += 40) {
    k.Release(R, RScan, stamp, GetParam().releaseFlagged);
    k.Press(R, RScan, stamp, GetParam().pressFlagged);
    k.Wait(KeyTracker::DefaultReleaseGrace);
    EXPECT_FALSE(k.Down(R)) << stamp;
  }
  k.Release(R, RScan, 2000);
  // Its stamp differs from that of the release at 2000, so the two are no repeat, and the key
  // counts as pressed anew.
  k.Press(R, RScan, 2300);
  EXPECT_TRUE(k.Down(R)) << "a fresh press counts again";
}

INSTANTIATE_TEST_SUITE_P(KeyTracker, AutoRepeat,
                         testing::Values(RepeatCase{"Flagged", true, true},
                                         RepeatCase{"SplitUnflagged", false, false},
                                         RepeatCase{"SplitPressFlagged", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flagged repeat needs a first press seen by this tracker. It is ignored both with a scan code
// and with scan code 0.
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
  // The release names the arrow, but its scan code leads back to pad 8, which is the key to clear.
  // Clearing by key code would leave pad 8 stuck down.
  k.Release(Up, Pad8Scan, 2000);
  k.Wait(KeyTracker::DefaultReleaseGrace);
  EXPECT_TRUE(k.tracker.Down().none());
}

TEST(KeyTracker, AFreshPressWithinTheGraceStartsTheKeyOver) {
  Keys k;
  k.Press(Pad8, Pad8Scan, 1000);
  k.Release(Pad8, Pad8Scan, 2000);
  // Same physical key but a later stamp, 2010 after 2000, so this is no repeat: pad 8 goes at
  // once, without waiting out its grace, and the arrow is down instead.
  k.Press(Up, Pad8Scan, 2010);  // let go, Num Lock off, pressed again
  EXPECT_FALSE(k.Down(Pad8));
  EXPECT_TRUE(k.Down(Up));
  // Had the old release still been waiting on this scan code, it would now let go of the arrow.
  k.Wait(KeyTracker::DefaultReleaseGrace);
  EXPECT_TRUE(k.Down(Up)) << "the old release is spent";
}

// Scan code 0 means that no physical key is known. Such a release cannot be matched with a later
// press, so it takes effect without any wait.
TEST(KeyTracker, KeysWithoutAPhysicalKeyCountAtOnce) {
  Keys k;
  k.Press(R, 0, 0);
  EXPECT_TRUE(k.Down(R));
  k.Release(R, 0, 0);
  EXPECT_FALSE(k.Down(R)) << "nothing to pair it with";
}

// Where the X server sends a held key's auto-repeat as presses alone, the tracker runs without a grace. Each
// row is what the window hears, step by step, and which keys are down after each step.
struct Step {
  enum Kind { Press, Repeat, Release, Wait, KeyboardAway } kind;
  int key = 0;
  std::uint32_t scan = 0;
  std::uint64_t stamp = 0;
  // All the keys that must be down after this step, not just those it changed.
  std::vector<int> down;
  std::chrono::milliseconds wait{};
};
Step Pressed(int key, std::uint32_t scan, std::uint64_t stamp, std::vector<int> down) {
  return {.kind = Step::Press, .key = key, .scan = scan, .stamp = stamp, .down = std::move(down)};
}
// A press the toolkit flagged as an auto-repeat.
Step Repeated(int key, std::uint32_t scan, std::uint64_t stamp, std::vector<int> down) {
  return {.kind = Step::Repeat, .key = key, .scan = scan, .stamp = stamp, .down = std::move(down)};
}
Step Released(int key, std::uint32_t scan, std::uint64_t stamp, std::vector<int> down) {
  return {.kind = Step::Release, .key = key, .scan = scan, .stamp = stamp, .down = std::move(down)};
}
Step Waited(std::chrono::milliseconds by, std::vector<int> down) {
  return {.kind = Step::Wait, .down = std::move(down), .wait = by};
}
Step KeyboardWentAway() {
  return {.kind = Step::KeyboardAway, .down = {}};
}

// One sequence together with the grace its tracker is built with.
struct StepsCase {
  const char* name;
  std::chrono::milliseconds grace;
  std::vector<Step> steps;
};
void PrintTo(const StepsCase& row, std::ostream* out) {
  *out << row.name;
}

class Steps : public testing::TestWithParam<StepsCase> {};

TEST_P(Steps, LeaveTheKeysDownAsTheRowSays) {
  Keys k(GetParam().grace);
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    switch (step.kind) {
      case Step::Press:
      case Step::Repeat:
        // Press and Repeat make the same call and differ in the auto-repeat flag alone.
        k.Press(step.key, step.scan, step.stamp, step.kind == Step::Repeat);
        break;
      case Step::Release:
        k.Release(step.key, step.scan, step.stamp);
        break;
      case Step::Wait:
        k.Wait(step.wait);
        break;
      case Step::KeyboardAway:
        k.tracker.LetGoOfAll();
        break;
    }
    // The whole table is compared, so a stray key left down fails the step as well as a missing
    // one.
    KeyDownTable expected;
    for (const int key : step.down) expected.set(static_cast<std::size_t>(key));
    EXPECT_EQ(k.tracker.Down(), expected) << "after step " << i + 1;
  }
  EXPECT_FALSE(k.tracker.NextDue().has_value()) << "no release is left waiting";
}

// Without a grace a release is final at once, so a press with the same stamp, 2000 in the
// "ReleasesMillisecond" row, is a fresh one; with a grace the same pair would be a repeat. A press
// while the key is held, flagged or not, keeps the first press's code: in the Num Lock rows pad 8
// stays down although the later events name the arrow.
INSTANTIATE_TEST_SUITE_P(
    KeyTracker, Steps,
    testing::Values(
        StepsCase{
            "NoGraceAReleaseCountsAtOnce", 0ms, {Pressed(R, RScan, 1000, {R}), Released(R, RScan, 1500, {})}},
        StepsCase{"NoGraceUnflaggedRepeatsKeepTheKeyHeld",
                  0ms,
                  {Pressed(R, RScan, 1000, {R}), Pressed(R, RScan, 1660, {R}), Pressed(R, RScan, 1700, {R}),
                   Released(R, RScan, 1720, {})}},
        StepsCase{"NoGraceARepeatKeepsWhatTheFirstPressPressed",
                  0ms,
                  {Pressed(Pad8, Pad8Scan, 1000, {Pad8}), Pressed(Up, Pad8Scan, 1660, {Pad8}),
                   Released(Up, Pad8Scan, 2000, {})}},
        StepsCase{"NoGraceAPressInTheReleasesMillisecondIsAFreshOne",
                  0ms,
                  {Pressed(R, RScan, 1000, {R}), Released(R, RScan, 2000, {}), Pressed(R, RScan, 2000, {R})}},
        StepsCase{"NoGraceRepeatsOfAKeyHeldWhenTheKeyboardWentAwayPressNothing",
                  0ms,
                  {Pressed(R, RScan, 1000, {R}), KeyboardWentAway(), Repeated(R, RScan, 1660, {}),
                   Released(R, RScan, 1700, {}), Pressed(R, RScan, 2000, {R})}},
        StepsCase{"GraceUnflaggedRepeatsKeepWhatTheFirstPressPressed",
                  KeyTracker::DefaultReleaseGrace,
                  {Pressed(Pad8, Pad8Scan, 1000, {Pad8}), Pressed(Up, Pad8Scan, 1660, {Pad8}),
                   Released(Up, Pad8Scan, 2000, {Pad8}), Waited(KeyTracker::DefaultReleaseGrace, {})}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellacorde
