#include "console/event/event_results.h"
#include "console/session/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "core/errors.h"

namespace vellacorde {

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw IoError(what + ": " + std::strerror(error), error);
}

void MakeDirectories(const std::filesystem::path& dir) {
  if (const MadeFolders made = MakePrivateFolders(dir); made.error != 0) {
    Fail("cannot make the folder " + made.at.string(), made.error);
  }
}

}  // namespace

std::filesystem::path DefaultResultsDir() {
  return StateDir() / "results";
}

std::filesystem::path ResultsPathFor(const std::filesystem::path& dir, const QString& eventName) {
  // The name is a file's stem and holds no slash; the one name that would climb out is refused here too.
  QString name = eventName;
  if (name.isEmpty() || name == "." || name == ".." || name.contains(u'/')) name = QStringLiteral("event");
  return dir / (name + QStringLiteral(".results.jsonl")).toStdString();
}

ResultsFile::ResultsFile(std::filesystem::path path) : path_(std::move(path)) {
  MakeDirectories(path_.parent_path());
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd_ < 0) Fail("cannot open " + path_.string(), errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno != 0 && !S_ISREG(st.st_mode) ? EINVAL : errno;
    ::close(fd_);
    Fail("cannot use " + path_.string() + " for results", error);
  }
  if (st.st_size == 0) return;
  // A last line without its newline is cut back to the line before it, so that the next one starts whole.
  off_t end = st.st_size;
  char c = 0;
  while (end > 0 && ::pread(fd_, &c, 1, end - 1) == 1 && c != '\n') --end;
  if (end != st.st_size && (::ftruncate(fd_, end) != 0 || ::fsync(fd_) != 0)) {
    const int error = errno;
    ::close(fd_);
    Fail("cannot cut the half line off " + path_.string(), error);
  }
}

ResultsFile::~ResultsFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ResultsFile::Append(const record::Result& result) {
  const QByteArray line = record::Serialised(record::ResultLine(result));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail("cannot write " + path_.string(), errno);
  ssize_t n = -1;
  do {
    n = ::write(fd_, line.constData(), static_cast<std::size_t>(line.size()));
  } while (n < 0 && errno == EINTR);
  if (n != line.size()) {
    const int error = n < 0 ? errno : ENOSPC;
    // A line cut short by a full disk is no result: the file goes back to its whole lines.
    if (n > 0 && ::ftruncate(fd_, st.st_size) != 0) {
      // Nothing more to do: the reader refuses the cut line, and the next open cuts it off.
    }
    Fail("cannot write " + path_.string(), error);
  }
  if (::fsync(fd_) != 0) Fail("cannot sync " + path_.string(), errno);
}

ResultsRead ReadResults(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail("cannot read " + path.string(), errno);
  QFile file;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    Fail("cannot read " + path.string(), error);
  }
  ResultsRead read;
  int number = 0;
  while (!file.atEnd()) {
    const QByteArray text = file.readLine();
    if (file.error() != QFileDevice::NoError) Fail("cannot read " + path.string(), EIO);
    ++number;
    // A last line without its newline was never confirmed.
    if (!text.endsWith('\n') && file.atEnd()) break;
    const auto line = record::Parse(text);
    if (!line || !std::holds_alternative<record::Result>(*line)) {
      read.badLines.push_back(number);
      continue;
    }
    read.results.push_back(std::get<record::Result>(*line));
  }
  return read;
}

std::map<int, record::Result> LatestByMatch(const std::vector<record::Result>& results) {
  std::map<int, record::Result> latest;
  for (const auto& result : results) latest.insert_or_assign(result.match.number, result);
  return latest;
}

std::vector<Standing> Standings(const std::vector<record::Result>& results, const QStringList& teams) {
  std::map<QString, Standing> byTeam;
  for (const QString& team : teams) byTeam[team].team = team;
  for (const auto& [number, result] : LatestByMatch(results)) {
    for (std::size_t side = 0; side < 2; ++side) {
      const int own = result.score[side];
      const int other = result.score[1 - side];
      for (const QString& team : result.match.teams[side]) {
        Standing& s = byTeam[team];
        s.team = team;
        ++s.matches;
        s.wins += own > other;
        s.losses += own < other;
        s.ties += own == other;
        s.pointsFor += own;
        s.pointsAgainst += other;
      }
    }
  }
  std::vector<Standing> table;
  for (auto& [name, standing] : byTeam) table.push_back(std::move(standing));
  std::stable_sort(table.begin(), table.end(), [](const Standing& a, const Standing& b) {
    if (a.wins != b.wins) return a.wins > b.wins;
    if (a.ties != b.ties) return a.ties > b.ties;
    if (a.difference() != b.difference()) return a.difference() > b.difference();
    const int folded = a.team.compare(b.team, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a.team < b.team;
  });
  return table;
}

namespace {

// A name as one line of the terminal's: control characters would move its cursor or forge a line.
QString Printable(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) {
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
    } else {
      out += c;
    }
  }
  return out;
}

QString CsvCell(const QString& text) {
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) {
    return text;
  }
  QString quoted = text;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

}  // namespace

QString StandingsText(const std::vector<Standing>& standings) {
  qsizetype width = 4;
  for (const auto& s : standings) width = std::max(width, Printable(s.team).size());
  const auto right = [](const QString& text, qsizetype columns) { return text.rightJustified(columns); };
  const auto number = [&](int n, qsizetype columns) { return right(QString::number(n), columns); };
  QString out = QStringLiteral("rank  ") + QStringLiteral("team").leftJustified(width) +
                QStringLiteral("  played  won  lost  tied    for  against   diff\n");
  int rank = 0;
  for (const auto& s : standings) {
    out += number(++rank, 4) + "  " + Printable(s.team).leftJustified(width) + "  " + number(s.matches, 6) +
           "  " + number(s.wins, 3) + "  " + number(s.losses, 4) + "  " + number(s.ties, 4) + "  " +
           number(s.pointsFor, 5) + "  " + number(s.pointsAgainst, 7) + "  " +
           right(QString::asprintf("%+d", s.difference()), 5) + "\n";
  }
  return out;
}

QString StandingsCsv(const std::vector<Standing>& standings) {
  QString out = QStringLiteral("rank,team,matches,wins,losses,ties,points_for,points_against\n");
  int rank = 0;
  for (const auto& s : standings) {
    QStringList cells{QString::number(++rank), CsvCell(s.team)};
    for (const int n : {s.matches, s.wins, s.losses, s.ties, s.pointsFor, s.pointsAgainst}) {
      cells << QString::number(n);
    }
    out += cells.join(u',') + u'\n';
  }
  return out;
}

}  // namespace vellacorde
