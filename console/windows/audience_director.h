#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "console/event/standings.h"
#include "console/match/match.h"
#include "console/session/event_match.h"
#include "console/session/session.h"

namespace vellacorde {

// Decides what the room sees, so that the projector follows the day without the operator: before a match the
// next match with its teams and their ranks; "Get Ready" through the start cue; the clock; how the match
// ended; after a confirmed result the result with the new ranks for a while; then the next match. A break
// shows the next match under its countdown and gives way to it at the end. The operator's pick of a view
// holds until the next of these steps. No widget: the audience display paints what it is told here.
class AudienceDirector : public MatchListener, public SessionListener {
 public:
  // The views, in the order the View menu's items have long been numbered by.
  enum class View { Clock, NextMatch, LastResult, Standings, Blank, Break, Message, GetReady, Ended };

  // How long the room sees a confirmed result before the next match, and a start abandoned in its cue.
  static constexpr std::chrono::seconds ResultShown{20};
  static constexpr std::chrono::seconds AbandonedShown{10};
  // The standings' pages: each row is a twelfth of the table's band (well over 1/30 of the screen), each page
  // shows this long, and only the top teams' pages turn: the export has every team.
  static constexpr int RowsPerPage = 12;
  static constexpr int MostPages = 10;
  static constexpr std::chrono::seconds PageShown{8};
  // The longest message line the operator can put on the screen.
  static constexpr qsizetype MaxMessage = 120;

  explicit AudienceDirector(const MatchClock& clock);

  // Told whenever what the room should see changed: the display repaints.
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

  View view() const { return view_; }
  // The operator picked the view: it holds until the next step of the day.
  bool PickedByHand() const { return byHand_; }

  // What the operator asks for. A pick of the break or of a message goes through StartBreak and ShowMessage.
  void Pick(View view);
  // A break of `length` on the match's clock, the next match under its countdown; `ended` is told once when
  // it is over (the console plays the break's end then), and the next match shows. Another pick, or a match
  // starting, ends it unheard.
  void StartBreak(std::chrono::seconds length, std::function<void()> ended);
  // A line the operator typed, shown large between matches; cut to MaxMessage characters.
  void ShowMessage(const QString& text);

  // What the event knows: its list in order (to find the match after the one just played), the standings
  // once per result, and the last result at start-up.
  void SetMatchList(std::vector<EventMatch> matches);
  void SetStandings(std::vector<Standing> standings);
  void SetLastResult(const std::optional<MatchResult>& result);
  // The event's current match, as the session or the event says it.
  void SetEventMatch(const std::optional<EventMatch>& match);

  // Takes the steps that time brings (the break's end, the result's and the abandoned start's time, the
  // standings' next page) and tells a change when there was one.
  void Step();
  // Whether Step has anything to do: the display's timer runs only then.
  bool Timed() const;

  // What each view shows.
  QString countdownText() const { return countdown_; }
  QString stateText() const { return state_; }
  // The Ended view's headline: time up, stopped, emergency stop.
  QString endedText() const { return ended_; }
  const std::optional<EventMatch>& eventMatch() const { return current_; }
  // The match the Next Match and Break views show: the current one, or the one after it in the list once it
  // has been played; none without an event or after the last match.
  std::optional<EventMatch> nextMatch() const;
  const std::optional<MatchResult>& lastResult() const { return lastResult_; }
  // A team's rank in the standings; none while it has no result (or there are no standings).
  std::optional<int> RankOf(const QString& team) const;
  // The page of the top teams that shows now, numbered from 0, and how many pages turn.
  std::span<const Standing> StandingsPage() const;
  int page() const;
  int pages() const;
  QString breakText() const;
  QString message() const { return message_; }
  RobotFlags held() const { return held_; }

  // What the match tells.
  void MatchStarting() override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchTicked(const TickReport& tick) override;
  void MatchStopped(StopReason reason) override;
  void StartAbandoned(StopReason reason) override;
  void RobotHeld(Robot robot, bool held) override;
  // What the session tells.
  void EventMatchChanged(const std::optional<EventMatch>& match) override;
  void ResultConfirmed(const MatchResult& result) override;

 private:
  // The view between matches: the next match, or the clock where there is none to show.
  View Idle() const;
  // `keepBreak`: a break still running goes on under the view (a result entered during it).
  void Go(View view, bool byHand, bool keepBreak = false);
  void EndBreak();
  void Changed();
  // The view in a few words, for the log.
  QString Describe() const;
  std::chrono::steady_clock::time_point Now() const { return clock_.Now(); }

  const MatchClock& clock_;
  std::function<void()> changed_;
  View view_ = View::Clock;
  bool byHand_ = false;
  bool inMatch_ = false;
  QString countdown_ = QStringLiteral("120");
  QString state_ = QStringLiteral("Ready");
  QString ended_;
  QString message_;
  RobotFlags held_{};
  std::optional<EventMatch> current_;
  // The current match's clock started since it became current: the next one is the one after it.
  bool currentPlayed_ = false;
  std::vector<EventMatch> list_;
  QHash<int, std::size_t> listIndex_;
  std::optional<MatchResult> lastResult_;
  // The top teams only, as many as the pages show; every team's rank by its key.
  std::vector<Standing> top_;
  QHash<QString, int> ranks_;
  // When a timed view gives way to the next match.
  std::optional<std::chrono::steady_clock::time_point> until_;
  std::chrono::steady_clock::time_point breakEnd_{};
  std::function<void()> breakEnded_;
  // A break runs on under the result shown during it.
  bool breakUnder_ = false;
  std::chrono::steady_clock::time_point pagesFrom_{};
  int shownPage_ = 0;
  qint64 shownBreakSecond_ = -1;
  QString described_;
};

// The Ended view's words for each way a match ends: time up, the operator's stop, the emergency stop.
QString EndedText(StopReason reason);

}  // namespace vellacorde
