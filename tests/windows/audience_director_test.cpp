// What the room sees as the day goes on, decided without a window: sequences of what the match, the session
// and the operator say, and the view after each.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "console/windows/audience_director.h"
#include "tests/support/fakes.h"

namespace vellacorde {
namespace {

using View = AudienceDirector::View;
using std::chrono::seconds;

}  // namespace

// Drives an AudienceDirector through scripted events on a hand-moved clock and checks the view,
// the texts and the chimes that follow. A Day bundles the clock, the director and the counters,
// and a scripted step is a function applied to a Day. The first test plays tables of such steps,
// whose effects add up within a sequence, and the other tests call the director directly. Time
// moves only through Day::Pass, so a view that ends by itself is seen to end only after a Pass.
void PrintTo(View view, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must keep the order of View; at() throws on a
  // value past the last name. GoogleTest finds PrintTo by argument-dependent lookup, which would
  // not see it inside the unnamed namespace.
  constexpr std::array names{"Clock", "NextMatch", "LastResult", "Standings", "Blank",
                             "Break", "Message",   "GetReady",   "Ended"};
  *out << names.at(static_cast<std::size_t>(view));
}

namespace {

// The names carry the number, so matches differ in teams too: 2 gives Team 2a and Team 2b on one
// side and Team 2c alone on the other.
EventMatch MatchNumbered(int n) {
  return {n,
          {QStringList{QStringLiteral("Team %1a").arg(n), QStringLiteral("Team %1b").arg(n)},
           QStringList{QStringLiteral("Team %1c").arg(n)}}};
}

// Starts with three matches listed but none current, which is why a sequence that never calls
// Current begins on the clock view with no next match.
struct Day {
  Day() {
    director.OnChange([this] { ++changes; });
    director.SetMatchList({MatchNumbered(1), MatchNumbered(2), MatchNumbered(3)});
  }
  // The clock moves before the step, so the director judges the new time. However long the
  // interval, the director is stepped just once, at its end.
  void Pass(seconds by) {
    clock.Advance(by);
    director.Step();
  }
  // Must stay declared above the director, which is constructed from it: members are initialized
  // in declaration order.
  testing::ManualClock clock;
  AudienceDirector director{clock};
  // Already counts whatever the constructor's match list reports, so compare it with an earlier
  // reading, not with zero.
  int changes = 0;
  // Raised only by the callbacks the tests hand to StartBreak.
  int chimes = 0;
};

// One event and what must hold right after it. An empty label is fine: a failure then names just
// the sequence.
struct Step {
  const char* what;
  std::function<void(Day&)> act;
  View view;
  // The match the next match view shows afterwards, 0 for none; -1 when it does not matter.
  int next = -1;
};

// These helpers build the steps of the tables. Those that need a value return a function that has
// captured it; Starting and Started need none and are steps themselves.
const auto Current = [](int n) { return [n](Day& d) { d.director.EventMatchChanged(MatchNumbered(n)); }; };
const auto Starting = [](Day& d) { d.director.MatchStarting(); };
const auto Started = [](Day& d) { d.director.MatchStarted(d.clock.Now()); };
const auto Stopped = [](StopReason r) { return [r](Day& d) { d.director.MatchStopped(r); }; };
const auto Abandoned = [](StopReason r) { return [r](Day& d) { d.director.StartAbandoned(r); }; };
const auto Result = [](int n) {
  return [n](Day& d) { d.director.ResultConfirmed(MatchResult{MatchNumbered(n), {3, 1}, {}}); };
};
const auto Pass = [](int s) { return [s](Day& d) { d.Pass(seconds(s)); }; };
const auto Pick = [](View v) { return [v](Day& d) { d.director.Pick(v); }; };
// The chime callback refers to the Day, which owns the director it is given to, so the Day must
// stay in place while a break is pending.
const auto Break = [](int s) {
  return [s](Day& d) { d.director.StartBreak(seconds(s), [&d] { ++d.chimes; }); };
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

TEST(AudienceDirector, FollowsTheDayThroughEverySequence) {
  // Waits are split to pin both sides of a limit: a result still shows after 19 s and is gone at
  // 20, and an abandoned start goes from 9 s to 10, while a match that really ran stays ended even
  // after 600 s. A break keeps counting beneath a result: 20 s under it and 580 s after make up
  // its 600.
  const std::vector<Sequence> sequences{
      {"a match, its result, the next match",
       {{"the event opens", Current(1), View::NextMatch, 1},
        {"F9", Starting, View::GetReady},
        {"the cue has played", Started, View::Clock},
        {"time is up", Stopped(StopReason::Time), View::Ended},
        {"the operator thinks", Pass(300), View::Ended},
        {"the result", Result(1), View::LastResult},
        {"19 s on", Pass(19), View::LastResult},
        {"20 s on", Pass(1), View::NextMatch, 2},
        {"the event moves on to it", Current(2), View::NextMatch, 2}}},
      {"the last match played leaves the clock",
       {{"", Current(3), View::NextMatch, 3},
        {"", Starting, View::GetReady},
        {"", Started, View::Clock},
        {"", Stopped(StopReason::Button), View::Ended},
        {"", Result(3), View::LastResult},
        {"", Pass(20), View::Clock, 0}}},
      {"a pick by hand holds until the next step",
       {{"", Current(1), View::NextMatch},
        {"standings", Pick(View::Standings), View::Standings},
        {"Ctrl+N is no step of the day", Current(2), View::Standings, 2},
        {"time passes", Pass(600), View::Standings},
        {"F9 is", Starting, View::GetReady}}},
      {"a pick during the result's time ends it",
       {{"", Current(1), View::NextMatch},
        {"", Started, View::Clock},
        {"", Stopped(StopReason::Time), View::Ended},
        {"", Result(1), View::LastResult},
        {"blank", Pick(View::Blank), View::Blank},
        {"", Pass(30), View::Blank}}},
      {"a match that ended without a result gives way when the operator moves on",
       {{"", Current(1), View::NextMatch},
        {"", Started, View::Clock},
        {"", Stopped(StopReason::EmergencyStop), View::Ended},
        {"", Pass(600), View::Ended},
        {"Ctrl+N", Current(2), View::NextMatch, 2},
        {"Ctrl+P to replay it", Current(1), View::NextMatch, 1}}},
      {"a start abandoned in its cue shows why, then the same match again",
       {{"", Current(1), View::NextMatch},
        {"F9", Starting, View::GetReady},
        {"Space in the cue", Abandoned(StopReason::EmergencyStop), View::Ended},
        {"", Pass(9), View::Ended},
        {"no clock ran: the match is still to play", Pass(1), View::NextMatch, 1}}},
      {"a break shows the next match and gives way to it",
       {{"", Current(2), View::NextMatch},
        {"", Break(90), View::Break, 2},
        {"", Pass(89), View::Break},
        {"", Pass(1), View::NextMatch, 2}}},
      {"a result entered during a break shows, and the break goes on after it",
       {{"", Current(1), View::NextMatch},
        {"", Started, View::Clock},
        {"", Stopped(StopReason::Time), View::Ended},
        {"", Break(600), View::Break, 2},
        {"", Result(1), View::LastResult},
        {"", Pass(20), View::Break, 2},
        {"", Pass(580), View::NextMatch, 2}}},
      {"a match started in a break ends it",
       {{"", Current(2), View::NextMatch},
        {"", Break(90), View::Break},
        {"", Starting, View::GetReady},
        {"", Started, View::Clock},
        {"", Pass(100), View::Clock}}},
      {"without an event, the clock",
       {{"", Pass(0), View::Clock, 0},
        {"", Starting, View::GetReady},
        {"", Started, View::Clock},
        {"", Stopped(StopReason::Time), View::Ended},
        {"", Break(60), View::Break},
        {"", Pass(60), View::Clock}}},
  };
  for (const Sequence& sequence : sequences) {
    Day day;
    for (const Step& step : sequence.steps) {
      step.act(day);
      const std::string where = std::string(sequence.name) + ": " + step.what;
      // A failed expectation does not stop the sequence, so later steps may fail as a consequence;
      // read the first one.
      EXPECT_EQ(day.director.view(), step.view) << where;
      if (step.next >= 0) {
        const auto next = day.director.nextMatch();
        EXPECT_EQ(next ? next->number : 0, step.next) << where;
      }
    }
  }
}

TEST(AudienceDirector, TellsHowAMatchEndedInTheRoomsWords) {
  struct Case {
    StopReason reason;
    const char* ended;
    const char* countdown;
  };
  // Only running out of time gives two different texts; for the other two reasons the ending and
  // the countdown read the same.
  for (const Case& c : {Case{StopReason::Time, "Time Up", "Match Terminated"},
                        Case{StopReason::Button, "Match Terminated", "Match Terminated"},
                        Case{StopReason::EmergencyStop, "Emergency Stop", "Emergency Stop"}}) {
    Day day;
    day.director.MatchStarted(day.clock.Now());
    day.director.MatchStopped(c.reason);
    EXPECT_EQ(day.director.endedText(), c.ended);
    EXPECT_EQ(day.director.countdownText(), c.countdown) << "as the console's countdown reads";
  }
}

TEST(AudienceDirector, ABreakChimesOnceAndCountsDown) {
  Day day;
  day.director.EventMatchChanged(MatchNumbered(1));
  // 125 s reads 2:05, and 66 s later the 59 s left read 0:59. The next 59 s use up the break, and
  // 5 more show that the chime does not repeat.
  day.director.StartBreak(seconds(125), [&] { ++day.chimes; });
  EXPECT_EQ(day.director.breakText(), "2:05");
  EXPECT_TRUE(day.director.Timed());
  day.Pass(seconds(66));
  EXPECT_EQ(day.director.breakText(), "0:59");
  day.Pass(seconds(59));
  day.Pass(seconds(5));
  EXPECT_EQ(day.chimes, 1);
  EXPECT_FALSE(day.director.Timed()) << "nothing left to time on the next match";

  // This break is shorter than the result's 20 s, so it runs out while hidden: the chime comes at
  // 10 s, the next match at 20.
  day.director.StartBreak(seconds(10), [&] { ++day.chimes; });
  day.director.ResultConfirmed(MatchResult{MatchNumbered(1), {1, 1}, {}});
  day.Pass(seconds(10));
  EXPECT_EQ(day.chimes, 2) << "a break that ran out under a result still chimes, once";
  EXPECT_EQ(day.director.view(), View::LastResult) << "and the result keeps its time";
  day.Pass(seconds(10));
  EXPECT_EQ(day.director.view(), View::NextMatch);
  EXPECT_EQ(day.chimes, 2);

  day.director.StartBreak(seconds(60), [&] { ++day.chimes; });
  day.director.Pick(View::Standings);
  // Twice the length of the break, so a break still pending would have chimed.
  day.Pass(seconds(120));
  EXPECT_EQ(day.chimes, 2) << "a break ended by the operator ends unheard";
}

TEST(AudienceDirector, AMessageIsOneTidyLineAndOnlyBetweenMatches) {
  Day day;
  // Outer blanks go, and the tab and the run of spaces each become a single space.
  day.director.ShowMessage(QStringLiteral("  Lunch\tuntil   13:30\n"));
  EXPECT_EQ(day.director.view(), View::Message);
  EXPECT_EQ(day.director.message(), "Lunch until 13:30");
  // Longer than the limit, so the text is cut to MaxMessage, not refused.
  day.director.ShowMessage(QString(500, u'x'));
  EXPECT_EQ(day.director.message().size(), AudienceDirector::MaxMessage);
  day.director.MatchStarting();
  day.director.ShowMessage(QStringLiteral("mid-match"));
  EXPECT_EQ(day.director.view(), View::GetReady) << "the match has the screen";
}

TEST(AudienceDirector, TheStandingsTurnTheirPagesAndOnlyTheTopTeamsShow) {
  struct Case {
    int teams;
    int pages;
  };
  // Twelve rows fill a page, so 13 teams need a second and 40 a fourth. An empty table still has
  // one page, and 40000 teams stop at ten.
  for (const Case c : {Case{0, 1}, Case{12, 1}, Case{13, 2}, Case{40, 4}, Case{40000, 10}}) {
    Day day;
    std::vector<Standing> table;
    for (int i = 0; i < c.teams; ++i) {
      // The first 30 teams tie in pairs: indexes 2 and 3 both get 2 + 1 = 3. From index 30 on the
      // rank is 0, which stands for no result yet.
      table.push_back({.rank = i < 30 ? i / 2 * 2 + 1 : 0, .team = QStringLiteral("Team %1").arg(i)});
    }
    day.director.SetStandings(table);
    day.director.Pick(View::Standings);
    EXPECT_EQ(day.director.pages(), c.pages) << c.teams;
    EXPECT_EQ(day.director.Timed(), c.pages > 1);
    std::vector<QString> seen;
    // Reads each page before letting its time run out, so after as many turns as pages the first
    // must be back.
    for (int turn = 0; turn < c.pages; ++turn) {
      EXPECT_EQ(day.director.page(), turn);
      for (const Standing& s : day.director.StandingsPage()) seen.push_back(s.team);
      const int before = day.changes;
      day.Pass(AudienceDirector::PageShown);
      if (c.pages > 1) {
        EXPECT_GT(day.changes, before) << "a turned page is repainted";
      }
    }
    EXPECT_EQ(day.director.page(), 0) << "the last page turns to the first";
    const int shown = std::min(c.teams, AudienceDirector::RowsPerPage * AudienceDirector::MostPages);
    // Fatal on purpose: the loop below indexes both lists up to this count.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(shown)) << c.teams;
    for (int i = 0; i < shown; ++i) EXPECT_EQ(seen[i], table[i].team) << "best first, each once";
    if (c.teams >= 13) {
      // The lower-case name still finds Team 3, whose rank is 3. Team 31 has none, whether it is
      // listed with rank 0 or, with 13 teams, absent from the table.
      EXPECT_EQ(day.director.RankOf(QStringLiteral("team 3")), 3)
          << "teams are found as the event knows them";
      EXPECT_EQ(day.director.RankOf(QStringLiteral("Team 31")), std::nullopt) << "no result, no rank";
    }
  }
}

}  // namespace
}  // namespace vellacorde
