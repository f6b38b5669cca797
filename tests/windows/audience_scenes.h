#pragma once

// The audience display put in each of its views with names that test it: long ones with and without blanks,
// Japanese, Arabic and emoji, and standings of a few pages. Shared by the views' tests and the screenshots.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "console/windows/audience_display.h"

namespace vellacorde::testing {

// 60 characters with no blank: the longest name the console takes, that no line break can help.
inline const QString NoBlankName =
    QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosisroboticsclub123");
inline const QString LongName = QStringLiteral("The Remarkably Persistent Gear Grinders of Low Wickham Hall");

inline EventMatch SceneMatch() {
  return {12,
          {QStringList{QStringLiteral("Gearbox Owls"), LongName},
           QStringList{QStringLiteral("東京ロボット工房 🤖"),
                       QStringLiteral("فريق الروبوتات الذكية")}}};
}

inline EventMatch NoBlankMatch() {
  return {13, {QStringList{NoBlankName}, QStringList{QStringLiteral("Café Cogs 🚀🇯🇵")}}};
}

// Standings of `teams` teams, the scene's own among the first, every one ranked.
inline std::vector<Standing> SceneStandings(int teams) {
  std::vector<Standing> table;
  QStringList names;
  for (const QStringList& side : SceneMatch().teams) names << side;
  names << NoBlankName;
  for (int i = 0; i < teams; ++i) {
    const QString name = i < names.size() ? names[i] : QStringLiteral("Team %1").arg(i + 1);
    table.push_back({.rank = i + 1,
                     .team = name,
                     .matches = 4,
                     .wins = std::max(0, 4 - i / 8),
                     .losses = std::min(4, i / 8),
                     .pointsFor = 200 - i,
                     .pointsAgainst = 100 + i});
  }
  return table;
}

// Puts `display` in `view` as the day would, through the director, with `match` current.
inline void SetScene(AudienceDisplay& display, const MatchClock& clock, AudienceDisplay::Mode view,
                     const EventMatch& match = SceneMatch()) {
  using Mode = AudienceDisplay::Mode;
  AudienceDirector& d = display.director();
  d.SetMatchList({match, {match.number + 1, match.teams}});
  d.SetStandings(SceneStandings(40));
  // Afresh: a scene before may have played the match.
  d.EventMatchChanged(std::nullopt);
  for (const Robot robot : Robots) d.RobotHeld(robot, false);
  d.EventMatchChanged(match);
  d.Pick(Mode::NextMatch);
  switch (view) {
    case Mode::NextMatch:
      break;
    case Mode::GetReady:
      d.MatchStarting();
      break;
    case Mode::Clock:
      d.MatchStarting();
      d.MatchStarted(clock.Now());
      d.MatchTicked([] {
        TickReport tick;
        tick.secondsLeft = 87;
        return tick;
      }());
      d.RobotHeld(Robot::AllianceTwoHighBot, true);
      break;
    case Mode::Ended:
      d.MatchStarting();
      d.MatchStarted(clock.Now());
      d.MatchStopped(StopReason::Time);
      break;
    case Mode::LastResult:
      d.ResultConfirmed(MatchResult{match, {148, 9999}, {}});
      break;
    case Mode::Break:
      d.StartBreak(std::chrono::minutes(10), {});
      break;
    case Mode::Message:
      d.ShowMessage(QStringLiteral("Lunch until 13:30: the pits stay open, the field closes"));
      break;
    case Mode::Standings:
    case Mode::Blank:
      d.Pick(view);
      break;
  }
}

inline const std::vector<std::pair<AudienceDisplay::Mode, const char*>>& SceneViews() {
  using Mode = AudienceDisplay::Mode;
  static const std::vector<std::pair<Mode, const char*>> views{
      {Mode::NextMatch, "next-match"}, {Mode::GetReady, "get-ready"}, {Mode::Clock, "clock"},
      {Mode::Ended, "ended"},          {Mode::LastResult, "result"},  {Mode::Standings, "standings"},
      {Mode::Break, "break"},          {Mode::Message, "message"},    {Mode::Blank, "blank"}};
  return views;
}

}  // namespace vellacorde::testing
