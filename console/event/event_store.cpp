#include "console/event/event_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "console/event/results_file.h"
#include "console/event/sqlite_handle.h"
#include "console/session/state_files.h"
#include "core/errors.h"

namespace vellacorde {

namespace fs = std::filesystem;

namespace {

// "VCEV" in the file's header: an event database, not another program's SQLite file.
constexpr std::int64_t ApplicationId = 0x56434556;
constexpr std::int64_t SchemaVersion = 1;
constexpr const char* Interrupted = "interrupted";
// An event of a few hundred matches takes a few hundred kilobytes: a file far beyond that is no event, and
// checking it would hold the start.
constexpr off_t MaxDatabase = 64 * 1024 * 1024;
static_assert(MaxScore == 9999, "the schema checks scores against 9999");

// STRICT: a value of the wrong type is refused when written and found by the integrity check when read.
constexpr const char* Schema = R"sql(
CREATE TABLE event (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  list_path TEXT NOT NULL,
  list_digest TEXT NOT NULL,
  created TEXT NOT NULL,
  current_match INTEGER REFERENCES matches (number)
) STRICT;
CREATE TABLE teams (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE
) STRICT;
CREATE TABLE matches (
  number INTEGER PRIMARY KEY CHECK (number BETWEEN 1 AND 9999),
  position INTEGER UNIQUE CHECK (position >= 0),
  line INTEGER NOT NULL CHECK (line >= 1)
) STRICT;
CREATE TABLE slots (
  match_number INTEGER NOT NULL REFERENCES matches (number),
  alliance INTEGER NOT NULL CHECK (alliance IN (0, 1)),
  place INTEGER NOT NULL CHECK (place IN (0, 1)),
  team INTEGER NOT NULL REFERENCES teams (id),
  PRIMARY KEY (match_number, alliance, place)
) STRICT, WITHOUT ROWID;
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  match_number INTEGER NOT NULL REFERENCES matches (number),
  started TEXT NOT NULL,
  ended TEXT,
  how TEXT
) STRICT;
CREATE TABLE results (
  id INTEGER PRIMARY KEY,
  match_number INTEGER NOT NULL REFERENCES matches (number),
  score_one INTEGER NOT NULL CHECK (score_one BETWEEN 0 AND 9999),
  score_two INTEGER NOT NULL CHECK (score_two BETWEEN 0 AND 9999),
  entered TEXT NOT NULL,
  run INTEGER REFERENCES runs (id)
) STRICT;
CREATE INDEX runs_by_match ON runs (match_number);
CREATE INDEX results_by_match ON results (match_number);
)sql";

QString Shown(const fs::path& path) {
  return QString::fromStdString(path.string());
}

QString AllianceName(std::size_t side) {
  return side == 0 ? QStringLiteral("Alliance One") : QStringLiteral("Alliance Two");
}

QString ScoreText(const std::array<int, 2>& score) {
  return QStringLiteral("%1-%2").arg(score[0]).arg(score[1]);
}

bool ValidWall(const QString& text) {
  return QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// How a run ended, as the match names its stop reasons: a few lower-case words.
bool ValidHow(const QString& how) {
  if (how.isEmpty() || how.size() > 40) return false;
  return std::all_of(how.begin(), how.end(), [](QChar c) { return (c >= u'a' && c <= u'z') || c == u' '; });
}

// The event's name and its file's, from the list's: letters, digits, '-', '_' and '.', nothing hidden.
QString SafeName(const QString& name) {
  QString safe;
  for (const QChar c : name.left(40))
    safe += c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' ? c : u'_';
  if (safe.isEmpty()) safe = QStringLiteral("event");
  if (safe.startsWith(u'.')) safe[0] = u'_';
  return safe;
}

// The list's name, then a digest of its canonical path: two lists of one name in two folders are two events.
fs::path DatabaseFileName(const QString& stem, const QString& canonicalList) {
  const QByteArray digest =
      QCryptographicHash::hash(canonicalList.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return (SafeName(stem) + u'-' + QString::fromLatin1(digest) + QStringLiteral(".sqlite")).toStdString();
}

[[noreturn]] void NotAnEvent(const fs::path& path, const QString& why) {
  throw FileFormatError(QStringLiteral("%1: not an event database: %2").arg(Shown(path), why).toStdString());
}

// Why a write or a read failed, in the operator's words, with the errno for IoError.
std::pair<QString, int> Why(const sqlite::Failure& failure) {
  const int primary = failure.code() & 0xFF;
  const int system = failure.systemError();
  switch (primary) {
    case SQLITE_FULL:
      return {QStringLiteral("the disk is full"), ENOSPC};
    case SQLITE_READONLY:
      return {QStringLiteral("the database or its folder is read-only"), EROFS};
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      if (system == EROFS || system == EACCES || system == EPERM) {
        return {QStringLiteral("the database or its folder is read-only (%1)")
                    .arg(QString::fromLocal8Bit(std::strerror(system))),
                system};
      }
      if (system == ENOSPC || system == EDQUOT) return {QStringLiteral("the disk is full"), ENOSPC};
      return {QStringLiteral("the disk failed (%1)")
                  .arg(system != 0 ? QString::fromLocal8Bit(std::strerror(system))
                                   : QString::fromUtf8(failure.what())),
              system != 0 ? system : EIO};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {QStringLiteral("another program is writing to the database"), EBUSY};
    default:
      return {QString::fromUtf8(failure.what()), system != 0 ? system : EIO};
  }
}

// The database's device and inode, as the path names them now.
std::optional<std::pair<dev_t, ino_t>> Identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Syncs a folder, so that a file made or renamed in it survives a power cut.
int SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Held while a console has the event: flock on a file of its own beside the database, so that SQLite's own
// locks (which readers need) are untouched and the kernel lets go of it however the console ends.
class LockFile {
 public:
  // `folder` names the lock's folder in a message: "the state folder", "the folder".
  static LockFile Take(const fs::path& path, const QString& event, const QString& folder) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
      const int error = errno;
      const QString reason = QString::fromLocal8Bit(std::strerror(error));
      if (error == EROFS || error == EACCES) {
        throw IoError(QStringLiteral("cannot keep the event: %1 %2 is read-only (%3)")
                          .arg(folder, Shown(path.parent_path()), reason)
                          .toStdString(),
                      error);
      }
      throw IoError(QStringLiteral("cannot hold the event %1: cannot make %2 (%3)")
                        .arg(event, Shown(path), reason)
                        .toStdString(),
                    error);
    }
    LockFile lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      throw IoError(QStringLiteral("cannot hold the event %1: %2 is not a lock file")
                        .arg(event, Shown(path))
                        .toStdString(),
                    EINVAL);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error != EWOULDBLOCK) {
        throw IoError(QStringLiteral("cannot hold the event %1: %2")
                          .arg(event, QString::fromLocal8Bit(std::strerror(error)))
                          .toStdString(),
                      error);
      }
      char text[24] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      bool number = false;
      const qint64 pid =
          QByteArray(text, n > 0 ? static_cast<qsizetype>(n) : 0).trimmed().toLongLong(&number);
      const QString who = number && pid > 0 ? QStringLiteral(" (process %1)").arg(pid) : QString();
      throw IoError(
          QStringLiteral("the event %1 is open in another console%2: one console runs an event at a "
                         "time; close that one first")
              .arg(event, who)
              .toStdString(),
          EWOULDBLOCK);
    }
    // Who holds it, for the message a second console gives.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.constData(), static_cast<std::size_t>(pid.size()), 0) < 0) {
      // The lock holds all the same; only the other console's message goes without the process number.
    }
    return lock;
  }
  LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LockFile& operator=(LockFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_;
};

// The folder must be one the console could have made (MakePrivateFolders), and is made when missing.
void EnsureFolder(const fs::path& folder, const fs::path& stateDir) {
  const MadeFolders made = MakePrivateFolders(folder, stateDir);
  if (made.error == 0) return;
  const QString at = Shown(made.at);
  if (made.error == EPERM) {
    const QString why = made.owner ? QStringLiteral("belongs to another user (uid %1)").arg(*made.owner)
                                   : QStringLiteral("is writable by every user");
    throw IoError(QStringLiteral("cannot keep the event in %1: it %2, so another user could put files there; "
                                 "make it your own and private (chmod 700), or remove it")
                      .arg(at, why)
                      .toStdString(),
                  EPERM);
  }
  if (made.error == EROFS || made.error == EACCES) {
    throw IoError(QStringLiteral("cannot keep the event: the state folder %1 is read-only (%2)")
                      .arg(at, QString::fromLocal8Bit(std::strerror(made.error)))
                      .toStdString(),
                  made.error);
  }
  throw IoError(QStringLiteral("cannot keep the event: cannot make the folder %1 (%2)")
                    .arg(at, QString::fromLocal8Bit(std::strerror(made.error)))
                    .toStdString(),
                made.error);
}

// For a reader, which makes nothing: the folders that exist must still be the operator's own.
void CheckFolder(const fs::path& folder, const fs::path& stateDir) {
  for (const fs::path& dir : {stateDir, folder}) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) continue;
    if (st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) != 0) {
      throw IoError(QStringLiteral("%1 is not the operator's own private folder: not read")
                        .arg(Shown(dir))
                        .toStdString(),
                    EPERM);
    }
  }
}

// Whether `path` is an SQLite file: its header says so. FileFormatError when it cannot be read at all.
bool IsDatabaseFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    throw FileFormatError(QStringLiteral("%1: %2")
                              .arg(Shown(path), QString::fromLocal8Bit(std::strerror(errno)))
                              .toStdString());
  }
  struct stat st {};
  char header[16] = {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool read = regular && ::read(fd, header, sizeof header) == sizeof header;
  ::close(fd);
  return read && std::memcmp(header, "SQLite format 3", sizeof header) == 0;
}

struct TeamRow {
  std::int64_t id = 0;
  QString name;
  QString key;
};

struct MatchRow {
  int number = 0;
  std::optional<int> position;
  int line = 1;
  // By alliance and place: the team's id.
  std::array<std::array<std::optional<std::int64_t>, 2>, 2> places{};
};

struct RunRow {
  std::int64_t id = 0;
  int match = 0;
  QString started;
  std::optional<QString> ended;
  // Empty while it runs.
  QString how;
};

struct ResultRow {
  std::int64_t id = 0;
  int match = 0;
  std::array<int, 2> score{};
  QString entered;
  std::optional<std::int64_t> run;
};

// Everything the database holds, checked as it was read.
struct Model {
  QString name;
  QString listPath;
  QString digest;
  std::optional<int> current;
  std::map<std::int64_t, TeamRow> teams;
  // Every match, those no longer in the list included (they keep their runs).
  std::map<int, MatchRow> matches;
  // The numbers of the list's matches, in its order.
  std::vector<int> listed;
  std::vector<RunRow> runs;
  std::vector<ResultRow> results;
  // Indexes into runs and results, oldest first, by match number.
  std::map<int, std::vector<std::size_t>> runsOf;
  std::map<int, std::vector<std::size_t>> resultsOf;

  const RunRow* LastRun(int number) const {
    const auto it = runsOf.find(number);
    return it == runsOf.end() ? nullptr : &runs[it->second.back()];
  }
  const ResultRow* LastResult(int number) const {
    const auto it = resultsOf.find(number);
    return it == resultsOf.end() ? nullptr : &results[it->second.back()];
  }
  EventMatch MatchNumbered(int number) const {
    EventMatch match{number, {}};
    const MatchRow& row = matches.at(number);
    for (std::size_t side = 0; side < 2; ++side) {
      for (const auto& team : row.places[side]) {
        if (team) match.teams[side] << teams.at(*team).name;
      }
    }
    return match;
  }
};

using SchemaRows = std::vector<std::array<std::optional<QString>, 4>>;

SchemaRows SchemaOf(const sqlite::Connection& db) {
  sqlite::Statement s(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
  SchemaRows rows;
  while (s.Step()) {
    rows.push_back({s.OptionalText(0), s.OptionalText(1), s.OptionalText(2), s.OptionalText(3, 100'000)});
  }
  return rows;
}

const SchemaRows& ExpectedSchema() {
  static const SchemaRows rows = [] {
    const sqlite::Connection db = sqlite::Connection::InMemory();
    db.Execute(Schema);
    return SchemaOf(db);
  }();
  return rows;
}

std::int64_t Pragma(const sqlite::Connection& db, const char* sql) {
  sqlite::Statement s(db, sql);
  if (!s.Step()) throw sqlite::BadValue(std::string(sql) + " gave nothing");
  return s.Integer(0);
}

// The file against the schema of an event database, object by object, then SQLite's own checks of what is
// stored. Nothing of the file is used before this.
void CheckDatabase(const sqlite::Connection& db, const fs::path& path) {
  if (Pragma(db, "PRAGMA application_id") != ApplicationId) {
    NotAnEvent(path, QStringLiteral("it is some other program's SQLite file"));
  }
  if (const std::int64_t version = Pragma(db, "PRAGMA user_version"); version != SchemaVersion) {
    NotAnEvent(path, QStringLiteral("it is of another version (%1) than this console's (%2)")
                         .arg(version)
                         .arg(SchemaVersion));
  }
  const SchemaRows found = SchemaOf(db);
  const SchemaRows& expected = ExpectedSchema();
  const auto describe = [](const std::array<std::optional<QString>, 4>& row) {
    return QStringLiteral("%1 '%2'").arg(row[0].value_or("object"), row[1].value_or(""));
  };
  for (const auto& row : found) {
    const bool known =
        std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e[1] == row[1]; });
    if (!known) NotAnEvent(path, QStringLiteral("it has a %1 that no event database has").arg(describe(row)));
  }
  for (const auto& row : expected) {
    const auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f[1] == row[1]; });
    if (it == found.end()) NotAnEvent(path, QStringLiteral("it has no %1").arg(describe(row)));
    if (*it != row) NotAnEvent(path, QStringLiteral("its %1 is not an event database's").arg(describe(*it)));
  }
  sqlite::Statement integrity(db, "PRAGMA integrity_check(5)");
  if (!integrity.Step()) NotAnEvent(path, QStringLiteral("SQLite cannot check it"));
  if (const QString verdict = integrity.Text(0); verdict != "ok") {
    NotAnEvent(path, QStringLiteral("it is damaged (%1)").arg(verdict.left(200)));
  }
  sqlite::Statement keys(db, "PRAGMA foreign_key_check");
  if (keys.Step()) {
    NotAnEvent(path,
               QStringLiteral("a row of %1 refers to something that is not there").arg(keys.Text(0, 100)));
  }
}

// Reads every row, checking each value as the console would have written it.
Model Load(const sqlite::Connection& db, const fs::path& path) {
  const auto bad = [&](const QString& why) { NotAnEvent(path, why); };
  Model m;
  const sqlite::Transaction snapshot(db, sqlite::Transaction::Kind::Read);
  {
    sqlite::Statement s(db, "SELECT name, list_path, list_digest, created, current_match FROM event");
    if (!s.Step()) bad(QStringLiteral("it names no event"));
    m.name = s.Text(0, 400);
    m.listPath = s.Text(1);
    m.digest = s.Text(2, 100);
    if (m.name != SafeName(m.name)) bad(QStringLiteral("its name is not one the console gives"));
    if (!ValidWall(s.Text(3, 100))) bad(QStringLiteral("the time it was made is no time"));
    if (const auto current = s.OptionalInteger(4)) m.current = static_cast<int>(*current);
  }
  {
    sqlite::Statement s(db, "SELECT id, name, name_key FROM teams ORDER BY id");
    while (s.Step()) {
      TeamRow team{s.Integer(0), s.Text(1, 4096), s.Text(2, 4096)};
      if (team.name.isEmpty() || TidyTeamName(team.name) != team.name) {
        bad(QStringLiteral("team %1's name is not tidy").arg(team.id));
      }
      if (const auto problem = TeamNameProblem(team.name))
        bad(QStringLiteral("team %1: %2").arg(team.id).arg(*problem));
      if (team.key != TeamKey(team.name))
        bad(QStringLiteral("team %1 is filed under another name").arg(team.id));
      m.teams.emplace(team.id, std::move(team));
    }
  }
  std::map<int, int> byPosition;
  {
    sqlite::Statement s(db, "SELECT number, position, line FROM matches ORDER BY number");
    while (s.Step()) {
      MatchRow match;
      match.number = static_cast<int>(s.Integer(0));
      if (const auto position = s.OptionalInteger(1)) {
        match.position = static_cast<int>(std::clamp<std::int64_t>(*position, -1, 1'000'000));
        byPosition[*match.position] = match.number;
      }
      match.line = static_cast<int>(std::clamp<std::int64_t>(s.Integer(2), 0, 1'000'000));
      if (match.number < 1 || match.number > 9999 || match.line < 1 ||
          (match.position && *match.position < 0)) {
        bad(QStringLiteral("match %1 is out of range").arg(match.number));
      }
      m.matches.emplace(match.number, match);
    }
  }
  for (const auto& [position, number] : byPosition) m.listed.push_back(number);
  if (m.listed.empty()) bad(QStringLiteral("it has no matches"));
  {
    sqlite::Statement s(db, "SELECT match_number, alliance, place, team FROM slots");
    while (s.Step()) {
      const auto number = static_cast<int>(s.Integer(0));
      const std::int64_t alliance = s.Integer(1);
      const std::int64_t place = s.Integer(2);
      const std::int64_t team = s.Integer(3);
      const auto match = m.matches.find(number);
      if (match == m.matches.end() || alliance < 0 || alliance > 1 || place < 0 || place > 1 ||
          !m.teams.contains(team)) {
        bad(QStringLiteral("a team's place in match %1 is not one").arg(number));
      }
      match->second.places[static_cast<std::size_t>(alliance)][static_cast<std::size_t>(place)] = team;
    }
  }
  for (const auto& [number, match] : m.matches) {
    std::set<std::int64_t> seen;
    for (const auto& side : match.places) {
      if (match.position && !side[0])
        bad(QStringLiteral("match %1 has an alliance without a team").arg(number));
      if (!side[0] && side[1]) bad(QStringLiteral("match %1 has a second team without a first").arg(number));
      for (const auto& team : side) {
        if (team && !seen.insert(*team).second) bad(QStringLiteral("match %1 has a team twice").arg(number));
      }
    }
  }
  if (m.current && !(m.matches.contains(*m.current) && m.matches.at(*m.current).position)) {
    bad(QStringLiteral("its current match is not in its list"));
  }
  {
    sqlite::Statement s(db, "SELECT id, match_number, started, ended, how FROM runs ORDER BY id");
    while (s.Step()) {
      RunRow run{s.Integer(0), static_cast<int>(s.Integer(1)), s.Text(2, 100), s.OptionalText(3, 100),
                 s.OptionalText(4, 100).value_or(QString())};
      if (!m.matches.contains(run.match) || !ValidWall(run.started) ||
          (run.ended && !ValidWall(*run.ended)) || (!run.how.isEmpty() && !ValidHow(run.how)) ||
          (run.ended && run.how.isEmpty())) {
        bad(QStringLiteral("run %1 is not one the console keeps").arg(run.id));
      }
      m.runsOf[run.match].push_back(m.runs.size());
      m.runs.push_back(std::move(run));
    }
  }
  {
    sqlite::Statement s(
        db, "SELECT id, match_number, score_one, score_two, entered, run FROM results ORDER BY id");
    while (s.Step()) {
      const std::int64_t one = s.Integer(2);
      const std::int64_t two = s.Integer(3);
      ResultRow result{
          s.Integer(0), static_cast<int>(s.Integer(1)), {}, s.Text(4, 100), s.OptionalInteger(5)};
      const auto run =
          std::find_if(m.runs.begin(), m.runs.end(), [&](const RunRow& r) { return result.run == r.id; });
      const bool scored = m.matches.contains(result.match) && m.matches.at(result.match).position;
      if (!scored || one < 0 || one > MaxScore || two < 0 || two > MaxScore || !ValidWall(result.entered) ||
          (result.run && (run == m.runs.end() || run->match != result.match))) {
        bad(QStringLiteral("result %1 is not one the console keeps").arg(result.id));
      }
      result.score = {static_cast<int>(one), static_cast<int>(two)};
      m.resultsOf[result.match].push_back(m.results.size());
      m.results.push_back(std::move(result));
    }
  }
  return m;
}

PlayState StateOf(const RunRow* run, const ResultRow* result) {
  if (run && run->how.isEmpty()) return PlayState::Running;
  if (result) return !run || result->run == run->id ? PlayState::Scored : PlayState::Replayed;
  return run ? PlayState::Played : PlayState::ToPlay;
}

std::int64_t InsertTeam(const sqlite::Connection& db, const QString& name) {
  sqlite::Statement s(db, "INSERT INTO teams (name, name_key) VALUES (?1, ?2) RETURNING id");
  s.Bind(1, name).Bind(2, TeamKey(name));
  if (!s.Step()) throw sqlite::Failure("a team was not added", SQLITE_ERROR, 0);
  const std::int64_t id = s.Integer(0);
  s.Run();
  return id;
}

// The list's matches in its order, with their teams by id.
void WriteMatches(const sqlite::Connection& db, const EventFile& list,
                  const QHash<QString, std::int64_t>& idOfKey) {
  db.Execute("UPDATE matches SET position = NULL");
  for (std::size_t i = 0; i < list.matches.size(); ++i) {
    const EventMatch& match = list.matches[i];
    sqlite::Statement upsert(
        db,
        "INSERT INTO matches (number, position, line) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (number) DO UPDATE SET position = excluded.position, line = excluded.line");
    upsert.Bind(1, match.number)
        .Bind(2, static_cast<std::int64_t>(i))
        .Bind(3, list.lines.at(match.number))
        .Run();
    sqlite::Statement(db, "DELETE FROM slots WHERE match_number = ?1").Bind(1, match.number).Run();
    for (std::size_t side = 0; side < 2; ++side) {
      for (qsizetype place = 0; place < match.teams[side].size(); ++place) {
        sqlite::Statement slot(
            db, "INSERT INTO slots (match_number, alliance, place, team) VALUES (?1, ?2, ?3, ?4)");
        slot.Bind(1, match.number)
            .Bind(2, static_cast<std::int64_t>(side))
            .Bind(3, static_cast<std::int64_t>(place))
            .Bind(4, idOfKey.value(TeamKey(match.teams[side][place])))
            .Run();
      }
    }
  }
}

// A results file of the list's name, taken in with a new event only when it is the operator's own and every
// result in it fits the list: a file kept under the same name for another list is left alone.
struct Carried {
  fs::path path;
  std::vector<MatchResult> results;
};

std::optional<Carried> CarriedResults(const fs::path& stateDir, const QString& fileName,
                                      const EventFile& list, QStringList& notes) {
  const fs::path folder = stateDir / "results";
  const fs::path path = ResultsPathFor(folder, fileName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const QString shown = Shown(path);
  const auto skip = [&](const QString& why) -> std::optional<Carried> {
    notes << QStringLiteral("%1 not taken in: %2").arg(shown, why);
    return std::nullopt;
  };
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0 || dir.st_uid != ::geteuid() || (dir.st_mode & S_IWOTH) != 0 ||
      !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    return skip(QStringLiteral("it or its folder is not the operator's own"));
  }
  ResultsRead read;
  try {
    read = ReadResults(path);
  } catch (const IoError& error) {
    return skip(QString::fromUtf8(error.what()));
  }
  if (!read.badLines.empty()) {
    return skip(QStringLiteral("line %1 is not a result line").arg(read.badLines.front()));
  }
  std::map<int, const EventMatch*> byNumber;
  for (const auto& match : list.matches) byNumber[match.number] = &match;
  const auto keys = [](const QStringList& teams) {
    std::set<QString> set;
    for (const QString& team : teams) set.insert(TeamKey(team));
    return set;
  };
  for (const MatchResult& result : read.results) {
    const auto it = byNumber.find(result.match.number);
    if (it == byNumber.end() || keys(it->second->teams[0]) != keys(result.match.teams[0]) ||
        keys(it->second->teams[1]) != keys(result.match.teams[1])) {
      return skip(QStringLiteral("its match %1 is not this list's match %1, so it was kept for another list "
                                 "of this name (or before the list changed)")
                      .arg(result.match.number));
    }
  }
  if (read.results.empty()) return std::nullopt;
  return Carried{path, std::move(read.results)};
}

// A new event from the list, made whole under a name of its own and then put in place, so that a start killed
// half way leaves no half event.
void CreateEvent(const fs::path& db, const EventFile& list, const QString& canonical,
                 const fs::path& stateDir, const QString& resultsName, QStringList& notes) {
  const fs::path making = fs::path(db.string() + ".new");
  const auto fail = [&](const QString& why, int error) {
    ::unlink(making.c_str());
    throw IoError(QStringLiteral("cannot make the event %1 in %2: %3")
                      .arg(list.name, Shown(db.parent_path()), why)
                      .toStdString(),
                  error);
  };
  ::unlink(making.c_str());
  ::unlink((making.string() + "-journal").c_str());
  const int fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) fail(QString::fromLocal8Bit(std::strerror(errno)), errno);
  ::close(fd);
  std::optional<Carried> carried = CarriedResults(stateDir, resultsName, list, notes);
  try {
    const sqlite::Connection connection(making, sqlite::Connection::Mode::ReadWrite);
    connection.Execute("PRAGMA synchronous = FULL");
    sqlite::Transaction transaction(connection);
    connection.Execute(Schema);
    connection.Execute(("PRAGMA application_id = " + std::to_string(ApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(SchemaVersion))
                           .c_str());
    sqlite::Statement(
        connection,
        "INSERT INTO event (id, name, list_path, list_digest, created) VALUES (1, ?1, ?2, ?3, ?4)")
        .Bind(1, SafeName(list.name))
        .Bind(2, canonical)
        .Bind(3, QString::fromLatin1(list.digest.toHex()))
        .Bind(4, WallText(QDateTime::currentDateTime()))
        .Run();
    QHash<QString, std::int64_t> idOfKey;
    for (const QString& team : list.Teams()) idOfKey.insert(TeamKey(team), InsertTeam(connection, team));
    WriteMatches(connection, list, idOfKey);
    if (carried) {
      for (const MatchResult& result : carried->results) {
        sqlite::Statement(
            connection,
            "INSERT INTO results (match_number, score_one, score_two, entered) VALUES (?1, ?2, ?3, ?4)")
            .Bind(1, result.match.number)
            .Bind(2, result.score[0])
            .Bind(3, result.score[1])
            .Bind(4, result.wall)
            .Run();
      }
    }
    transaction.Commit();
  } catch (const sqlite::Failure& failure) {
    const auto [why, error] = Why(failure);
    fail(why, error);
  }
  // Its bytes first, then its name: a power cut leaves the new event whole or leaves none.
  if (const int sync = ::open(making.c_str(), O_RDONLY | O_CLOEXEC); sync >= 0) {
    const int error = ::fsync(sync) == 0 ? 0 : errno;
    ::close(sync);
    if (error != 0) fail(QString::fromLocal8Bit(std::strerror(error)), error);
  }
  if (::rename(making.c_str(), db.c_str()) != 0) fail(QString::fromLocal8Bit(std::strerror(errno)), errno);
  if (const int error = SyncFolder(db.parent_path()); error != 0) {
    fail(QString::fromLocal8Bit(std::strerror(error)), error);
  }
  if (carried) {
    const fs::path done = fs::path(carried->path.string() + ".imported");
    notes << QStringLiteral("took in %1 results from %2")
                 .arg(carried->results.size())
                 .arg(Shown(carried->path));
    if (::rename(carried->path.c_str(), done.c_str()) == 0) {
      notes.back() += QStringLiteral(", now %1").arg(Shown(done));
    } else {
      notes.back() +=
          QStringLiteral(" (it could not be renamed: %1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
  }
}

// What reading a changed list again does to the event: which teams are renamed or join another, which
// names come in new, and the refusal of a change that would leave a result to teams that did not play it.
struct Rereading {
  std::map<std::int64_t, QString> renamed;
  std::map<std::int64_t, QString> respelled;
  std::map<std::int64_t, std::int64_t> joined;
  QHash<QString, std::int64_t> idOfKey;
  QStringList newTeams;
  QStringList notes;
};

Rereading PlanRereading(const Model& m, const EventFile& list, const QString& shown) {
  Rereading plan;
  std::map<std::tuple<int, std::size_t, qsizetype>, QString> newSlots;
  QHash<QString, QString> spelling;
  std::map<int, const EventMatch*> newMatches;
  for (const auto& match : list.matches) {
    newMatches[match.number] = &match;
    for (std::size_t side = 0; side < 2; ++side) {
      for (qsizetype place = 0; place < match.teams[side].size(); ++place) {
        const QString key = TeamKey(match.teams[side][place]);
        newSlots[{match.number, side, place}] = key;
        if (!spelling.contains(key)) spelling.insert(key, match.teams[side][place]);
      }
    }
  }
  QHash<QString, std::int64_t> oldByKey;
  for (const auto& [id, team] : m.teams) oldByKey.insert(team.key, id);
  for (auto it = spelling.cbegin(); it != spelling.cend(); ++it) {
    if (const auto old = oldByKey.constFind(it.key()); old != oldByKey.cend()) {
      plan.idOfKey.insert(it.key(), *old);
      if (m.teams.at(*old).name != it.value()) plan.respelled[*old] = it.value();
    }
  }
  // A team whose name is gone from the list, and whose every place that is still in the list shows one other
  // name, is that name now.
  for (const auto& [id, team] : m.teams) {
    if (spelling.contains(team.key)) continue;
    std::set<QString> shownThere;
    for (const auto& [number, match] : m.matches) {
      for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t place = 0; place < 2; ++place) {
          if (match.places[side][place] != id) continue;
          const auto now = newSlots.find({number, side, static_cast<qsizetype>(place)});
          if (now != newSlots.end()) shownThere.insert(now->second);
        }
      }
    }
    if (shownThere.size() != 1) continue;
    const QString& key = *shownThere.begin();
    if (const auto into = plan.idOfKey.constFind(key); into != plan.idOfKey.cend()) {
      plan.joined[id] = *into;
      plan.notes << QStringLiteral("%1 is %2 now, and keeps its record").arg(team.name, spelling.value(key));
    } else {
      plan.renamed[id] = spelling.value(key);
      plan.idOfKey.insert(key, id);
      plan.notes
          << QStringLiteral("%1 is renamed %2, and keeps its record").arg(team.name, spelling.value(key));
    }
  }
  for (const QString& team : list.Teams()) {
    if (!plan.idOfKey.contains(TeamKey(team))) plan.newTeams << team;
  }
  // A result stays with the teams that played for it.
  const auto now = [&](std::int64_t id) { return plan.joined.contains(id) ? plan.joined.at(id) : id; };
  for (const auto& [number, indexes] : m.resultsOf) {
    const MatchRow& old = m.matches.at(number);
    const auto match = newMatches.find(number);
    if (match == newMatches.end()) {
      throw FileFormatError(
          QStringLiteral("%1:%2: match %3 has a result, and the list no longer has it (it was "
                         "on line %2 when the event read the list last)")
              .arg(shown)
              .arg(old.line)
              .arg(number)
              .toStdString());
    }
    const int line = list.lines.at(number);
    for (std::size_t side = 0; side < 2; ++side) {
      std::set<std::int64_t> before;
      for (const auto& team : old.places[side]) {
        if (team) before.insert(now(*team));
      }
      std::set<std::int64_t> after;
      for (const QString& team : match->second->teams[side]) {
        const auto id = plan.idOfKey.constFind(TeamKey(team));
        if (id == plan.idOfKey.cend()) {
          throw FileFormatError(
              QStringLiteral("%1:%2: match %3 has a result, so %4 cannot join %5 in it: a team "
                             "of a scored match may be renamed, not replaced")
                  .arg(shown)
                  .arg(line)
                  .arg(number)
                  .arg(team, AllianceName(side))
                  .toStdString());
        }
        after.insert(*id);
      }
      for (const std::int64_t id : before) {
        if (after.contains(id)) continue;
        throw FileFormatError(QStringLiteral("%1:%2: match %3 has a result for %4 in %5: a team of a scored "
                                             "match may be renamed, not replaced or moved")
                                  .arg(shown)
                                  .arg(line)
                                  .arg(number)
                                  .arg(m.teams.at(id).name, AllianceName(side))
                                  .toStdString());
      }
      for (const std::int64_t id : after) {
        if (before.contains(id)) continue;
        const QString name = plan.renamed.contains(id) ? plan.renamed.at(id) : m.teams.at(id).name;
        throw FileFormatError(
            QStringLiteral("%1:%2: match %3 has a result, so %4 cannot join %5 in it: a team "
                           "of a scored match may be renamed, not replaced")
                .arg(shown)
                .arg(line)
                .arg(number)
                .arg(name, AllianceName(side))
                .toStdString());
      }
    }
  }
  int added = 0;
  int gone = 0;
  for (const auto& match : list.matches) {
    const auto old = m.matches.find(match.number);
    added += old == m.matches.end() || !old->second.position;
  }
  for (const int number : m.listed) gone += !newMatches.contains(number);
  if (added > 0) plan.notes << QStringLiteral("%1 matches new in the list").arg(added);
  if (gone > 0) plan.notes << QStringLiteral("%1 matches gone from the list (their runs are kept)").arg(gone);
  return plan;
}

}  // namespace

const char* NameOf(PlayState state) {
  switch (state) {
    case PlayState::ToPlay:
      return "to play";
    case PlayState::Running:
      return "running";
    case PlayState::Played:
      return "played";
    case PlayState::Scored:
      return "scored";
    case PlayState::Replayed:
      return "replayed";
  }
  return "?";
}

struct EventStore::State {
  fs::path path;
  bool readOnly = false;
  QStringList notes;
  // Before the connection, so that the connection closes first and the lock goes last.
  std::optional<LockFile> lock;
  std::optional<sqlite::Connection> db;
  std::pair<dev_t, ino_t> identity{};
  Model model;

  // Runs `change` in one transaction and reads the event again; IoError "WHAT was not kept: why" when the
  // change could not be made, with nothing of it in the file.
  template <typename Change>
  void Write(const QString& what, Change&& change) {
    Commit(what, std::forward<Change>(change));
    Reload();
  }

  // As Write, for a change whose whole effect on the model is known: `apply` makes it there instead of the
  // event being read again, which on the largest list holds the console for a moment at every move.
  template <typename Change, typename Apply>
  void WriteKnown(const QString& what, Change&& change, Apply&& apply) {
    Commit(what, std::forward<Change>(change));
    apply(model);
  }

  template <typename Change>
  void Commit(const QString& what, Change&& change) {
    const auto notKept = [&](const QString& why, int error) {
      throw IoError(QStringLiteral("%1 was not kept: %2").arg(what, why).toStdString(), error);
    };
    if (readOnly) notKept(QStringLiteral("the event is open only to be read"), EROFS);
    if (Identity(path) != identity) {
      notKept(QStringLiteral("the event database %1 was moved or deleted since the console opened it")
                  .arg(Shown(path)),
              ENOENT);
    }
    try {
      sqlite::Transaction transaction(*db);
      change(*db);
      transaction.Commit();
    } catch (const sqlite::Failure& failure) {
      const auto [why, error] = Why(failure);
      notKept(QStringLiteral("%1 (%2)").arg(why, Shown(path)), error);
    }
  }

  void Reload() {
    try {
      model = Load(*db, path);
    } catch (const sqlite::BadValue& bad) {
      NotAnEvent(path, QString::fromUtf8(bad.what()));
    } catch (const sqlite::Failure& failure) {
      const auto [why, error] = Why(failure);
      throw IoError(
          QStringLiteral("cannot read the event database %1: %2").arg(Shown(path), why).toStdString(), error);
    }
  }
};

namespace {

std::unique_ptr<EventStore::State> OpenDatabase(const fs::path& path, bool readOnly,
                                                std::optional<LockFile> lock) {
  auto state = std::make_unique<EventStore::State>();
  state->path = path;
  state->readOnly = readOnly;
  state->lock = std::move(lock);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > MaxDatabase) {
    NotAnEvent(path, QStringLiteral("it is far larger than an event"));
  }
  try {
    state->db.emplace(path,
                      readOnly ? sqlite::Connection::Mode::ReadOnly : sqlite::Connection::Mode::ReadWrite);
    CheckDatabase(*state->db, path);
    if (!readOnly) {
      // Readers go on reading while the console writes, and a commit is on the disk when it returns.
      sqlite::Statement wal(*state->db, "PRAGMA journal_mode = WAL");
      if (!wal.Step() || wal.Text(0).compare("wal", Qt::CaseInsensitive) != 0) {
        throw sqlite::Failure("cannot keep a write-ahead log", SQLITE_CANTOPEN, 0);
      }
      wal.Run();
      state->db->Execute("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
    }
  } catch (const sqlite::BadValue& bad) {
    NotAnEvent(path, QString::fromUtf8(bad.what()));
  } catch (const sqlite::Failure& failure) {
    const int primary = failure.code() & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
      NotAnEvent(path, QStringLiteral("SQLite finds it damaged (%1)").arg(QString::fromUtf8(failure.what())));
    }
    const auto [why, error] = Why(failure);
    throw IoError(QStringLiteral("cannot open the event database %1: %2").arg(Shown(path), why).toStdString(),
                  error);
  }
  state->Reload();
  const auto identity = Identity(path);
  if (!identity) {
    throw IoError(
        QStringLiteral("the event database %1 went away as it was opened").arg(Shown(path)).toStdString(),
        ENOENT);
  }
  state->identity = *identity;
  return state;
}

}  // namespace

EventStore::EventStore(std::unique_ptr<State> state) : state_(std::move(state)) {}
EventStore::EventStore(EventStore&&) noexcept = default;
EventStore& EventStore::operator=(EventStore&&) noexcept = default;
EventStore::~EventStore() = default;

EventStore EventStore::Open(const fs::path& given, Access access, const fs::path& stateDirGiven) {
  const fs::path stateDir = stateDirGiven.empty() ? StateDir() : stateDirGiven;
  const bool console = access == Access::Console;
  if (IsDatabaseFile(given)) {
    // Named by the operator, so a link is followed here; the database itself is then opened without following
    // one, as are those in the state folder.
    std::error_code error;
    const fs::path db = fs::canonical(given, error);
    if (error) {
      throw FileFormatError(
          QStringLiteral("%1: %2").arg(Shown(given), QString::fromStdString(error.message())).toStdString());
    }
    std::optional<LockFile> lock;
    if (console) {
      lock = LockFile::Take(db.string() + ".lock", QStringLiteral("in %1").arg(Shown(db)),
                            QStringLiteral("the folder"));
    }
    return EventStore(OpenDatabase(db, !console, std::move(lock)));
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(given, error);
  if (error) {
    throw FileFormatError(
        QStringLiteral("%1: %2").arg(Shown(given), QString::fromStdString(error.message())).toStdString());
  }
  const QString canonicalText = Shown(canonical);
  const QString stem = QString::fromStdString(canonical.stem().string());
  const QString label = QStringLiteral("%1 (%2)").arg(SafeName(stem), canonicalText);
  const fs::path events = stateDir / "events";
  const fs::path db = events / DatabaseFileName(stem, canonicalText);
  if (!console) {
    CheckFolder(events, stateDir);
    if (!fs::exists(db, error)) {
      throw IoError(
          QStringLiteral("there is no event for %1 yet: the console makes it the first time it runs "
                         "with --event %1")
              .arg(Shown(given))
              .toStdString(),
          ENOENT);
    }
    return EventStore(OpenDatabase(db, true, std::nullopt));
  }
  EventFile list = ReadEventFile(given);
  // A results file was named after the list as given.
  const QString resultsName = list.name;
  list.name = SafeName(stem);
  EnsureFolder(events, stateDir);
  LockFile lock = LockFile::Take(db.string() + ".lock", label, QStringLiteral("the state folder"));
  QStringList notes;
  if (!fs::exists(db, error)) CreateEvent(db, list, canonicalText, stateDir, resultsName, notes);
  EventStore store(OpenDatabase(db, false, std::move(lock)));
  State& s = *store.state_;
  if (s.model.listPath != canonicalText) {
    NotAnEvent(db,
               QStringLiteral("it was made for the list %1, not %2").arg(s.model.listPath, canonicalText));
  }
  if (s.model.digest != QString::fromLatin1(list.digest.toHex())) {
    const Rereading plan = PlanRereading(s.model, list, Shown(given));
    s.Write(QStringLiteral("the changed match list"), [&](const sqlite::Connection& c) {
      for (const auto& [id, name] : plan.renamed) {
        sqlite::Statement(c, "UPDATE teams SET name = ?1, name_key = ?2 WHERE id = ?3")
            .Bind(1, name)
            .Bind(2, TeamKey(name))
            .Bind(3, id)
            .Run();
      }
      for (const auto& [id, name] : plan.respelled) {
        sqlite::Statement(c, "UPDATE teams SET name = ?1 WHERE id = ?2").Bind(1, name).Bind(2, id).Run();
      }
      QHash<QString, std::int64_t> idOfKey = plan.idOfKey;
      for (const QString& team : plan.newTeams) idOfKey.insert(TeamKey(team), InsertTeam(c, team));
      sqlite::Statement(c, "UPDATE event SET list_digest = ?1")
          .Bind(1, QString::fromLatin1(list.digest.toHex()))
          .Run();
      WriteMatches(c, list, idOfKey);
      c.Execute(
          "UPDATE event SET current_match = NULL WHERE current_match NOT IN "
          "(SELECT number FROM matches WHERE position IS NOT NULL)");
      // A match gone from the list keeps its row while it has runs; the rest of what it held goes.
      c.Execute(
          "DELETE FROM slots WHERE match_number IN (SELECT number FROM matches WHERE position IS NULL AND "
          "number NOT IN (SELECT match_number FROM runs));"
          "DELETE FROM matches WHERE position IS NULL AND number NOT IN (SELECT match_number FROM runs) AND "
          "number NOT IN (SELECT match_number FROM results);"
          "DELETE FROM teams WHERE id NOT IN (SELECT team FROM slots);");
    });
    notes << QStringLiteral("%1: the match list changed since the event last read it, and is read again")
                 .arg(Shown(given));
    notes += plan.notes;
  }
  // A console that ended without a word left its run open: that match ran, and it ended somehow.
  if (std::any_of(s.model.runs.begin(), s.model.runs.end(),
                  [](const RunRow& r) { return r.how.isEmpty(); })) {
    s.Write(QStringLiteral("the end of the run the console left open"), [](const sqlite::Connection& c) {
      sqlite::Statement(c, "UPDATE runs SET how = ?1 WHERE how IS NULL")
          .Bind(1, QString::fromLatin1(Interrupted))
          .Run();
    });
  }
  s.notes = std::move(notes);
  return store;
}

const QString& EventStore::name() const {
  return state_->model.name;
}

const fs::path& EventStore::databasePath() const {
  return state_->path;
}

const QString& EventStore::listPath() const {
  return state_->model.listPath;
}

bool EventStore::readOnly() const {
  return state_->readOnly;
}

const QStringList& EventStore::notes() const {
  return state_->notes;
}

std::vector<ScheduledMatch> EventStore::Schedule() const {
  std::vector<ScheduledMatch> schedule;
  for (const int number : state_->model.listed) schedule.push_back(*Find(number));
  return schedule;
}

std::optional<ScheduledMatch> EventStore::Find(int number) const {
  const Model& m = state_->model;
  const auto row = m.matches.find(number);
  if (row == m.matches.end() || !row->second.position) return std::nullopt;
  ScheduledMatch match;
  match.match = m.MatchNumbered(number);
  const RunRow* run = m.LastRun(number);
  const ResultRow* result = m.LastResult(number);
  match.state = StateOf(run, result);
  if (const auto runs = m.runsOf.find(number); runs != m.runsOf.end())
    match.runs = static_cast<int>(runs->second.size());
  if (result) {
    match.score = result->score;
    match.corrections = static_cast<int>(m.resultsOf.at(number).size()) - 1;
  }
  return match;
}

std::optional<int> EventStore::FirstUnscored() const {
  for (const int number : state_->model.listed) {
    if (Find(number)->state != PlayState::Scored) return number;
  }
  return std::nullopt;
}

std::optional<int> EventStore::CurrentMatch() const {
  return state_->model.current;
}

QStringList EventStore::Teams() const {
  QStringList teams;
  // Looked up in a set: a list of 40,000 teams searched one by one took seconds.
  QSet<QString> seen;
  for (const int number : state_->model.listed) {
    for (const QStringList& side : state_->model.MatchNumbered(number).teams) {
      for (const QString& team : side) {
        if (seen.contains(team)) continue;
        seen.insert(team);
        teams << team;
      }
    }
  }
  return teams;
}

std::vector<Run> EventStore::Runs(int number) const {
  std::vector<Run> runs;
  const Model& m = state_->model;
  if (const auto it = m.runsOf.find(number); it != m.runsOf.end()) {
    for (const std::size_t i : it->second)
      runs.push_back({m.runs[i].started, m.runs[i].ended, m.runs[i].how});
  }
  return runs;
}

std::vector<EnteredResult> EventStore::Results(int number) const {
  std::vector<EnteredResult> results;
  const Model& m = state_->model;
  if (const auto it = m.resultsOf.find(number); it != m.resultsOf.end()) {
    for (const std::size_t i : it->second)
      results.push_back({m.results[i].score, m.results[i].entered, false});
    results.back().counts = true;
  }
  return results;
}

std::optional<MatchResult> EventStore::LastResult() const {
  const Model& m = state_->model;
  if (m.results.empty()) return std::nullopt;
  const ResultRow& last = m.results.back();
  return MatchResult{m.MatchNumbered(last.match), last.score, last.entered};
}

std::vector<Standing> EventStore::Standings() const {
  std::vector<ScoredMatch> scored;
  for (const int number : state_->model.listed) {
    if (const ResultRow* result = state_->model.LastResult(number)) {
      scored.push_back({state_->model.MatchNumbered(number).teams, result->score});
    }
  }
  return vellacorde::Standings(scored, Teams());
}

void EventStore::SetCurrentMatch(int number) {
  if (!Find(number)) throw RangeError("there is no match " + std::to_string(number) + " in the event");
  if (state_->model.current == number) return;
  state_->WriteKnown(
      QStringLiteral("the current match"),
      [&](const sqlite::Connection& c) {
        sqlite::Statement(c, "UPDATE event SET current_match = ?1").Bind(1, number).Run();
      },
      [&](Model& model) { model.current = number; });
}

void EventStore::StartRun(int number, const QDateTime& wall) {
  if (!Find(number)) throw RangeError("there is no match " + std::to_string(number) + " in the event");
  state_->Write(QStringLiteral("the start of match %1").arg(number), [&](const sqlite::Connection& c) {
    sqlite::Statement(c, "UPDATE runs SET how = ?1 WHERE how IS NULL")
        .Bind(1, QString::fromLatin1(Interrupted))
        .Run();
    sqlite::Statement(c, "INSERT INTO runs (match_number, started) VALUES (?1, ?2)")
        .Bind(1, number)
        .Bind(2, WallText(wall))
        .Run();
  });
}

void EventStore::EndRun(StopReason reason, const QDateTime& wall) {
  const auto open = std::find_if(state_->model.runs.begin(), state_->model.runs.end(),
                                 [](const RunRow& r) { return r.how.isEmpty(); });
  if (open == state_->model.runs.end()) return;
  state_->Write(QStringLiteral("the end of match %1").arg(open->match), [&](const sqlite::Connection& c) {
    sqlite::Statement(c, "UPDATE runs SET ended = ?1, how = ?2 WHERE how IS NULL")
        .Bind(1, WallText(wall))
        .Bind(2, QString::fromLatin1(NameOf(reason)))
        .Run();
  });
}

MatchResult EventStore::SetResult(int number, const std::array<int, 2>& score, const QDateTime& wall) {
  if (!Find(number)) throw RangeError("there is no match " + std::to_string(number) + " in the event");
  for (const int points : score) {
    if (points < 0 || points > MaxScore) {
      throw RangeError("a score is 0 to " + std::to_string(MaxScore) + ", not " + std::to_string(points));
    }
  }
  const QString entered = WallText(wall);
  state_->Write(QStringLiteral("the result of match %1 (%2)").arg(number).arg(ScoreText(score)),
                [&](const sqlite::Connection& c) {
                  sqlite::Statement(
                      c,
                      "INSERT INTO results (match_number, score_one, score_two, entered, run) "
                      "VALUES (?1, ?2, ?3, ?4, (SELECT max(id) FROM runs WHERE match_number = ?1))")
                      .Bind(1, number)
                      .Bind(2, score[0])
                      .Bind(3, score[1])
                      .Bind(4, entered)
                      .Run();
                });
  return {state_->model.MatchNumbered(number), score, entered};
}

bool EventStore::StillThere() const {
  return Identity(state_->path) == state_->identity;
}

void EventStore::CheckStillThere() const {
  if (StillThere()) return;
  throw IoError(QStringLiteral("the event database %1 was moved or deleted since the console opened it: "
                               "nothing more of the event is kept")
                    .arg(Shown(state_->path))
                    .toStdString(),
                ENOENT);
}

QString ResultsCsv(const EventStore& event) {
  QString out = QStringLiteral("match,one,one,two,two,score_one,score_two,entered,counts\n");
  for (const ScheduledMatch& match : event.Schedule()) {
    const std::vector<EnteredResult> results = event.Results(match.match.number);
    for (const EnteredResult& result : results) {
      QStringList cells{QString::number(match.match.number)};
      for (const QStringList& side : match.match.teams) {
        cells << CsvCell(side.value(0)) << CsvCell(side.value(1));
      }
      cells << QString::number(result.score[0]) << QString::number(result.score[1]) << CsvCell(result.entered)
            << (result.counts ? QStringLiteral("yes") : QStringLiteral("no"));
      out += cells.join(u',') + u'\n';
    }
  }
  return out;
}

namespace {

// Written beside the target, synced, then renamed over it: whole or not at all, and a link at the target is
// replaced rather than followed.
void WriteWhole(const fs::path& target, const QByteArray& bytes) {
  const fs::path making = target.parent_path() / ("." + target.filename().string() + ".making");
  const auto fail = [&](int error) {
    ::unlink(making.c_str());
    throw IoError(QStringLiteral("cannot write %1: %2")
                      .arg(Shown(target), QString::fromLocal8Bit(std::strerror(error)))
                      .toStdString(),
                  error);
  };
  ::unlink(making.c_str());
  const int fd =
      ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) fail(errno);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      fail(error);
    }
    done += n;
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  ::close(fd);
  if (::rename(making.c_str(), target.c_str()) != 0) fail(errno);
  SyncFolder(target.parent_path());
}

}  // namespace

std::array<fs::path, 2> ExportEvent(const EventStore& event, const fs::path& folder) {
  const std::array<fs::path, 2> paths{
      folder / (event.name() + QStringLiteral("-results.csv")).toStdString(),
      folder / (event.name() + QStringLiteral("-standings.csv")).toStdString()};
  WriteWhole(paths[0], ResultsCsv(event).toUtf8());
  WriteWhole(paths[1], StandingsCsv(event.Standings()).toUtf8());
  return paths;
}

}  // namespace vellacorde
