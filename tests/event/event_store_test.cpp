// The event's database on a real SQLite file: a day kept across a restart, one console per event while the
// monitor reads, lists of one name, a changed list, crafted databases, results taken in from a results file,
// the export and the monitor's standings.

#include "console/event/event_store.h"
#include "console/record/record_format.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

namespace fs = std::filesystem;
using Access = EventStore::Access;
using testing::TempDir;

const std::string Club =
    "match,one,one,two,two\n"
    "1,Gearbox Owls,Rust Buckets,Tin Herons,\n"
    "2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
    "3,Rust Buckets,,Gearbox Owls,\n"
    "4,Cogs,,Levers,\n";

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QDateTime At(int minute) {
  return QDateTime::fromString(
      QStringLiteral("2026-12-18T14:%1:00.000+01:00").arg(minute, 2, 10, QChar(u'0')), Qt::ISODateWithMs);
}

// What `act` threw as `Error`, or a word on what else happened.
template <typename Error, typename Act>
std::string Thrown(Act&& act) {
  try {
    act();
  } catch (const Error& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("another error: ") + error.what();
  }
  return "nothing thrown";
}

// A machine's state folder ($XDG_STATE_HOME/vellacorde) and the operator's lists beside it.
struct Hall {
  TempDir dir;
  fs::path xdg() const { return dir.path() / "xdg"; }
  fs::path state() const { return xdg() / "vellacorde"; }
  fs::path List(const std::string& name, const std::string& text = Club) const {
    const fs::path path = dir.path() / name;
    WriteFile(path, text);
    return path;
  }
  EventStore Open(const fs::path& given, Access access = Access::Console) const {
    return EventStore::Open(given, access, state());
  }
  std::vector<std::string> Environment() const {
    return testing::EnvironmentWith({{"XDG_STATE_HOME", xdg()}});
  }
};

std::vector<std::pair<int, PlayState>> States(const EventStore& event) {
  std::vector<std::pair<int, PlayState>> states;
  for (const ScheduledMatch& match : event.Schedule()) states.emplace_back(match.match.number, match.state);
  return states;
}

const Standing* Find(const std::vector<Standing>& table, const QString& team) {
  for (const Standing& s : table) {
    if (s.team == team) return &s;
  }
  return nullptr;
}

TEST(EventStore, KeepsTheDayAcrossARestart) {
  Hall hall;
  const fs::path list = hall.List("club-night.csv");
  using S = PlayState;
  fs::path db;
  {
    EventStore event = hall.Open(list);
    db = event.databasePath();
    EXPECT_EQ(event.name(), "club-night");
    EXPECT_EQ(event.listPath().toStdString(), fs::canonical(list).string());
    EXPECT_TRUE(event.notes().isEmpty());
    EXPECT_EQ(db.parent_path(), hall.state() / "events");
    EXPECT_TRUE(db.filename().string().starts_with("club-night-")) << db;
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(db.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(event.Teams(), QStringList({"Gearbox Owls", "Rust Buckets", "Tin Herons", "Sprocket Foxes",
                                          "Tin Heron", "Bolt Brigade", "Cogs", "Levers"}));
    EXPECT_EQ(States(event), (std::vector<std::pair<int, S>>{
                                 {1, S::ToPlay}, {2, S::ToPlay}, {3, S::ToPlay}, {4, S::ToPlay}}));
    EXPECT_EQ(event.FirstUnscored(), 1);
    EXPECT_EQ(event.CurrentMatch(), std::nullopt);

    event.StartRun(1, At(0));
    EXPECT_EQ(event.Find(1)->state, S::Running);
    event.EndRun(StopReason::Time, At(2));
    EXPECT_EQ(event.Find(1)->state, S::Played);
    const MatchResult kept = event.SetResult(1, {14, 9}, At(3));
    EXPECT_EQ(kept.match, (EventMatch{1, {QStringList{"Gearbox Owls", "Rust Buckets"}, {"Tin Herons"}}}));
    EXPECT_EQ(kept.wall, "2026-12-18T14:03:00.000+01:00");
    event.SetResult(1, {14, 10}, At(4));  // a correction
    // Killed with match 2's clock running: nothing ends its run.
    event.StartRun(2, At(5));
    event.SetCurrentMatch(2);
  }
  EventStore event = hall.Open(list);
  EXPECT_EQ(event.databasePath(), db);
  const auto first = event.Find(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, S::Scored);
  EXPECT_EQ(first->score, (std::array<int, 2>{14, 10})) << "the latest result counts";
  EXPECT_EQ(first->corrections, 1);
  EXPECT_EQ(first->runs, 1);
  const auto results = event.Results(1);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].score, (std::array<int, 2>{14, 9}));
  EXPECT_EQ(results[0].entered, "2026-12-18T14:03:00.000+01:00");
  EXPECT_FALSE(results[0].counts);
  EXPECT_TRUE(results[1].counts);
  EXPECT_EQ(event.Runs(1).front().how, "time");
  EXPECT_EQ(event.Runs(1).front().ended, "2026-12-18T14:02:00.000+01:00");
  EXPECT_EQ(event.Find(2)->state, S::Played) << "a match whose clock started was played, and can be scored";
  EXPECT_EQ(event.Runs(2).front().how, "interrupted");
  EXPECT_EQ(event.Runs(2).front().ended, std::nullopt);
  EXPECT_EQ(event.FirstUnscored(), 2);
  EXPECT_EQ(event.CurrentMatch(), 2);
  ASSERT_TRUE(event.LastResult());
  EXPECT_EQ(event.LastResult()->score, (std::array<int, 2>{14, 10}));

  // A replay: the earlier result stands until the replay's is in.
  event.StartRun(1, At(6));
  event.EndRun(StopReason::EmergencyStop, At(7));
  EXPECT_EQ(event.Find(1)->state, S::Replayed);
  EXPECT_EQ(event.Find(1)->score, (std::array<int, 2>{14, 10}));
  EXPECT_EQ(event.FirstUnscored(), 1);
  EXPECT_EQ(event.Runs(1).back().how, "emergency stop");
  event.SetResult(1, {3, 3}, At(8));
  EXPECT_EQ(event.Find(1)->state, S::Scored);
  const auto table = event.Standings();
  ASSERT_TRUE(Find(table, "Tin Herons"));
  EXPECT_EQ(Find(table, "Tin Herons")->ties, 1);
  EXPECT_EQ(Find(table, "Cogs")->rank, 0) << "no result yet";

  EXPECT_EQ(Thrown<RangeError>([&] {
              event.SetResult(9, {1, 1}, At(9));
            }),
            "there is no match 9 in the event");
  EXPECT_EQ(Thrown<RangeError>([&] {
              event.SetResult(3, {1, 10000}, At(9));
            }),
            "a score is 0 to 9999, not 10000");
  EXPECT_EQ(ReadFile(list), Club) << "the list is only read";
}

TEST(EventStore, OneConsolePerEventWhileTheMonitorReads) {
  Hall hall;
  const fs::path list = hall.List("club-night.csv");
  std::optional<EventStore> console(hall.Open(list));
  console->SetResult(1, {10, 4}, At(1));
  const std::string held = "the event club-night (" + fs::canonical(list).string() +
                           ") is open in another console (process " + std::to_string(::getpid()) +
                           "): one console runs an event at a time; close that one first";
  EXPECT_EQ(Thrown<IoError>([&] { hall.Open(list); }), held);
  EXPECT_EQ(Thrown<IoError>([&] { hall.Open(console->databasePath()); }),
            "the event in " + console->databasePath().string() + " is open in another console (process " +
                std::to_string(::getpid()) + "): one console runs an event at a time; close that one first");
  // Another process is refused as well.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      hall.Open(list);
    } catch (const IoError& error) {
      ::_exit(error.code() == EWOULDBLOCK ? 0 : 2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // Readers go on reading: in this process and in the monitor.
  EventStore reader = hall.Open(list, Access::ReadOnly);
  EXPECT_TRUE(reader.readOnly());
  ASSERT_TRUE(Find(reader.Standings(), "Gearbox Owls"));
  EXPECT_EQ(Find(reader.Standings(), "Gearbox Owls")->wins, 1);
  EXPECT_EQ(Thrown<IoError>([&] {
              reader.SetResult(2, {1, 1}, At(2));
            }),
            "the result of match 2 (1-1) was not kept: the event is open only to be read");
  console->SetResult(2, {5, 6}, At(3));
  const std::string table =
      testing::RunToEnd({VELLACORDE_MONITOR, "--standings", list.string(), "--csv"}, hall.Environment());
  EXPECT_EQ(table,
            "rank,team,matches,wins,losses,ties,points_for,points_against\n"
            "1,Gearbox Owls,1,1,0,0,10,4\n"
            "1,Rust Buckets,1,1,0,0,10,4\n"
            "3,Bolt Brigade,1,1,0,0,6,5\n"
            "3,Tin Heron,1,1,0,0,6,5\n"
            "5,Sprocket Foxes,1,0,1,0,5,6\n"
            "6,Tin Herons,1,0,1,0,4,10\n"
            ",Cogs,0,0,0,0,0,0\n"
            ",Levers,0,0,0,0,0,0\n");
  console.reset();
  EXPECT_NO_THROW(hall.Open(list)) << "the lock goes with the console";
}

TEST(EventStore, ListsOfOneNameInTwoFoldersAreTwoEventsAndALinkIsItsTarget) {
  Hall hall;
  const fs::path dayOne = hall.List("one/day.csv");
  const fs::path dayTwo = hall.List("two/day.csv");
  fs::path first;
  {
    EventStore event = hall.Open(dayOne);
    event.StartRun(1, At(0));
    event.EndRun(StopReason::Button, At(1));
    event.SetResult(1, {3, 1}, At(2));
    first = event.databasePath();
  }
  {
    EventStore event = hall.Open(dayTwo);
    EXPECT_NE(event.databasePath(), first);
    EXPECT_EQ(event.name(), "day");
    EXPECT_EQ(event.LastResult(), std::nullopt) << "last week's results are not this list's";
    EXPECT_EQ(event.Find(1)->state, PlayState::ToPlay) << "nothing was played here";
  }
  const fs::path current = hall.dir.path() / "current.csv";
  fs::create_symlink(dayOne, current);
  EXPECT_EQ(hall.Open(current).databasePath(), first);
  fs::remove(current);
  fs::create_symlink(dayTwo, current);
  const EventStore second = hall.Open(current);
  EXPECT_NE(second.databasePath(), first);
  EXPECT_EQ(second.LastResult(), std::nullopt);
}

// A list read in again after it changed: each case starts from the same day (matches 1 and 2 scored, match 3
// run and not scored, match 4 untouched).
TEST(EventStore, ReadsAChangedListAgainAndRefusesWhatWouldOrphanAResult) {
  using Check = std::function<void(const EventStore&)>;
  struct Case {
    const char* what;
    std::string list;
    std::string error;  // empty when the list is taken
    Check check;
  };
  const std::string header = "match,one,one,two,two\n";
  const std::vector<Case> cases{
      {"the typo fixed",
       header + "1,Gearbox Owls,Rust Buckets,Tin Herons,\n2,Sprocket Foxes,,Tin Herons,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "",
       [](const EventStore& e) {
         const auto table = e.Standings();
         ASSERT_TRUE(Find(table, "Tin Herons"));
         EXPECT_EQ(Find(table, "Tin Herons")->matches, 2) << "the typo's result is the team's";
         EXPECT_FALSE(Find(table, "Tin Heron"));
         EXPECT_TRUE(e.notes().contains("Tin Heron is Tin Herons now, and keeps its record"));
       }},
      {"a team renamed wherever it plays",
       header + "1,Gearbox Owlets,Rust Buckets,Tin Herons,\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owlets,\n4,Cogs,,Levers,\n",
       "",
       [](const EventStore& e) {
         ASSERT_TRUE(Find(e.Standings(), "Gearbox Owlets"));
         EXPECT_EQ(Find(e.Standings(), "Gearbox Owlets")->wins, 1);
         EXPECT_FALSE(Find(e.Standings(), "Gearbox Owls"));
         EXPECT_EQ(e.Find(3)->match.teams[1], QStringList({"Gearbox Owlets"}));
         EXPECT_EQ(e.Find(3)->state, PlayState::Played) << "its run is kept";
         EXPECT_TRUE(e.notes().contains("Gearbox Owls is renamed Gearbox Owlets, and keeps its record"));
       }},
      {"a name written otherwise",
       header + "1,GEARBOX OWLS,Rust Buckets,Tin Herons,\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,GEARBOX OWLS,\n4,Cogs,,Levers,\n",
       "",
       [](const EventStore& e) {
         EXPECT_EQ(e.Find(1)->match.teams[0], QStringList({"GEARBOX OWLS", "Rust Buckets"}));
         EXPECT_EQ(Find(e.Standings(), "GEARBOX OWLS")->wins, 1);
       }},
      {"unscored matches gone, one new, the order changed",
       header + "2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n1,Gearbox Owls,Rust Buckets,Tin Herons,\n"
                "5,Cogs,,Gearbox Owls,\n",
       "",
       [](const EventStore& e) {
         std::vector<int> numbers;
         for (const auto& m : e.Schedule()) numbers.push_back(m.match.number);
         EXPECT_EQ(numbers, (std::vector<int>{2, 1, 5}));
         EXPECT_EQ(e.Find(1)->score, (std::array<int, 2>{10, 5}));
         EXPECT_EQ(e.Find(2)->score, (std::array<int, 2>{7, 7}));
         EXPECT_FALSE(e.Find(3)) << "gone from the list";
         EXPECT_EQ(e.Runs(3).size(), 1u) << "its run is kept";
         EXPECT_EQ(e.FirstUnscored(), 5);
         EXPECT_FALSE(e.Teams().contains("Levers"));
       }},
      {"places swapped inside an alliance",
       header + "1,Rust Buckets,Gearbox Owls,Tin Herons,\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "", [](const EventStore& e) { EXPECT_EQ(e.Find(1)->state, PlayState::Scored); }},
      {"a scored match gone",
       header + "1,Gearbox Owls,Rust Buckets,Tin Herons,\n3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "LIST:3: match 2 has a result, and the list no longer has it (it was on line 3 when the event read "
       "the "
       "list last)",
       {}},
      {"a team of a scored match replaced",
       header + "1,Gearbox Owls,Cogs,Tin Herons,\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "LIST:2: match 1 has a result for Rust Buckets in Alliance One: a team of a scored match may be "
       "renamed, "
       "not replaced or moved",
       {}},
      {"a team of a scored match moved to the other alliance",
       header + "1,Gearbox Owls,,Tin Herons,Rust Buckets\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "LIST:2: match 1 has a result for Rust Buckets in Alliance One: a team of a scored match may be "
       "renamed, "
       "not replaced or moved",
       {}},
      {"a new team in a scored match",
       header + "1,Gearbox Owls,Rust Buckets,Tin Herons,Newcomers\n2,Sprocket Foxes,,Tin Heron,Bolt Brigade\n"
                "3,Rust Buckets,,Gearbox Owls,\n4,Cogs,,Levers,\n",
       "LIST:2: match 1 has a result, so Newcomers cannot join Alliance Two in it: a team of a scored match "
       "may "
       "be renamed, not replaced",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hall hall;
    const fs::path list = hall.List("club-night.csv");
    {
      EventStore event = hall.Open(list);
      event.SetResult(1, {10, 5}, At(1));
      event.SetResult(2, {7, 7}, At(2));
      event.StartRun(3, At(3));
      event.EndRun(StopReason::Time, At(5));
    }
    WriteFile(list, c.list);
    if (c.error.empty()) {
      const EventStore event = hall.Open(list);
      EXPECT_TRUE(event.notes().contains(QString::fromStdString(
          list.string() + ": the match list changed since the event last read it, and is read again")))
          << event.notes().join(" | ").toStdString();
      c.check(event);
      continue;
    }
    std::string expected = c.error;
    expected.replace(0, 4, list.string());
    EXPECT_EQ(Thrown<FileFormatError>([&] { hall.Open(list); }), expected);
    // Nothing of the refused list is taken: the day is as it was.
    WriteFile(list, Club);
    const EventStore event = hall.Open(list);
    EXPECT_TRUE(event.notes().isEmpty());
    EXPECT_EQ(event.Find(2)->score, (std::array<int, 2>{7, 7}));
    EXPECT_EQ(event.Find(1)->match.teams[0], QStringList({"Gearbox Owls", "Rust Buckets"}));
  }
}

// Runs `sql` on the file with SQLite as anyone could, outside the console's guards.
void Craft(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(code, SQLITE_OK) << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(EventStore, RefusesACraftedDatabaseBeforeUsingAnythingInIt) {
  Hall hall;
  const fs::path list = hall.List("club-night.csv");
  fs::path good;
  {
    EventStore event = hall.Open(list);
    event.SetResult(1, {10, 5}, At(1));
    good = event.databasePath();
  }
  // A copy of a good event, given by its path, is an event.
  const fs::path copy = hall.dir.path() / "copy.sqlite";
  fs::copy_file(good, copy);
  {
    EventStore event = hall.Open(copy);
    EXPECT_EQ(event.databasePath(), copy);
    EXPECT_EQ(event.Find(1)->score, (std::array<int, 2>{10, 5}));
    event.SetResult(2, {1, 2}, At(2));
  }
  EXPECT_EQ(hall.Open(copy, Access::ReadOnly).Find(2)->score, (std::array<int, 2>{1, 2}));

  const std::string lying =
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (score_one BETWEEN 0 AND 9999)', '') "
      "WHERE name = 'results';";
  const std::string truthful =
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = replace(sql, 'score_one INTEGER NOT NULL ,', "
      "'score_one INTEGER NOT NULL CHECK (score_one BETWEEN 0 AND 9999),') WHERE name = 'results';";
  struct Case {
    const char* what;
    std::vector<std::string> steps;  // each on a connection of its own
    std::string why;
    // SQLite checks no CHECK constraint on a connection that only reads: the console's own checks of each
    // value find what it would find.
    std::string whyReading = why;
  };
  const std::vector<Case> cases{
      {"a trigger",
       {"CREATE TRIGGER wipe AFTER INSERT ON results BEGIN DELETE FROM results; END;"},
       "it has a trigger 'wipe' that no event database has"},
      {"a view",
       {"CREATE VIEW everything AS SELECT * FROM results;"},
       "it has a view 'everything' that no event "
       "database has"},
      {"a table more", {"CREATE TABLE extra (x);"}, "it has a table 'extra' that no event database has"},
      {"an index gone", {"DROP INDEX runs_by_match;"}, "it has no index 'runs_by_match'"},
      {"a check taken out", {lying}, "its table 'results' is not an event database's"},
      {"a schema that lies about its rows",
       {lying,
        "INSERT INTO results (match_number, score_one, score_two, entered) VALUES (1, 123456, 0, "
        "'2026-12-18T14:03:07.000+01:00');",
        truthful},
       "it is damaged (CHECK constraint failed in results)",
       "result 2 is not one the console keeps"},
      {"a name no console writes",
       {"UPDATE teams SET name = 'Owls' || char(27) || '[2J' WHERE id = 1;"},
       "team 1: a team name with a control character (U+001B)"},
      {"a team filed under another's name",
       {"UPDATE teams SET name_key = 'tin herons!' WHERE id = 1;"},
       "team 1 is filed under another name"},
      {"a result of no match",
       {"PRAGMA foreign_keys = OFF; INSERT INTO results (match_number, score_one, score_two, entered) VALUES "
        "(77, "
        "1, 1, '2026-12-18T14:03:07.000+01:00');"},
       "a row of results refers to something that is not there"},
      {"a time that is no time",
       {"UPDATE results SET entered = 'soon';"},
       "result 1 is not one the console keeps"},
      {"another program's file", {"PRAGMA application_id = 0;"}, "it is some other program's SQLite file"},
      {"a newer console's",
       {"PRAGMA user_version = 2;"},
       "it is of another version (2) than this console's (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path crafted = hall.dir.path() / "crafted.sqlite";
    fs::remove(crafted);
    fs::copy_file(good, crafted);
    for (const std::string& step : c.steps) Craft(crafted, step);
    const std::string refused = crafted.string() + ": not an event database: ";
    EXPECT_EQ(Thrown<FileFormatError>([&] { hall.Open(crafted); }), refused + c.why);
    EXPECT_EQ(Thrown<FileFormatError>([&] { hall.Open(crafted, Access::ReadOnly); }), refused + c.whyReading);
  }

  // Bytes that only start as SQLite's do.
  const fs::path garbage = hall.dir.path() / "garbage.sqlite";
  std::string bytes("SQLite format 3\0", 16);
  std::mt19937 random(7);
  for (int i = 0; i < 8192; ++i) bytes += static_cast<char>(random());
  WriteFile(garbage, bytes);
  EXPECT_TRUE(Thrown<FileFormatError>([&] {
                hall.Open(garbage);
              }).starts_with(garbage.string() + ": not an event database: "));
}

TEST(EventStore, TakesInAResultsFileOfTheListsNameOnceAndOnlyWhenItFits) {
  Hall hall;
  const fs::path results = hall.state() / "results" / "club-night.results.jsonl";
  const auto line = [](int match, const QStringList& one, const QStringList& two, int a, int b) {
    return record::Serialised(
               record::ResultLine({{match, {one, two}}, {a, b}, "2026-12-18T14:03:07.000+01:00"}))
        .toStdString();
  };
  const std::string fits = line(1, {"gearbox owls", "Rust Buckets"}, {"Tin Herons"}, 4, 2) +
                           line(4, {"Cogs"}, {"Levers"}, 1, 6) + line(4, {"Cogs"}, {"Levers"}, 1, 5);
  WriteFile(results, fits);
  ::chmod(results.parent_path().c_str(), 0700);
  {
    const EventStore event = hall.Open(hall.List("here/club-night.csv"));
    EXPECT_EQ(event.notes(),
              QStringList({QString::fromStdString("took in 3 results from " + results.string() + ", now " +
                                                  results.string() + ".imported")}));
    EXPECT_EQ(event.Find(1)->score, (std::array<int, 2>{4, 2}));
    EXPECT_EQ(event.Find(4)->score, (std::array<int, 2>{1, 5}));
    EXPECT_EQ(event.Find(4)->corrections, 1);
    EXPECT_EQ(event.Find(4)->state, PlayState::Scored);
  }
  EXPECT_FALSE(fs::exists(results));
  // Once: another list of that name starts without them.
  EXPECT_EQ(hall.Open(hall.List("there/club-night.csv")).LastResult(), std::nullopt);

  // A file kept for another list of the name is left alone, and the new event starts without it.
  WriteFile(results, line(1, {"Somebody Else"}, {"Tin Herons"}, 1, 0));
  {
    const EventStore event = hall.Open(hall.List("elsewhere/club-night.csv"));
    EXPECT_EQ(event.LastResult(), std::nullopt);
    EXPECT_EQ(
        event.notes(),
        QStringList({QString::fromStdString(
            results.string() +
            " not taken in: its match 1 is not this list's match 1, so it was kept for another list of this "
            "name (or before the list changed)")}));
  }
  EXPECT_TRUE(fs::exists(results));
  // Nor is one in a folder another user could write to.
  WriteFile(results, fits);
  ::chmod(results.parent_path().c_str(), 0777);
  const EventStore event = hall.Open(hall.List("fourth/club-night.csv"));
  EXPECT_EQ(event.LastResult(), std::nullopt);
  EXPECT_EQ(event.notes(),
            QStringList({QString::fromStdString(
                results.string() + " not taken in: it or its folder is not the operator's own")}));
}

TEST(EventStore, ExportsResultsAndStandingsAsCsvReplacingALinkRatherThanFollowingIt) {
  Hall hall;
  EventStore event = hall.Open(hall.List("club-night.csv",
                                         "match,one,one,two,two\n7,\"Cogs, Cams\",,=Levers,\n"
                                         "8,Owls,,Herons,\n"));
  event.SetResult(7, {1, 2}, At(1));
  event.SetResult(7, {3, 2}, At(2));
  const fs::path out = hall.dir.path() / "out";
  fs::create_directories(out);
  const fs::path elsewhere = hall.dir.path() / "elsewhere.csv";
  WriteFile(elsewhere, "keep me");
  fs::create_symlink(elsewhere, out / "club-night-results.csv");
  const auto paths = ExportEvent(event, out);
  EXPECT_EQ(paths[0], out / "club-night-results.csv");
  EXPECT_EQ(paths[1], out / "club-night-standings.csv");
  EXPECT_EQ(ReadFile(paths[0]),
            "match,one,one,two,two,score_one,score_two,entered,counts\n"
            "7,\"Cogs, Cams\",,'=Levers,,1,2,2026-12-18T14:01:00.000+01:00,no\n"
            "7,\"Cogs, Cams\",,'=Levers,,3,2,2026-12-18T14:02:00.000+01:00,yes\n");
  EXPECT_EQ(ReadFile(paths[1]),
            "rank,team,matches,wins,losses,ties,points_for,points_against\n"
            "1,\"Cogs, Cams\",1,1,0,0,3,2\n"
            "2,'=Levers,1,0,1,0,2,3\n"
            ",Herons,0,0,0,0,0,0\n"
            ",Owls,0,0,0,0,0,0\n");
  EXPECT_FALSE(fs::is_symlink(paths[0]));
  EXPECT_EQ(ReadFile(elsewhere), "keep me");
  EXPECT_EQ(ReadFile(paths[1]), StandingsCsv(event.Standings()).toStdString()) << "the monitor's CSV, alike";
}

TEST(MonitorStandings, ReadsTheEventByItsListOrItsDatabase) {
  Hall hall;
  const fs::path list = hall.List("club-night.csv",
                                  "match,one,one,two,two\n1,Gearbox Owls,Tin Herons,\"Cogs, \"\"Cams\"\"\",\n"
                                  "2,Tin Herons,,\"Cogs, \"\"Cams\"\"\",\n3,Idle,,Tin Herons,\n");
  const auto env = hall.Environment();
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VELLACORDE_MONITOR);
    testing::ChildProcess monitor(
        args, {.env = env, .out = testing::Redirect::Pipe(), .err = testing::Redirect::SameAsStdout()});
    std::string out = monitor.out().ReadToEnd(std::chrono::seconds(10));
    return std::pair{monitor.WaitExit(std::chrono::seconds(10)), out};
  };
  EXPECT_EQ(
      run({"--standings", list.string()}),
      std::pair(std::optional<int>(1), "vellacorde-monitor: there is no event for " + list.string() +
                                           " yet: the console makes it the first time it runs with --event " +
                                           list.string() + "\n"));
  EventStore event = hall.Open(list);
  event.SetResult(1, {3, 8}, At(1));
  event.SetResult(1, {10, 8}, At(2));
  event.SetResult(2, {4, 4}, At(3));
  const std::string table =
      "rank  team          played  won  lost  tied    for  against   diff\n"
      "   1  Tin Herons         2    1     0     1     14       12     +2\n"
      "   2  Gearbox Owls       1    1     0     0     10        8     +2\n"
      "   3  Cogs, \"Cams\"       2    0     1     1     12       14     -2\n"
      "   -  Idle               0    0     0     0      0        0     +0\n";
  EXPECT_EQ(run({"--standings", list.string()}), std::pair(std::optional<int>(0), table));
  EXPECT_EQ(run({"--standings", event.databasePath().string()}), std::pair(std::optional<int>(0), table));
  EXPECT_EQ(run({"--standings", list.string(), "--csv"}),
            std::pair(std::optional<int>(0), StandingsCsv(event.Standings()).toStdString()));
  EXPECT_EQ(run({"--standings", list.string(), "--tsv"}).first, std::optional<int>(2));
}

TEST(StateFolder, RefusesAFolderAnotherUserCouldWriteTo) {
  Hall hall;
  const fs::path list = hall.List("club-night.csv");
  fs::create_directories(hall.state() / "events");
  ::chmod((hall.state() / "events").c_str(), 0777);
  EXPECT_EQ(Thrown<IoError>([&] { hall.Open(list); }),
            "cannot keep the event in " + (hall.state() / "events").string() +
                ": it is writable by every user, so another user could put files there; make it your own and "
                "private (chmod 700), or remove it");
  ::chmod((hall.state() / "events").c_str(), 0700);
  ::chmod(hall.state().c_str(), 0777);
  EXPECT_EQ(Thrown<IoError>([&] { hall.Open(list); }).substr(0, 26 + hall.state().string().size()),
            "cannot keep the event in " + hall.state().string() + ":");
  ::chmod(hall.state().c_str(), 0700);
  EXPECT_NO_THROW(hall.Open(list));
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user's takes root to make";
  ASSERT_EQ(::chown(hall.state().c_str(), 65534, 65534), 0);
  EXPECT_EQ(
      Thrown<IoError>([&] { hall.Open(list); }),
      "cannot keep the event in " + hall.state().string() +
          ": it belongs to another user (uid 65534), so another user could put files there; make it your "
          "own and private (chmod 700), or remove it");
}

}  // namespace
}  // namespace vellacorde
