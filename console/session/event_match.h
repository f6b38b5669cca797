#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

namespace vellacorde {

// A match of an event: its number in the match list and each alliance's teams (one or two, One first). The
// session carries it for whoever follows the match (the record names it, the windows show it); the event
// says which it is.
struct EventMatch {
  int number = 0;
  std::array<QStringList, 2> teams;
  bool operator==(const EventMatch&) const = default;
};

// The wall clock as results and records write it, with its offset from UTC.
inline QString WallText(const QDateTime& wallClock) {
  return wallClock.toOffsetFromUtc(wallClock.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The highest score the console takes for an alliance.
inline constexpr int MaxScore = 9999;

// An event match's result as the operator entered it: each alliance's score, One first.
struct MatchResult {
  EventMatch match;
  std::array<int, 2> score{};
  // When it was entered, as the record's wall clock reads.
  QString wall;
};

}  // namespace vellacorde
