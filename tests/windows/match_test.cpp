/*
 * Runs matches on a harness that records messages and sound calls and whose clock the tests move
 * on, and checks what goes out, what plays and what the windows show. A start sends a burst of
 * all-stops, plays the cue and only then starts the clock; a stop, the end of time or closing the
 * window mid-match sends four more. Reading Sent() empties the record, so tests read it before the
 * step they measure, and clear the sound calls for the same reason. Where no cue length is set,
 * the match is running as soon as StartMatch returns.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "console/windows/Unit2.h"
#include "console/windows/audience_display.h"
#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using Messages = std::vector<MessageValue>;

// A command goes out one higher than its value, so the all-stop, command 0, is the message 1.
Messages AllStops(std::size_t n) {
  return Messages(n, 1);
}

// Compares whole entries, so "play 1" does not match "play 10". The log grows until a test clears
// it, so earlier calls count too.
bool Called(const ConsoleHarness& h, const std::string& call) {
  return std::find(h.sound.calls.begin(), h.sound.calls.end(), call) != h.sound.calls.end();
}

// The start ends on a complete pair whatever came before. From a complete one, six stops are three
// pairs; after a single command the first stop fills the open half and four more make two pairs,
// which is five.
TEST(MatchStart, SendsSixAllStopsFromACompletePairAndFiveFromABrokenOne) {
  ConsoleHarness complete;
  complete.form->StartMatch();
  EXPECT_EQ(complete.Sent(), AllStops(6));
  EXPECT_TRUE(complete.link.PairComplete());

  ConsoleHarness broken;
  broken.link.SendCommand(7);
  broken.Sent();
  broken.form->StartMatch();
  EXPECT_EQ(broken.Sent(), AllStops(5));
  EXPECT_TRUE(broken.link.PairComplete());
}

TEST(MatchStart, PlaysTheCueToItsEndThenLoopsADrawnTrackAndStartsTheClock) {
  ConsoleHarness h;
  // Gives the cue a length so that the Starting phase can be seen: it must still hold at 3499 ms
  // and be over at 3500.
  h.sound.lengths[0] = milliseconds(3500);
  h.form->StartMatch();
  EXPECT_EQ(h.form->match().Phase(), MatchPhase::Starting);
  EXPECT_FALSE(h.form->DXTimer1->isActive()) << "no tick before the clock";
  h.Steps(milliseconds(3499));
  EXPECT_EQ(h.form->match().Phase(), MatchPhase::Starting);
  h.Steps(milliseconds(1));
  EXPECT_TRUE(h.form->MatchRunning());
  EXPECT_EQ(h.form->match().State().MatchStartTime, h.clock.Now()) << "the clock starts as the cue ends";
  const auto& calls = h.sound.calls;
  const auto cue = std::find(calls.begin(), calls.end(), "play 0");
  ASSERT_NE(cue, calls.end());
  EXPECT_TRUE(Called(h, "stop 2")) << "the after-match track stops";
  // Checked before cue + 1 is read, which would be the end iterator if nothing had played after
  // the cue.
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

// The start cue holds nothing: both windows say the match is about to start, the console answers every key,
// and Space, F8 or F4 during the cue end the start with the robots' stops before the clock ever starts.
TEST(MatchStart, TheConsoleStaysLiveThroughTheStartCueAndAStopEndsTheStart) {
  struct Case {
    const char* name;
    std::function<void(TForm1&)> act;
    StopReason reason;
    // Null for F4: the window is closed, so its label and its re-enabled actions are not looked
    // at.
    const char* countdown;
    bool horn;
  };
  const std::vector<Case> cases = {
      {"Space", [](TForm1& f) { f.EmergencyStop(); }, StopReason::EmergencyStop, "Emergency Stop", true},
      {"F8", [](TForm1& f) { f.End1->trigger(); }, StopReason::Menu, "Match Terminated", true},
      {"F4", [](TForm1& f) { f.close(); }, StopReason::Close, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleHarness h;
    h.sound.lengths[0] = milliseconds(3500);
    h.sound.lengths[1] = milliseconds(650);
    h.form->show();
    // Records the calls in order, which tells an abandoned start from a match that ran and was
    // stopped: the former has neither a "started" nor a "stopped" entry.
    struct Told : MatchListener {
      std::vector<std::string> events;
      void MatchStarted(std::chrono::steady_clock::time_point) override { events.push_back("started"); }
      void MatchStopped(StopReason) override { events.push_back("stopped"); }
      void StartAbandoned(StopReason r) override { events.push_back(std::string("abandoned ") + NameOf(r)); }
      void MatchEnded() override { events.push_back("ended"); }
    } told;
    h.form->match().AddListener(told);
    h.form->Begin1->trigger();
    EXPECT_EQ(h.Sent(), AllStops(6));
    EXPECT_EQ(h.form->TimeLabel->text(), "Get Ready");
    EXPECT_EQ(h.form->audienceDisplay().stateText(), "Get Ready");
    for (QAction* between : {h.form->SoundCheckAction, h.form->SwapJoysticksAction, h.form->BreakAction}) {
      EXPECT_FALSE(between->isEnabled()) << between->objectName().toStdString() << " is off from F9 on";
    }
    EXPECT_FALSE(h.form->overrideDialog()->Button1->isEnabled()) << "no hand-typed Send from F9 on";
    h.Steps(milliseconds(1000));
    h.sound.calls.clear();
    c.act(*h.form);
    EXPECT_EQ(h.Sent(), AllStops(4)) << "at once, a second into the cue";
    EXPECT_FALSE(h.form->MatchRunning());
    EXPECT_EQ(h.form->match().Phase(), MatchPhase::Ended);
    EXPECT_EQ(told.events, (std::vector<std::string>{"abandoned " + std::string(NameOf(c.reason)), "ended"}))
        << "no match ran";
    EXPECT_TRUE(Called(h, "stop 0")) << "the cue is cut short";
    EXPECT_EQ(Called(h, "play 1"), c.horn);
    if (c.countdown) {
      EXPECT_EQ(h.form->TimeLabel->text(), c.countdown);
      EXPECT_EQ(h.form->audienceDisplay().stateText(), c.countdown);
      EXPECT_TRUE(h.form->SoundCheckAction->isEnabled());
    }
    // Five seconds is past both the 2.5 s left of the cue and the 650 ms of the horn, so a start
    // or tune still pending would have shown itself.
    h.Steps(seconds(5));
    EXPECT_FALSE(h.form->MatchRunning()) << "the clock never starts";
    EXPECT_FALSE(h.form->DXTimer1->isActive());
    EXPECT_FALSE(Called(h, "play 2")) << "no after-match tune: no match was played";
    EXPECT_TRUE(h.Sent().empty());
    // told is declared after h and so destroyed before it; it is taken off here so that the match
    // keeps no reference to a dead listener.
    h.form->match().RemoveListener(told);
  }
}

TEST(MatchStart, DrawsEveryTrackOverManyMatches) {
  ConsoleHarness h(12345);
  std::set<int> drawn;
  // A start during a running match draws a track again, so no stop is needed in between.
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
  h.Tick(milliseconds(100));
  // The label shows 120 less the whole seconds gone: after 0.1 s it reads 120, after 1.0 s 119,
  // after 119.0 s 1.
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
  // In a plan, true is a write that fails; writes beyond the end of the plan go through.
  h.PlanWrites({true});
  h.Tick(seconds(1));
  EXPECT_TRUE(h.Sent().empty());
  EXPECT_EQ(h.form->TimeLabel->text(), "114") << "the clock does not wait for the tower";
  EXPECT_EQ(h.form->ListBox1->item(2)->text(), "Key One: effector off  drive ");
  EXPECT_TRUE(h.form->errors().isShowing());
  // The failed write did not count as half of a pair; if it had, the retry would start with the
  // other alliance.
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
  // With the tick before the loop, 601 ticks of 100 ms make 60.1 s, hence 60 on the label. Each of
  // the 600 ticks with the tower dead fails once, hence the count.
  for (int i = 0; i < 600; ++i) h.Tick();
  EXPECT_EQ(h.form->TimeLabel->text(), "60");
  EXPECT_EQ(h.form->audienceDisplay().countdownText(), "60");
  EXPECT_TRUE(h.form->MatchRunning());
  const QString shown = h.form->errors().shownText();
  EXPECT_TRUE(shown.contains("I/O error 5")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("600")) << "one box, counting: " << shown.toStdString();

  // 599 more ticks reach 120 s; the bound keeps a match that does not end from looping for ever.
  for (int i = 0; i < 600 && h.form->MatchRunning(); ++i) h.Tick();
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_EQ(h.form->TimeLabel->text(), "Match Terminated");
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  EXPECT_TRUE(Called(h, "play 1")) << "the horn plays";
  EXPECT_TRUE(Called(h, "stop " + std::to_string(h.form->match().State().MusicTrack))) << "the music stops";
  EXPECT_TRUE(h.form->match().OwesAllStops());
  EXPECT_TRUE(h.Sent().empty());

  // The match tick is off by now, so the owed stops need a timer of their own.
  EXPECT_TRUE(h.form->StopsTimer->isActive());
  h.faults->dead = false;
  h.RetryStops();
  EXPECT_EQ(h.Sent(), AllStops(4)) << "the stops, not the owed drive command, reach the robots";
  EXPECT_FALSE(h.form->match().OwesAllStops());
}

TEST(MatchStart, AWriteErrorAbandonsTheStartWithTickAndPulseOff) {
  ConsoleHarness h;
  // The third of the six stops fails, so two have gone out and the burst breaks off there.
  h.PlanWrites({false, false, true});
  h.form->Button1->click();
  EXPECT_EQ(h.Sent(), AllStops(2));
  EXPECT_FALSE(h.form->MatchRunning());
  EXPECT_FALSE(h.form->DXTimer1->isActive());
  EXPECT_FALSE(h.form->Timer1->isActive());
  EXPECT_FALSE(Called(h, "play 0")) << "no cue after a failed burst";
  EXPECT_TRUE(h.form->errors().isShowing());
}

TEST(MatchStart, ARestartStopsTheTrackThatWasPlayingAndRestartsTheClock) {
  ConsoleHarness h(7);
  h.form->StartMatch();
  const int first = h.form->match().State().MusicTrack;
  h.Tick(seconds(30));
  h.Sent();
  h.sound.calls.clear();
  h.form->StartMatch();
  const auto& calls = h.sound.calls;
  const auto stop = std::find(calls.begin(), calls.end(), "stop " + std::to_string(first));
  const auto cue = std::find(calls.begin(), calls.end(), "play 0");
  ASSERT_NE(stop, calls.end()) << "the old track must not loop on beside the new one";
  EXPECT_LT(stop, cue);
  EXPECT_EQ(h.Sent(), AllStops(6));
  h.Tick();
  // Had the old clock gone on, the label would read 90 here.
  EXPECT_EQ(h.form->TimeLabel->text(), "120");
}

TEST(MatchStop, SendsFourAllStopsAndLeavesThePairingAsItWas) {
  ConsoleHarness h;
  // Leaves half a pair open. Four stops are an even number, so the open half is still open after
  // them.
  h.link.SendCommand(3);
  h.Sent();
  h.form->Button2->click();  // also while idle the whole sequence runs
  EXPECT_EQ(h.Sent(), AllStops(4));
  EXPECT_FALSE(h.link.PairComplete());
  EXPECT_EQ(h.form->TimeLabel->text(), "Match Terminated");
  // "stop 0" comes first even with no cue playing. The horn has no length here, so the tune
  // follows at once.
  EXPECT_EQ(h.sound.calls, (std::vector<std::string>{"stop 0", "play 1", "play 2"}));
}

// The horn holds nothing either: the after-match tune follows it once it has played, and a start in
// between leaves the tune unplayed.
TEST(MatchStop, TheAfterMatchTuneFollowsTheHornWithoutHoldingTheConsole) {
  ConsoleHarness h;
  h.sound.lengths[1] = milliseconds(650);
  h.form->StartMatch();
  h.sound.calls.clear();
  h.form->StopMatch();
  EXPECT_EQ(h.sound.calls.back(), "play 1");
  h.Steps(milliseconds(649));
  EXPECT_FALSE(Called(h, "play 2"));
  h.Steps(milliseconds(1));
  EXPECT_EQ(h.sound.calls.back(), "play 2");

  // A second horn, interrupted by a start 300 ms in. The one-second wait then passes the end of
  // its 650 ms, when the tune would have been due.
  h.form->StopMatch();
  h.Steps(milliseconds(300));
  h.sound.calls.clear();
  h.form->StartMatch();
  h.Steps(seconds(1));
  EXPECT_FALSE(Called(h, "play 2")) << "the start came first";
}

TEST(MatchStop, AllStopsTheTowerRefusedAreRetriedOnTheirOwnTimer) {
  ConsoleHarness h;
  h.form->StartMatch();
  h.Sent();
  h.PlanWrites({false, true});
  h.form->Button2->click();
  EXPECT_EQ(h.Sent(), AllStops(1));
  // The burst ends at the first refusal: one stop went out, and the refused one together with the
  // two not tried makes three owed.
  EXPECT_EQ(h.form->match().State().OwedAllStops, 3);
  EXPECT_TRUE(h.form->errors().isShowing());

  EXPECT_TRUE(h.form->StopsTimer->isActive());
  // A failed retry keeps the three owed, and the next one sends them together.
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
  h.form->StopMatch();
  h.form->StopMatch();
  // Each stop played the after-match track; with the log cleared, the "stop 2" below can only come
  // from the start.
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
    // Drops the cue and the music of the start, so an empty log afterwards means the close itself
    // made no sound call.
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
