#include "console/windows/audience_director.h"

#include <algorithm>

#include "console/event/team_names.h"
#include "console/windows/log.h"

namespace vellacorde {

QString EndedText(StopReason reason) {
  // Where the console's countdown has words of its own they are the room's too; time up has none there.
  if (reason == StopReason::Time) return QStringLiteral("Time Up");
  return QString::fromUtf8(CountdownAfterStop(reason));
}

AudienceDirector::AudienceDirector(const MatchClock& clock) : clock_(clock) {}

void AudienceDirector::Changed() {
  if (lcAudience().isDebugEnabled()) {
    const QString now = Describe();
    if (now != described_) qCDebug(lcAudience, "the room sees: %s", qPrintable(now));
    described_ = now;
  }
  if (changed_) changed_();
}

QString AudienceDirector::Describe() const {
  const auto number = [](const std::optional<EventMatch>& m) {
    return m ? QString::number(m->number) : QStringLiteral("none");
  };
  switch (view_) {
    case View::Clock:
      return QStringLiteral("clock");
    case View::NextMatch:
      return QStringLiteral("next match ") + number(nextMatch());
    case View::LastResult:
      return QStringLiteral("result of match ") +
             (lastResult_ ? QString::number(lastResult_->match.number) : QStringLiteral("none"));
    case View::Standings:
      return QStringLiteral("standings");
    case View::Blank:
      return QStringLiteral("blank");
    case View::Break:
      return QStringLiteral("break, then match ") + number(nextMatch());
    case View::Message:
      return QStringLiteral("message");
    case View::GetReady:
      return QStringLiteral("get ready");
    case View::Ended:
      return QStringLiteral("ended: ") + ended_;
  }
  return {};
}

AudienceDirector::View AudienceDirector::Idle() const {
  return nextMatch() ? View::NextMatch : View::Clock;
}

void AudienceDirector::Go(View view, bool byHand, bool keepBreak) {
  if (view != View::Break && !keepBreak) EndBreak();
  if (view == View::Standings && view_ != View::Standings) {
    pagesFrom_ = Now();
    shownPage_ = 0;
  }
  view_ = view;
  byHand_ = byHand;
  until_.reset();
  Changed();
}

void AudienceDirector::EndBreak() {
  // Unheard: the chime belongs to a break that ran its length.
  breakEnded_ = nullptr;
  breakUnder_ = false;
}

void AudienceDirector::Pick(View view) {
  if (view == View::Break || view == View::Message) return;
  Go(view, true);
}

void AudienceDirector::StartBreak(std::chrono::seconds length, std::function<void()> ended) {
  if (inMatch_) return;
  Go(View::Break, true);
  breakEnd_ = Now() + length;
  breakEnded_ = std::move(ended);
  shownBreakSecond_ = -1;
}

void AudienceDirector::ShowMessage(const QString& text) {
  if (inMatch_) return;
  // One line: what the operator typed, with its blanks tidied, as long as the screen can take it large.
  message_ = text.simplified().left(MaxMessage);
  Go(View::Message, true);
}

void AudienceDirector::SetMatchList(std::vector<EventMatch> matches) {
  list_ = std::move(matches);
  listIndex_.clear();
  for (std::size_t i = 0; i < list_.size(); ++i) listIndex_.insert(list_[i].number, i);
  Changed();
}

void AudienceDirector::SetStandings(std::vector<Standing> standings) {
  ranks_.clear();
  for (const Standing& s : standings) {
    if (s.rank > 0) ranks_.insert(TeamKey(s.team), s.rank);
  }
  const std::size_t shown = std::min<std::size_t>(standings.size(), RowsPerPage * MostPages);
  standings.resize(shown);
  top_ = std::move(standings);
  Changed();
}

void AudienceDirector::SetLastResult(const std::optional<MatchResult>& result) {
  lastResult_ = result;
  Changed();
}

void AudienceDirector::SetEventMatch(const std::optional<EventMatch>& match) {
  const bool moved = match != current_;
  current_ = match;
  if (moved) currentPlayed_ = false;
  // The event opened, or the operator moved on from a match that ended: the room sees what comes next.
  if (moved && !inMatch_ && !byHand_ && (view_ == View::Ended || view_ == View::Clock)) Go(Idle(), false);
  Changed();
}

void AudienceDirector::EventMatchChanged(const std::optional<EventMatch>& match) {
  SetEventMatch(match);
}

std::optional<EventMatch> AudienceDirector::nextMatch() const {
  if (!current_) return std::nullopt;
  if (!currentPlayed_) return current_;
  const auto at = listIndex_.constFind(current_->number);
  if (at == listIndex_.cend() || *at + 1 >= list_.size()) return std::nullopt;
  return list_[*at + 1];
}

std::optional<int> AudienceDirector::RankOf(const QString& team) const {
  const auto at = ranks_.constFind(TeamKey(team));
  if (at == ranks_.cend()) return std::nullopt;
  return *at;
}

int AudienceDirector::pages() const {
  return std::max(1, static_cast<int>((top_.size() + RowsPerPage - 1) / RowsPerPage));
}

int AudienceDirector::page() const {
  if (view_ != View::Standings) return 0;
  const auto shown = std::chrono::duration_cast<std::chrono::seconds>(Now() - pagesFrom_);
  return static_cast<int>((shown / PageShown) % pages());
}

std::span<const Standing> AudienceDirector::StandingsPage() const {
  const std::size_t first = static_cast<std::size_t>(page()) * RowsPerPage;
  if (first >= top_.size()) return {};
  const std::size_t count = std::min<std::size_t>(RowsPerPage, top_.size() - first);
  return std::span<const Standing>(top_).subspan(first, count);
}

QString AudienceDirector::breakText() const {
  const auto left = std::chrono::ceil<std::chrono::seconds>(breakEnd_ - Now()).count();
  if (left <= 0) return QStringLiteral("0:00");
  return QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

bool AudienceDirector::Timed() const {
  return until_.has_value() || breakUnder_ || view_ == View::Break ||
         (view_ == View::Standings && pages() > 1);
}

void AudienceDirector::Step() {
  const auto now = Now();
  if (breakUnder_ && now >= breakEnd_) {
    // The break ran out under a result: its chime all the same, and the result keeps its time.
    breakUnder_ = false;
    if (auto ended = std::exchange(breakEnded_, nullptr)) ended();
  }
  if (until_ && now >= *until_) {
    until_.reset();
    const bool backToBreak = breakUnder_;
    breakUnder_ = false;
    Go(backToBreak ? View::Break : Idle(), false);
    return;
  }
  if (view_ == View::Break) {
    if (now >= breakEnd_) {
      // Told once, and the room sees the match the break was waiting for.
      auto ended = std::exchange(breakEnded_, nullptr);
      Go(Idle(), false);
      if (ended) ended();
      return;
    }
    const auto second = std::chrono::ceil<std::chrono::seconds>(breakEnd_ - now).count();
    if (second != shownBreakSecond_) {
      shownBreakSecond_ = second;
      Changed();
    }
    return;
  }
  if (view_ == View::Standings && page() != shownPage_) {
    shownPage_ = page();
    Changed();
  }
}

void AudienceDirector::MatchStarting() {
  inMatch_ = true;
  countdown_ = QString::number(MatchLength);
  state_ = QStringLiteral("Get Ready");
  Go(View::GetReady, false);
}

void AudienceDirector::MatchStarted(std::chrono::steady_clock::time_point) {
  inMatch_ = true;
  currentPlayed_ = true;
  countdown_ = QString::number(MatchLength);
  state_ = QStringLiteral("Running");
  Go(View::Clock, false);
}

void AudienceDirector::MatchTicked(const TickReport& tick) {
  if (!tick.secondsLeft) return;
  const QString text = QString::number(*tick.secondsLeft);
  if (text == countdown_ && state_ == QStringLiteral("Running")) return;
  countdown_ = text;
  state_ = QStringLiteral("Running");
  Changed();
}

void AudienceDirector::MatchStopped(StopReason reason) {
  inMatch_ = false;
  countdown_ = QString::fromUtf8(CountdownAfterStop(reason));
  ended_ = EndedText(reason);
  state_ = ended_;
  // Held until the result is confirmed, or the operator moves on or picks another view.
  Go(View::Ended, false);
}

void AudienceDirector::StartAbandoned(StopReason reason) {
  inMatch_ = false;
  countdown_ = QString::fromUtf8(CountdownAfterStop(reason));
  ended_ = countdown_;
  state_ = ended_;
  Go(View::Ended, false);
  // No match ran, so there is no result to wait for: the match to play shows again before long.
  until_ = Now() + AbandonedShown;
}

void AudienceDirector::RobotHeld(Robot robot, bool held) {
  FlagOf(held_, robot) = held;
  Changed();
}

void AudienceDirector::ResultConfirmed(const MatchResult& result) {
  lastResult_ = result;
  if (inMatch_) {
    Changed();
    return;
  }
  // A result entered during a break shows for its time, and the break's countdown comes back after it.
  const bool inBreak = view_ == View::Break && breakEnded_;
  Go(View::LastResult, false, inBreak);
  breakUnder_ = inBreak;
  until_ = Now() + ResultShown;
}

}  // namespace vellacorde
