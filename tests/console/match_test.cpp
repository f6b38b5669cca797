/*
 * Runs the real console form through whole matches on a clock the test moves, and checks the
 * messages sent, the sounds asked for, the labels and the timers. Tick advances that clock and
 * runs the form's match tick, by 100 ms unless told otherwise. Sent hands over the messages
 * written since it was last called, so a bare call to it discards what earlier steps sent.
 * PlanWrites scripts the coming writes in order, true meaning failure, and writes beyond the plan
 * succeed.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <set>

#include "console/audience_display.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using Messages = std::vector<MessageValue>;

// Message 1 carries command 0, which stops both robots of an alliance.
Messages AllStops(std::size_t n) {
  return Messages(n, 1);
}

// Finds the call anywhere in the log and says nothing about order; tests that care about order
// compare iterators themselves.
bool Called(const ConsoleHarness& h, const std::string& call) {
  return std::find(h.sound.calls.begin(), h.sound.calls.end(), call) != h.sound.calls.end();
}

TEST(MatchStart, SendsSixAllStopsFromACompletePairAndFiveFromABrokenOne) {
  ConsoleHarness complete;
  complete.form->StartMatch();
  EXPECT_EQ(complete.Sent(), AllStops(6));
  EXPECT_TRUE(complete.link.PairComplete());

  ConsoleHarness broken;
  // One lone message leaves a pair half sent. Five stops then make six messages in all, so the
  // first stop closes the open pair and the link ends on a pair boundary, as it does after six
  // from a complete one.
  broken.link.SendCommand(7);
  broken.Sent();
  broken.form->StartMatch();
  EXPECT_EQ(broken.Sent(), AllStops(5));
  EXPECT_TRUE(broken.link.PairComplete());
}

TEST(MatchStart, PlaysTheCueToItsEndThenLoopsADrawnTrackAndStartsTheClock) {
  ConsoleHarness h;
  h.form->StartMatch();
  const auto& calls = h.sound.calls;
  const auto cue = std::find(calls.begin(), calls.end(), "play 0 wait");
  ASSERT_NE(cue, calls.end());
  EXPECT_TRUE(Called(h, "stop 2")) << "the after-match track stops";
  // The cue must not be the last entry, because the next one is read below as the track's play
  // call.
  ASSERT_NE(cue + 1, calls.end());
  const int track = h.form->match().State().MusicTrack;
  EXPECT_GE(track, 3);
  EXPECT_LE(track, 8);
  EXPECT_EQ(*(cue + 1), "play " + std::to_string(track));
  EXPECT_TRUE(h.form->DXTimer1->isActive());
  EXPECT_EQ(h.form->DXTimer1->interval(), 100);
  EXPECT_EQ(h.form->DXTimer1->timerType(), Qt::PreciseTimer);
  EXPECT_FALSE(h.form->Timer1->isActive()) << "the idle pulse rests during a match";
}

TEST(MatchStart, DrawsEveryTrackOverManyMatches) {
  ConsoleHarness h(12345);
  std::set<int> drawn;
  // Each round after the first restarts a running match. Comparing whole sets catches both a track
  // that is never drawn and a draw outside 3 to 8.
  for (int i = 0; i < 200; ++i) {
    h.form->StartMatch();
    drawn.insert(h.form->match().State().MusicTrack);
  }
  EXPECT_EQ(drawn, (std::set<int>{3, 4, 5, 6, 7, 8}));
}

TEST(MatchClock, CountsDownFrom120AndEndsTheMatchAtTime) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  // The label rounds the remaining time up: 119.9 s left shows 120, exactly 119 s shows 119, and
  // 0.001 s still shows 1. The match ends when 120 s have passed, not one tick later.
  h.Tick(milliseconds(100));
  EXPECT_EQ(h.form->TimeLabel->text(), "120");
  EXPECT_EQ(h.form->TimeLabel->palette().color(QPalette::WindowText).red(), 0);
  EXPECT_GT(h.form->TimeLabel->palette().color(QPalette::WindowText).blue(), 0) << "the match pulse is blue";
  h.Tick(milliseconds(900));
  EXPECT_EQ(h.form->TimeLabel->text(), "119");
  h.Tick(seconds(118));
  EXPECT_EQ(h.form->TimeLabel->text(), "1");
  EXPECT_TRUE(h.form->MatchRunning());
  EXPECT_TRUE(h.Sent().empty());

  h.Tick(milliseconds(999));
  EXPECT_EQ(h.form->TimeLabel->text(), "1") << "119.999 s is still the last second";
  h.Tick(milliseconds(1));
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(h.form->TimeLabel->text(), "Match Terminated");
  EXPECT_EQ(h.Sent(), AllStops(4));
  EXPECT_TRUE(h.form->Timer1->isActive());
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  EXPECT_EQ(h.form->ListBox1->item(0)->text(), "Pad One: effector off stop ") << "the ending tick refreshes";
}

TEST(MatchClock, AFailedWriteIsShownWhileTheCountdownAndTheStatusListGoOn) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  h.Tick(seconds(5));
  EXPECT_EQ(h.form->TimeLabel->text(), "115");
  h.form->inputs()[InputSet::KeyOne].drive = 1;
  // The failure hits the first half of the pair, so nothing has gone out and the pairing stays
  // complete. The next tick can therefore send both halves afresh: 46 is command 45, the high
  // bot's drive 1, and 1 is the other alliance's stop.
  h.PlanWrites({true});
  h.Tick(seconds(1));
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_EQ(h.form->TimeLabel->text(), "114") << "the clock does not wait for the tower";
  EXPECT_EQ(h.form->ListBox1->item(2)->text(), "Key One: effector off  drive ");
  EXPECT_TRUE(h.form->errors().isShowing());
  EXPECT_TRUE(h.link.PairComplete());

  h.Tick();
  EXPECT_EQ(h.Sent(), (Messages{46, 1})) << "the command that could not go out is sent though nobody moved";
  EXPECT_EQ(h.form->TimeLabel->text(), "114");
  h.Tick();
  EXPECT_TRUE(h.Sent().empty());
}

// A tower pulled mid-match with a change owed: every tick's retry fails, and the match must still end on
// time, with its horn, its stops owed and one box whose count grows.
TEST(MatchClock, ALostTowerDoesNotStopTheClockAndTheMatchEndsOnTime) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  h.Tick();
  h.form->inputs()[InputSet::KeyOne].drive = 1;
  h.faults->dead = true;
  h.sound.calls.clear();
  // With the tick before it, this makes 60.1 s, so 59.9 s are left and the label shows 60. Each of
  // the 600 ticks fails one write, which is the count the box must show.
  for (int i = 0; i < 600; ++i) h.Tick();
  EXPECT_EQ(h.form->TimeLabel->text(), "60");
  EXPECT_EQ(h.form->audienceDisplay().countdownText(), "60");
  EXPECT_TRUE(h.form->MatchRunning());
  const QString shown = h.form->errors().shownText();
  EXPECT_TRUE(shown.contains("I/O error 5")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("600")) << "one box, counting: " << shown.toStdString();

  // Tick 599 of this loop reaches 120 s; the bound keeps a match that never ends from hanging the
  // test.
  for (int i = 0; i < 600 && h.form->MatchRunning(); ++i) h.Tick();
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(h.form->TimeLabel->text(), "Match Terminated");
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  EXPECT_TRUE(Called(h, "play 1 wait")) << "the horn plays";
  EXPECT_TRUE(Called(h, "stop " + std::to_string(h.form->match().State().MusicTrack))) << "the music stops";
  EXPECT_TRUE(h.form->match().OwesAllStops());
  EXPECT_TRUE(h.Sent().empty());

  EXPECT_TRUE(h.form->StopsTimer->isActive());
  h.faults->dead = false;
  // The owed drive change must be dropped once the match is over: sending it now would set a robot
  // moving after the horn.
  h.RetryStops();
  EXPECT_EQ(h.Sent(), AllStops(4)) << "the stops, not the owed drive command, reach the robots";
  EXPECT_FALSE(h.form->match().OwesAllStops());
}

TEST(MatchStart, AWriteErrorAbandonsTheStartWithTickAndPulseOff) {
  ConsoleHarness h;
  // The third write fails, so two stops go out and the rest of the burst is not tried.
  h.PlanWrites({false, false, true});
  h.form->Button1->click();
  EXPECT_EQ(h.Sent(), AllStops(2));
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  EXPECT_FALSE(h.form->Timer1->isActive());
  EXPECT_FALSE(Called(h, "play 0 wait")) << "no cue after a failed burst";
  EXPECT_TRUE(h.form->errors().isShowing());
}

TEST(MatchStart, ARestartStopsTheTrackThatWasPlayingAndRestartsTheClock) {
  ConsoleHarness h(7);
  h.form->StartMatch();
  const int first = h.form->match().State().MusicTrack;
  h.Tick(seconds(30));
  h.Sent();
  // With the log emptied, a stop found for the first track can only come from the restart.
  h.sound.calls.clear();
  h.form->StartMatch();
  const auto& calls = h.sound.calls;
  const auto stop = std::find(calls.begin(), calls.end(), "stop " + std::to_string(first));
  const auto cue = std::find(calls.begin(), calls.end(), "play 0 wait");
  ASSERT_NE(stop, calls.end()) << "the old track must not loop on beside the new one";
  EXPECT_LT(stop, cue);
  EXPECT_EQ(h.Sent(), AllStops(6));
  h.Tick();
  EXPECT_EQ(h.form->TimeLabel->text(), "120");
}

TEST(MatchStop, SendsFourAllStopsAndLeavesThePairingAsItWas) {
  ConsoleHarness h;
  // This leaves a pair open. Four stops are an even number, so it is still open afterwards, unlike
  // after a start, which closes it.
  h.link.SendCommand(3);
  h.Sent();
  h.form->Button2->click();  // also while idle the whole sequence runs
  EXPECT_EQ(h.Sent(), AllStops(4));
  EXPECT_FALSE(h.link.PairComplete());
  EXPECT_EQ(h.form->TimeLabel->text(), "Match Terminated");
  EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"stop 0", "play 1 wait", "play 2"}));
}

TEST(MatchStop, AllStopsTheTowerRefusedAreRetriedOnTheirOwnTimer) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  // Only the second write is set to fail, yet one stop goes out: the burst gives up at its first
  // failure, and 4 - 1 = 3 stops stay owed.
  h.PlanWrites({false, true});
  h.form->Button2->click();
  EXPECT_EQ(h.Sent(), AllStops(1));
  EXPECT_EQ(h.form->match().State().OwedAllStops, 3);
  EXPECT_TRUE(h.form->errors().isShowing());

  EXPECT_TRUE(h.form->StopsTimer->isActive());
  // The first retry fails and must keep all three owed; the second sends them, and a third finds
  // nothing left to send.
  h.PlanWrites({true});
  h.RetryStops();
  EXPECT_TRUE(h.Sent().empty());
  h.RetryStops();
  EXPECT_EQ(h.Sent(), AllStops(3));
  EXPECT_FALSE(h.form->StopsTimer->isActive()) << "every robot has its stop: the retries end";
  h.RetryStops();
  EXPECT_TRUE(h.Sent().empty());
}

TEST(MatchStart, StopsEveryCopyOfTheAfterMatchTrack) {
  ConsoleHarness h;
  // Every stop plays track 2 again, so two copies are sounding when the next match starts.
  h.form->StopMatch();
  h.form->StopMatch();
  h.sound.calls.clear();
  h.form->StartMatch();
  EXPECT_TRUE(Called(h, "stop 2"));
}

TEST(MatchClose, ClosingTheWindowStopsARunningMatchAndItsTickAndClosingIdleSendsNothing) {
  {
    ConsoleHarness h;
    h.form->show();
    h.form->StartMatch();
    h.Sent();
    h.sound.calls.clear();
    h.form->close();
    EXPECT_EQ(h.Sent(), AllStops(4));
    EXPECT_TRUE(h.sound.calls.empty()) << "no cues on the way out";
    EXPECT_FALSE(h.form->DXTimer1->isActive());
  }
  {
    ConsoleHarness h;
    h.form->show();
    h.form->close();
    EXPECT_TRUE(h.Sent().empty());
  }
}

}  // namespace
}  // namespace vellacorde
