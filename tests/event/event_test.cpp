// The event's match list, its results file and standings, and the monitor's --standings.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "console/event/event_file.h"
#include "console/event/event_results.h"
#include "core/errors.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::TempDir;

const QByteArray Header = "match,one,one,two,two\n";

std::string ErrorOf(const QByteArray& text) {
  try {
    ParseEventFile(text, "list.csv");
  } catch (const FileFormatError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(EventFile, ReadsMatchesWithOneOrTwoTeamsAndQuotedNames) {
  const EventFile event = ParseEventFile(
      "\xEF\xBB\xBFMatch, One ,one,TWO,two\r\n"
      "7,Gearbox Owls,Rust Buckets,Tin Herons,\r\n"
      "\n"
      "2,\"Cogs, Cams & Levers\",,\"The \"\"Bricks\"\"\", Bolt  Brigade \n",
      "x.csv");
  ASSERT_EQ(event.matches.size(), 2u);
  EXPECT_EQ(event.matches[0].number, 7);
  EXPECT_EQ(event.matches[0].teams[0], QStringList({"Gearbox Owls", "Rust Buckets"}));
  EXPECT_EQ(event.matches[0].teams[1], QStringList({"Tin Herons"}));
  EXPECT_EQ(event.matches[1].number, 2);
  EXPECT_EQ(event.matches[1].teams[0], QStringList({"Cogs, Cams & Levers"}));
  EXPECT_EQ(event.matches[1].teams[1], QStringList({"The \"Bricks\"", "Bolt Brigade"}));
  EXPECT_EQ(event.Teams().size(), 6);
}

TEST(EventFile, RefusesABadFileNamingItsLine) {
  const QByteArray longLine = "1,A,,B," + QByteArray(MaxEventLine, 'x') + "\n";
  QByteArray big = Header;
  for (int i = 1; big.size() <= MaxEventFile; ++i) {
    big += QByteArray::number(i) + "," + QByteArray(55, 'a') + "," + QByteArray(55, 'b') + "," +
           QByteArray(55, 'c') + "," + QByteArray(55, 'd') + "\n";
  }
  struct Case {
    const char* what;
    QByteArray text;
    std::string error;
  };
  const std::vector<Case> cases{
      {"empty", "", "list.csv:1: empty: no header match,one,one,two,two"},
      {"header only", Header, "list.csv:1: no matches after the header"},
      {"wrong header", "match,a,b,c,d\n1,A,,B,\n", "list.csv:1: the header must read match,one,one,two,two"},
      {"missing column", Header + "1,A,,B\n", "list.csv:2: 4 columns where match,one,one,two,two needs 5"},
      {"a column more", Header + "1,A,,B,,x\n", "list.csv:2: 6 columns where match,one,one,two,two needs 5"},
      {"duplicate number", Header + "1,A,,B,\n\n1,C,,D,\n", "list.csv:4: match 1 is listed twice"},
      {"no number", Header + "x,A,,B,\n",
       "list.csv:2: the match number must be a whole number from 1 to 9999, not 'x'"},
      {"number zero", Header + "0,A,,B,\n",
       "list.csv:2: the match number must be a whole number from 1 to 9999, not '0'"},
      {"empty first team", Header + "1,,A,B,\n", "list.csv:2: Alliance One's first team has no name"},
      {"blank team two", Header + "1,A,,  ,\n", "list.csv:2: Alliance Two's first team has no name"},
      {"team twice", Header + "1,A,,B,A\n", "list.csv:2: A plays twice in match 1"},
      {"control character", Header + "1,A\x1b[2J,,B,\n", "list.csv:2: a team name with a control character"},
      {"name too long", Header + "1," + QByteArray(61, 'n') + ",,B,\n",
       "list.csv:2: a team name longer than 60 characters"},
      {"unclosed quote", Header + "1,\"A,,B,\n", "list.csv:2: a quoted name is not closed on its line"},
      {"stray quote", Header + "1,A\"x,,B,\n", "list.csv:2: a quote inside a name that is not in quotes"},
      {"text after quote", Header + "1,\"A\"x,,B,\n", "list.csv:2: text after a quoted name's closing quote"},
      {"binary", Header + QByteArray("1,A\0,,B,\n", 9),
       "list.csv:2: binary data (a NUL byte): not a match list"},
      {"not UTF-8", Header + "1,Caf\xe9,,B,\n", "list.csv:2: not UTF-8 text"},
      {"a huge line", Header + longLine, "list.csv:2: a line longer than 4096 bytes: not a match list"},
      {"a huge file", big,
       "list.csv:" + std::to_string(big.count('\n')) + ": the file goes on past 1 MiB: not a match list"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.what;
}

TEST(EventFile, ReadsTheSampleAndRefusesWhatIsNoFile) {
  const EventFile sample = ReadEventFile(SAMPLE_EVENT);
  EXPECT_EQ(sample.name, "sample-event");
  EXPECT_EQ(sample.matches.size(), 6u);
  TempDir dir;
  EXPECT_THROW(ReadEventFile(dir.path()), FileFormatError);
  EXPECT_THROW(ReadEventFile(dir.path() / "missing.csv"), FileFormatError);
  const auto fifo = dir.path() / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadEventFile(fifo), FileFormatError) << "a fifo would hang the start";
}

record::Result Result(int number, QStringList one, QStringList two, int a, int b) {
  return {{number, {std::move(one), std::move(two)}}, {a, b}, "2026-12-18T14:03:07.000+01:00"};
}

TEST(Standings, CountTheLatestResultOfEachMatchAndSortByWinsTiesDifferenceName) {
  const std::vector<record::Result> results{
      Result(1, {"Owls", "Herons"}, {"Foxes"}, 10, 20),
      Result(1, {"Owls", "Herons"}, {"Foxes"}, 30, 20),  // entered again: replaces the one above
      Result(2, {"Foxes"}, {"Dormice"}, 15, 15),
      Result(3, {"Herons"}, {"Dormice", "Bricks"}, 5, 5),
  };
  const auto table = Standings(results, {"Idle Team", "Owls"});
  const std::vector<Standing> expected{
      {"Herons", 2, 1, 0, 1, 35, 25},   // a win and a tie, +10
      {"Owls", 1, 1, 0, 0, 30, 20},     // a win, +10
      {"Dormice", 2, 0, 0, 2, 20, 20},  // two ties
      {"Bricks", 1, 0, 0, 1, 5, 5},     // one tie, 0
      {"Foxes", 2, 0, 1, 1, 35, 45},    // a tie, -10: ties before difference
      {"Idle Team", 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(table, expected);
  EXPECT_EQ(Standings({Result(1, {"b"}, {"A"}, 1, 1)})[0].team, "A") << "equal in all else: by name";
}

TEST(ResultsFile, ReadsBackWholeLinesOnlyAndCutsAHalfLineOffOnOpen) {
  TempDir dir;
  const auto path = ResultsPathFor(dir.path() / "results", "sample-event");
  EXPECT_EQ(path.filename(), "sample-event.results.jsonl");
  EXPECT_EQ(ResultsPathFor(dir.path(), "..").filename(), "event.results.jsonl");
  {
    ResultsFile file(path);
    file.Append(Result(4, {"Owls, Ltd"}, {"Foxes", "Herons"}, 12, 7));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    std::ofstream out(path, std::ios::app);
    out << "{\"event\":\"nonsense\"}\n{\"event\":\"result\",\"match\":5";  // a bad line, then a half one
  }
  ResultsRead read = ReadResults(path);
  ASSERT_EQ(read.results.size(), 1u);
  EXPECT_EQ(read.results[0].match.teams[0], QStringList({"Owls, Ltd"}));
  EXPECT_EQ(read.results[0].score, (std::array<int, 2>{12, 7}));
  EXPECT_EQ(read.badLines, std::vector<int>({2})) << "the half line is no bad line: it was never confirmed";
  {
    ResultsFile file(path);
    file.Append(Result(5, {"A"}, {"B"}, 1, 2));
  }
  read = ReadResults(path);
  ASSERT_EQ(read.results.size(), 2u);
  EXPECT_EQ(read.results[1].match.number, 5);

  // A link where the file should be is not followed.
  const auto link = dir.path() / "results" / "linked.results.jsonl";
  ASSERT_EQ(::symlink((dir.path() / "elsewhere").c_str(), link.c_str()), 0);
  EXPECT_THROW(ResultsFile{link}, IoError);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
}

TEST(ResultsFile, KeepsEveryConfirmedResultThroughAKillAtAnyMoment) {
  TempDir dir;
  const auto path = dir.path() / "results" / "e.results.jsonl";
  std::mt19937 random(std::random_device{}());
  std::set<int> confirmed;
  int next = 1;
  for (int round = 0; round < 25; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int first = next;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      ResultsFile file(path);
      for (int n = first;; ++n) {
        file.Append(Result(n, {"Owls"}, {"Foxes", "Herons"}, n % 50, n % 7));
        // Told only once Append has returned: that is when the console says it is kept.
        if (::write(pipeFds[1], &n, sizeof n) != sizeof n) ::_exit(1);
      }
    }
    ::close(pipeFds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 20000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    int n = 0;
    while (::read(pipeFds[0], &n, sizeof n) == sizeof n) {
      confirmed.insert(n);
      next = std::max(next, n + 1);
    }
    ::close(pipeFds[0]);
    next += 1000;  // the child may have written one it could not confirm
  }
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_TRUE(bytes.isEmpty() || bytes.endsWith('\n')) << "a line was left half written";
  const ResultsRead read = ReadResults(path);
  EXPECT_TRUE(read.badLines.empty());
  std::set<int> inFile;
  for (const auto& r : read.results) inFile.insert(r.match.number);
  for (const int n : confirmed) EXPECT_TRUE(inFile.contains(n)) << "confirmed result " << n << " is lost";
  EXPECT_GT(confirmed.size(), 0u);
}

TEST(Record, ResultAndEventStartLinesReadBackWhole) {
  const record::Result result = Result(3, {"Cogs, Cams"}, {"Foxes", "Herons"}, 9999, 0);
  const auto line = record::Parse(record::Serialised(record::ResultLine(result)));
  ASSERT_TRUE(line && std::holds_alternative<record::Result>(*line));
  const auto& back = std::get<record::Result>(*line);
  EXPECT_EQ(back.match, result.match);
  EXPECT_EQ(back.score, result.score);
  EXPECT_EQ(back.wall, result.wall);
  const auto start = record::Parse(record::Serialised(
      record::StartLine(QDateTime::currentDateTime(), "1.0", {"/dev/ttyS0", "serial"}, result.match)));
  ASSERT_TRUE(start && std::holds_alternative<record::Start>(*start));
  EXPECT_EQ(std::get<record::Start>(*start).match, result.match);
  for (
      const char* bad : {
          R"({"event":"result","match":3,"teams":[["A"],["B"]],"score":[1],"wall":"2026-12-18T14:03:07"})",
          R"({"event":"result","match":3,"teams":[["A"],["B"]],"score":[1,-1],"wall":"2026-12-18T14:03:07"})",
          R"({"event":"result","match":3,"teams":[["A"],[]],"score":[1,1],"wall":"2026-12-18T14:03:07"})",
          R"({"event":"result","match":0,"teams":[["A"],["B"]],"score":[1,1],"wall":"2026-12-18T14:03:07"})",
          R"({"event":"result","match":3,"teams":[["A"],["B"]],"score":[1,1]})",
      }) {
    EXPECT_FALSE(record::Parse(bad)) << bad;
  }
}

TEST(MonitorStandings, PrintsTheTableAndCsvFromAResultsFile) {
  TempDir dir;
  const auto path = dir.path() / "e.results.jsonl";
  {
    ResultsFile file(path);
    file.Append(Result(1, {"Gearbox Owls", "Tin Herons"}, {"Cogs, \"Cams\""}, 3, 8));
    file.Append(Result(1, {"Gearbox Owls", "Tin Herons"}, {"Cogs, \"Cams\""}, 10, 8));
    file.Append(Result(2, {"Tin Herons"}, {"Cogs, \"Cams\""}, 4, 4));
  }
  const std::vector<std::string> env = testing::EnvironmentWith({});
  const std::string text = testing::RunToEnd({VELLACORDE_MONITOR, "--standings", path.string()}, env);
  EXPECT_EQ(text,
            "rank  team          played  won  lost  tied    for  against   diff\n"
            "   1  Tin Herons         2    1     0     1     14       12     +2\n"
            "   2  Gearbox Owls       1    1     0     0     10        8     +2\n"
            "   3  Cogs, \"Cams\"       2    0     1     1     12       14     -2\n");
  const std::string csv = testing::RunToEnd({VELLACORDE_MONITOR, "--standings", path.string(), "--csv"}, env);
  EXPECT_EQ(csv,
            "rank,team,matches,wins,losses,ties,points_for,points_against\n"
            "1,Tin Herons,2,1,0,1,14,12\n"
            "2,Gearbox Owls,1,1,0,0,10,8\n"
            "3,\"Cogs, \"\"Cams\"\"\",2,0,1,1,12,14\n");
  EXPECT_EQ(testing::RunToEnd({VELLACORDE_MONITOR, "--csv", "--standings", path.string()}, env), csv)
      << "options in any order";
  {
    std::ofstream out(path, std::ios::app);
    out << "not json\n";
  }
  const auto bad = testing::RunCollecting({VELLACORDE_MONITOR, "--standings", path.string(), "--csv"}, env,
                                          std::chrono::seconds(10));
  EXPECT_EQ(bad.status, 1) << "a line that is no result line is named and fails the run";
  EXPECT_EQ(bad.out, csv) << "the rest still counts";
  EXPECT_EQ(testing::RunCollecting({VELLACORDE_MONITOR, "--standings", path.string(), "--tsv"}, env,
                                   std::chrono::seconds(10))
                .status,
            2);
}

}  // namespace
}  // namespace vellacorde
