// The event's match list as the operator writes it, and the teams as people read their names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QStringDecoder>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "console/event/event_file.h"
#include "console/event/results_file.h"
#include "console/event/team_names.h"
#include "core/errors.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using testing::TempDir;

const QByteArray Header = "match,one,one,two,two\n";

// `text` as a UTF-16 editor saves it.
QByteArray Utf16(const QByteArray& text, bool littleEndian, bool mark) {
  QByteArray out = mark ? (littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
  for (const QChar c : QString::fromUtf8(text)) {
    const char low = static_cast<char>(c.unicode() & 0xFF);
    const char high = static_cast<char>(c.unicode() >> 8);
    out += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1}
                        : QByteArray{&high, 1} + QByteArray{&low, 1};
  }
  return out;
}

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
      {"control character", Header + "1,A\x1b[2J,,B,\n",
       "list.csv:2: a team name with a control character (U+001B)"},
      {"name too long", Header + "1," + QByteArray(61, 'n') + ",,B,\n",
       "list.csv:2: a team name longer than 60 characters"},
      {"unclosed quote", Header + "1,\"A,,B,\n", "list.csv:2: a quoted name is not closed on its line"},
      {"stray quote", Header + "1,A\"x,,B,\n", "list.csv:2: a quote inside a name that is not in quotes"},
      {"text after quote", Header + "1,\"A\"x,,B,\n", "list.csv:2: text after a quoted name's closing quote"},
      {"binary", Header + QByteArray("1,A\0,,B,\n", 9),
       "list.csv:2: binary data (a NUL byte): not a match list"},
      {"not UTF-8", Header + "1,Caf\xe9,,B,\n", "list.csv:2: not UTF-8 text"},
      {"a huge line", Header + longLine, "list.csv:2: a line longer than 4096 bytes: not a match list"},
      {"UTF-16 with its mark", Utf16(Header + "1,A,,B,\n", true, true),
       "list.csv:1: UTF-16 text: save the match list as UTF-8"},
      {"UTF-16 without a mark", Utf16(Header + "1,A,,B,\n", true, false),
       "list.csv:1: UTF-16 text: save the match list as UTF-8"},
      {"big-endian UTF-16", Utf16(Header + "1,A,,B,\n", false, true),
       "list.csv:1: UTF-16 text: save the match list as UTF-8"},
      {"CR line ends", "match,one,one,two,two\r1,A,,B,\r2,C,,D,\r",
       "list.csv:1: lines that end in CR alone (an old Mac file): save the list with LF or CRLF line ends"},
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

// Teams as people read their names: one team however its name is typed, and every name a script needs.
TEST(TeamNames, OneTeamHoweverItIsTypedAndEveryScriptsCharacters) {
  const QString nfc = QString::fromUtf8("Caf\u00e9 Racers");
  const QString nfd = QString::fromUtf8("Cafe\u0301 Racers");
  struct Same {
    QString a, b;
    bool one;
  };
  const std::vector<Same> pairs{
      {nfc, nfd, true},
      {"Gearbox Owls", "gearbox  OWLS ", true},
      {QString::fromUtf8("\u200FOwls"), "Owls", true},  // a right-to-left mark changes no letter
      {QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
       QString::fromUtf8("\u0645\u06CC\u062E\u0648\u0627\u0647\u0645"), false},  // ZWNJ spells another word
      {"Owls", "Owl", false},
  };
  for (const Same& p : pairs) {
    EXPECT_EQ(TeamKey(p.a) == TeamKey(p.b), p.one) << p.a.toStdString() << " / " << p.b.toStdString();
  }

  struct Name {
    const char* what;
    QString name;
    std::optional<QString> problem;
  };
  const QString owl = QString::fromUtf8("\U0001F989");  // two UTF-16 units, one character
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
  const QString decomposed = QString::fromUtf8("e\u0301");
  const std::vector<Name> names{
      {"ZWNJ in Persian", QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"), {}},
      {"a ZWJ emoji sequence", family + " Robotics", {}},
      {"right-to-left mark", QString::fromUtf8("\u200F\u05D4\u05E8\u05D5\u05D1\u05D5\u05D8 7"), {}},
      {"left-to-right mark", QString::fromUtf8("Team\u200E 7"), {}},
      {"60 owls", owl.repeated(60), {}},
      {"60 flags", flag.repeated(60), {}},
      {"60 accented letters, 120 code points", decomposed.repeated(60), {}},
      {"61 owls", owl.repeated(61), "a team name longer than 60 characters"},
      {"an escape", "Owls\x1b[2J", "a team name with a control character (U+001B)"},
      {"a line separator", QString::fromUtf8("Owls\u2028Two"),
       "a team name with a control character (U+2028)"},
      {"a tag character", QString::fromUtf8("Owls\U000E0041"),
       "a team name with an invisible tag character (U+E0041)"},
      {"a cancel tag", QString::fromUtf8("Owls\U000E007F"),
       "a team name with an invisible tag character (U+E007F)"},
      {"a right-to-left override", QString::fromUtf8("Owls\u202E"),
       "a team name with an invisible character (U+202E)"},
      {"a zero-width space", QString::fromUtf8("Ow\u200Bls"),
       "a team name with an invisible character (U+200B)"},
      {"joiners alone", QString::fromUtf8("\u200D\u200C"), "a team name of invisible characters only"},
  };
  for (const Name& n : names) EXPECT_EQ(TeamNameProblem(n.name), n.problem) << n.what;
  EXPECT_EQ(VisibleLength(family), 1);
  EXPECT_EQ(VisibleLength(decomposed + flag + owl), 3);
}

TEST(EventFile, TakesATeamTypedTwoWaysAsOneAndRefusesItTwiceInAMatch) {
  const QByteArray nfc = "Caf\xC3\xA9 Racers";
  const QByteArray nfd = "Cafe\xCC\x81 Racers";
  const EventFile event =
      ParseEventFile(Header + "1," + nfc + ",,Owls,\n2,owls,,  " + nfd + " ,\n3,OWLS,,Herons,\n", "x.csv");
  EXPECT_EQ(event.Teams(), QStringList({QString::fromUtf8(nfc), "Owls", "Herons"}));
  EXPECT_EQ(event.matches[1].teams[0], QStringList({"Owls"})) << "shown as first written";
  EXPECT_EQ(event.matches[1].teams[1], QStringList({QString::fromUtf8(nfc)}));
  EXPECT_EQ(event.lines, (std::map<int, int>{{1, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(ErrorOf(Header + "1,Gearbox Owls,B,gearbox owls,D\n"),
            "list.csv:2: gearbox owls plays twice in match 1");
  EXPECT_EQ(ErrorOf(Header + "1," + nfc + ",," + nfd + ",\n"),
            "list.csv:2: " + nfc.toStdString() + " plays twice in match 1")
      << "named as the console shows it";
}

MatchResult Result(int number, QStringList one, QStringList two, int a, int b) {
  return {{number, {std::move(one), std::move(two)}}, {a, b}, "2026-12-18T14:03:07.000+01:00"};
}

TEST(ResultsFile, ReadsBackWholeResultLinesOnly) {
  TempDir dir;
  const auto path = ResultsPathFor(dir.path(), "club-night");
  EXPECT_EQ(path.filename(), "club-night.results.jsonl");
  EXPECT_EQ(ResultsPathFor(dir.path(), "..").filename(), "event.results.jsonl");
  {
    std::ofstream out(path);
    out << record::Serialised(record::ResultLine(Result(4, {"Owls, Ltd"}, {"Foxes", "Herons"}, 12, 7)))
               .toStdString()
        << "{\"event\":\"nonsense\"}\n{\"event\":\"result\",\"match\":5";  // a bad line, then a half one
  }
  const ResultsRead read = ReadResults(path);
  ASSERT_EQ(read.results.size(), 1u);
  EXPECT_EQ(read.results[0].match.teams[0], QStringList({"Owls, Ltd"}));
  EXPECT_EQ(read.results[0].score, (std::array<int, 2>{12, 7}));
  EXPECT_EQ(read.badLines, std::vector<int>({2})) << "the half line is no bad line: it was never confirmed";
  EXPECT_THROW(ReadResults(dir.path() / "missing.results.jsonl"), IoError);
}

TEST(Record, ResultAndEventStartLinesReadBackWhole) {
  const MatchResult result = Result(3, {"Cogs, Cams"}, {"Foxes", "Herons"}, 9999, 0);
  const auto line = record::Parse(record::Serialised(record::ResultLine(result)));
  ASSERT_TRUE(line && std::holds_alternative<MatchResult>(*line));
  const auto& back = std::get<MatchResult>(*line);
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

}  // namespace
}  // namespace vellacorde
