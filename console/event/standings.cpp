#include "console/event/standings.h"

#include <QHash>
#include <algorithm>
#include <tuple>

#include "console/event/team_names.h"
#include "core/terminal_text.h"

namespace vellacorde {

namespace {

// What a rank is decided by: equal records share one.
auto Record(const Standing& s) {
  return std::make_tuple(s.wins, s.ties, s.difference());
}

// A name as one line of the terminal's: control characters would move its cursor or forge a line.
QString Printable(const QString& text) {
  return QString::fromStdString(TerminalText(text.toStdString()));
}

QString RankText(int rank) {
  return rank > 0 ? QString::number(rank) : QStringLiteral("-");
}

}  // namespace

std::vector<Standing> Standings(const std::vector<ScoredMatch>& matches, const QStringList& teams) {
  std::vector<Standing> table;
  QHash<QString, std::size_t> byKey;
  // A name is folded once, however many matches it plays: a day of 9,999 matches names its teams 40,000
  // times.
  QHash<QString, QString> keyOf;
  const auto entry = [&](const QString& team) -> Standing& {
    auto known = keyOf.constFind(team);
    if (known == keyOf.cend()) known = keyOf.insert(team, TeamKey(team));
    const QString& key = *known;
    const auto found = byKey.constFind(key);
    if (found != byKey.cend()) return table[*found];
    byKey.insert(key, table.size());
    table.push_back({.team = team});
    return table.back();
  };
  for (const QString& team : teams) entry(team);
  for (const ScoredMatch& match : matches) {
    for (std::size_t side = 0; side < 2; ++side) {
      const int own = match.score[side];
      const int other = match.score[1 - side];
      for (const QString& team : match.teams[side]) {
        Standing& s = entry(team);
        ++s.matches;
        s.wins += own > other;
        s.losses += own < other;
        s.ties += own == other;
        s.pointsFor += own;
        s.pointsAgainst += other;
      }
    }
  }
  // Each team's key once, in the order of `table`: taken inside the sort's comparison it was most of the
  // time for a large event.
  std::vector<QString> keys(table.size());
  for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) keys[it.value()] = it.key();
  std::vector<std::size_t> order(table.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const Standing& a = table[i];
    const Standing& b = table[j];
    if ((a.matches > 0) != (b.matches > 0)) return a.matches > 0;
    if (Record(a) != Record(b)) return Record(a) > Record(b);
    return keys[i] != keys[j] ? keys[i] < keys[j] : a.team < b.team;
  });
  std::vector<Standing> sorted;
  sorted.reserve(table.size());
  for (const std::size_t i : order) sorted.push_back(std::move(table[i]));
  table = std::move(sorted);
  for (std::size_t i = 0; i < table.size(); ++i) {
    Standing& s = table[i];
    if (s.matches == 0) break;
    s.rank = i > 0 && Record(table[i - 1]) == Record(s) ? table[i - 1].rank : static_cast<int>(i) + 1;
  }
  return table;
}

QString CsvCell(const QString& text) {
  QString cell = text;
  if (!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell[0])) cell.prepend(u'\'');
  if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r')) {
    return cell;
  }
  cell.replace(u'"', QStringLiteral("\"\""));
  return u'"' + cell + u'"';
}

QString StandingsText(const std::vector<Standing>& standings) {
  qsizetype width = 4;
  for (const auto& s : standings) width = std::max(width, Printable(s.team).size());
  const auto right = [](const QString& text, qsizetype columns) { return text.rightJustified(columns); };
  const auto number = [&](int n, qsizetype columns) { return right(QString::number(n), columns); };
  QString out = QStringLiteral("rank  ") + QStringLiteral("team").leftJustified(width) +
                QStringLiteral("  played  won  lost  tied    for  against   diff\n");
  for (const auto& s : standings) {
    out += right(RankText(s.rank), 4) + "  " + Printable(s.team).leftJustified(width) + "  " +
           number(s.matches, 6) + "  " + number(s.wins, 3) + "  " + number(s.losses, 4) + "  " +
           number(s.ties, 4) + "  " + number(s.pointsFor, 5) + "  " + number(s.pointsAgainst, 7) + "  " +
           right(QString::asprintf("%+d", s.difference()), 5) + "\n";
  }
  return out;
}

QString StandingsCsv(const std::vector<Standing>& standings) {
  QString out = QStringLiteral("rank,team,matches,wins,losses,ties,points_for,points_against\n");
  for (const auto& s : standings) {
    QStringList cells{s.rank > 0 ? QString::number(s.rank) : QString(), CsvCell(s.team)};
    for (const int n : {s.matches, s.wins, s.losses, s.ties, s.pointsFor, s.pointsAgainst}) {
      cells << QString::number(n);
    }
    out += cells.join(u',') + u'\n';
  }
  return out;
}

}  // namespace vellacorde
