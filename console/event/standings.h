#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace vellacorde {

// One scored match as the standings take it: each alliance's teams, One first, and the score that counts.
struct ScoredMatch {
  std::array<QStringList, 2> teams;
  std::array<int, 2> score{};
};

struct Standing {
  // 1 for the best. Teams whose records are equal (wins, ties and points difference) share a rank, and the
  // next rank counts them all (1, 1, 3). 0 for a team with no result yet: it is listed after every ranked
  // team, unranked.
  int rank = 0;
  QString team;
  int matches = 0;
  int wins = 0;
  int losses = 0;
  int ties = 0;
  int pointsFor = 0;
  int pointsAgainst = 0;
  int difference() const { return pointsFor - pointsAgainst; }
  bool operator==(const Standing&) const = default;
};

// The event's one standings, for the audience display, the monitor and the export alike. Each team of an
// alliance is credited with the alliance's score. Ranked first, every team with at least one result: most
// wins, then most ties, then the larger points difference; then, unranked, the teams of `teams` that have no
// result yet. Within either group equal records are listed by name. Teams are one team when their names are
// (TeamKey); the first spelling met is shown.
std::vector<Standing> Standings(const std::vector<ScoredMatch>& matches, const QStringList& teams);

// The standings as a table for a terminal (an unranked team's rank reads "-"), and as CSV with a header line
// (an unranked team's rank cell is empty).
QString StandingsText(const std::vector<Standing>& standings);
QString StandingsCsv(const std::vector<Standing>& standings);

// A text cell of CSV: quoted as RFC 4180 asks when it holds a comma, a quote or a line break. A cell that a
// spreadsheet would take for a formula (it starts with =, +, -, @ or a tab) is written with a leading
// apostrophe, so that a team's name never runs as one.
QString CsvCell(const QString& text);

}  // namespace vellacorde
