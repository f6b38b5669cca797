#include "console/event/event_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "core/errors.h"

namespace vellacorde {

namespace {

constexpr int Columns = 5;

class LineReader {
 public:
  LineReader(const QString& file, int line) : file_(file), line_(line) {}

  [[noreturn]] void Fail(const QString& what) const {
    throw FileFormatError(QStringLiteral("%1:%2: %3").arg(file_, QString::number(line_), what).toStdString());
  }

  // The cells of one line, RFC 4180: commas between cells, a cell in double quotes may hold commas and
  // doubled quotes. A line break inside quotes is refused: no team name spans two lines.
  QStringList Cells(const QString& text) const {
    QStringList cells;
    QString cell;
    qsizetype i = 0;
    while (true) {
      cell.clear();
      if (i < text.size() && text[i] == u'"') {
        ++i;
        while (true) {
          if (i >= text.size()) Fail(QStringLiteral("a quoted name is not closed on its line"));
          if (text[i] == u'"') {
            if (i + 1 < text.size() && text[i + 1] == u'"') {
              cell += u'"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          cell += text[i++];
        }
        if (i < text.size() && text[i] != u',')
          Fail(QStringLiteral("text after a quoted name's closing quote"));
      } else {
        while (i < text.size() && text[i] != u',') {
          if (text[i] == u'"') Fail(QStringLiteral("a quote inside a name that is not in quotes"));
          cell += text[i++];
        }
      }
      cells << cell;
      if (i >= text.size()) return cells;
      ++i;  // the comma
    }
  }

 private:
  const QString& file_;
  int line_;
};

// UTF-16 text has a NUL in every other byte of its Latin letters, with or without its byte order mark.
bool LooksLikeUtf16(QByteArrayView text) {
  if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) return true;
  const qsizetype n = std::min<qsizetype>(text.size(), 64) & ~qsizetype{1};
  if (n < 4) return false;
  qsizetype even = 0;
  qsizetype odd = 0;
  for (qsizetype i = 0; i < n; i += 2) {
    even += text[i] == '\0';
    odd += text[i + 1] == '\0';
  }
  const qsizetype pairs = n / 2;
  return (odd * 2 > pairs && even == 0) || (even * 2 > pairs && odd == 0);
}

}  // namespace

QStringList EventFile::Teams() const {
  QStringList teams;
  QSet<QString> seen;
  for (const auto& match : matches) {
    for (const QStringList& side : match.teams) {
      for (const QString& team : side) {
        if (!seen.contains(team)) {
          seen.insert(team);
          teams << team;
        }
      }
    }
  }
  return teams;
}

EventFile ParseEventFile(QByteArrayView text, const QString& shownName) {
  EventFile event;
  event.digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
  std::set<int> numbers;
  // Each team's spelling by its key: the first one written is the one shown.
  QHash<QString, QString> spelling;
  int lineNumber = 0;
  bool header = false;
  qsizetype at = 0;
  qsizetype total = 0;
  if (LooksLikeUtf16(text)) {
    LineReader(shownName, 1).Fail(QStringLiteral("UTF-16 text: save the match list as UTF-8"));
  }
  // Without a single line feed, a file whose lines end in CR alone would read as one long line.
  if (!text.contains('\n') && text.contains('\r') && text.indexOf('\r') + 1 < text.size()) {
    LineReader(shownName, 1)
        .Fail(QStringLiteral("lines that end in CR alone (an old Mac file): save the list with LF or CRLF "
                             "line ends"));
  }
  // Spreadsheets save UTF-8 with a byte order mark.
  if (text.startsWith("\xEF\xBB\xBF")) at = 3;
  while (at < text.size()) {
    ++lineNumber;
    const LineReader reader(shownName, lineNumber);
    qsizetype end = text.indexOf('\n', at);
    const bool lastLine = end < 0;
    if (lastLine) end = text.size();
    QByteArrayView raw = text.sliced(at, end - at);
    total = end;
    at = end + 1;
    if (raw.size() > MaxEventLine) {
      reader.Fail(QStringLiteral("a line longer than %1 bytes: not a match list").arg(MaxEventLine));
    }
    if (total > MaxEventFile) reader.Fail(QStringLiteral("the file goes on past 1 MiB: not a match list"));
    if (raw.endsWith('\r')) raw.chop(1);
    if (raw.contains('\0')) reader.Fail(QStringLiteral("binary data (a NUL byte): not a match list"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString line = utf8.decode(raw);
    if (utf8.hasError()) reader.Fail(QStringLiteral("not UTF-8 text"));
    if (line.trimmed().isEmpty()) continue;
    const QStringList cells = reader.Cells(line);
    if (cells.size() != Columns) {
      reader.Fail(
          QStringLiteral("%1 columns where match,one,one,two,two needs %2").arg(cells.size()).arg(Columns));
    }
    if (!header) {
      const QStringList expected{"match", "one", "one", "two", "two"};
      for (int i = 0; i < Columns; ++i) {
        if (cells[i].trimmed().compare(expected[i], Qt::CaseInsensitive) != 0) {
          reader.Fail(QStringLiteral("the header must read match,one,one,two,two"));
        }
      }
      header = true;
      continue;
    }
    bool number = false;
    const QString numberText = cells[0].trimmed();
    const int matchNumber = numberText.toInt(&number);
    if (!number || matchNumber < 1 || matchNumber > 9999 || numberText.startsWith(u'+')) {
      reader.Fail(QStringLiteral("the match number must be a whole number from 1 to 9999, not '%1'")
                      .arg(numberText.left(20)));
    }
    if (!numbers.insert(matchNumber).second) {
      reader.Fail(QStringLiteral("match %1 is listed twice").arg(matchNumber));
    }
    EventMatch match{matchNumber, {}};
    for (int side = 0; side < 2; ++side) {
      const QString alliance = side == 0 ? QStringLiteral("Alliance One") : QStringLiteral("Alliance Two");
      const QString first = TidyTeamName(cells[1 + 2 * side]);
      const QString second = TidyTeamName(cells[2 + 2 * side]);
      if (first.isEmpty()) reader.Fail(QStringLiteral("%1's first team has no name").arg(alliance));
      for (const QString& name : {first, second}) {
        if (const auto problem = TeamNameProblem(name)) reader.Fail(*problem);
      }
      match.teams[static_cast<std::size_t>(side)] << first;
      if (!second.isEmpty()) match.teams[static_cast<std::size_t>(side)] << second;
    }
    QSet<QString> inMatch;
    for (QStringList& side : match.teams) {
      for (QString& team : side) {
        const QString key = TeamKey(team);
        if (inMatch.contains(key))
          reader.Fail(QStringLiteral("%2 plays twice in match %1").arg(matchNumber).arg(team));
        inMatch.insert(key);
        if (const auto known = spelling.constFind(key); known != spelling.cend()) {
          team = *known;
        } else {
          spelling.insert(key, team);
        }
      }
    }
    event.lines[matchNumber] = lineNumber;
    event.matches.push_back(std::move(match));
  }
  if (!header) LineReader(shownName, 1).Fail(QStringLiteral("empty: no header match,one,one,two,two"));
  if (event.matches.empty())
    LineReader(shownName, lineNumber).Fail(QStringLiteral("no matches after the header"));
  return event;
}

EventFile ReadEventFile(const std::filesystem::path& path) {
  const QString shown = QString::fromStdString(path.string());
  const auto fail = [&](int error) -> EventFile {
    throw FileFormatError(
        QStringLiteral("%1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(error))).toStdString());
  };
  // Read only, and never a device or a fifo that would block start-up or answer without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    throw FileFormatError(QStringLiteral("%1: not a regular file").arg(shown).toStdString());
  }
  // One byte past the largest file taken, so that the parser can say where it went too far.
  QByteArray bytes(MaxEventFile + 2, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    got += n;
  }
  bytes.truncate(got);
  EventFile event = ParseEventFile(bytes, shown);
  event.name = QString::fromStdString(path.stem().string());
  return event;
}

}  // namespace vellacorde
