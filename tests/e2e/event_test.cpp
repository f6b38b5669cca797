// A whole event of three matches at the real console, driven from the keyboard as an operator runs one: each
// match started and stopped, its result typed into the result dialog, one result corrected after a later
// match; then the standings the monitor prints from the event the console kept, against the standings worked
// out here from the scores that were typed.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "console/event/event_store.h"
#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Messages = std::vector<MessageValue>;
using Teams = std::array<std::vector<std::string>, 2>;

constexpr MessageValue AllStop = 1;

// At the longest a team name may be, so that the title and the dialog have it to fit.
const std::string LongName = "The Quite Remarkably Long-Named Brick Botherers of West Mead";

struct PlannedMatch {
  int number;
  Teams teams;
};

// Numbers out of the ordinary run, so that what the console shows is the file's number and not its place.
const std::vector<PlannedMatch> Matches{
    {11, {{{"Gearbox Owls", "Rust Buckets"}, {"Tin Herons", "Cogs, Cams & Levers"}}}},
    {12, {{{LongName, "Bolt Brigade"}, {"Sprocket Foxes"}}}},
    {14, {{{"Rust Buckets", "Sprocket Foxes"}, {"Gearbox Owls", "Bolt Brigade"}}}},
};

const std::string EventCsv =
    "match,one,one,two,two\n"
    "11,Gearbox Owls,Rust Buckets,Tin Herons,\"Cogs, Cams & Levers\"\n"
    "12," +
    LongName +
    ",Bolt Brigade,Sprocket Foxes,\n"
    "14,Rust Buckets,Sprocket Foxes,Gearbox Owls,Bolt Brigade\n";

struct Entry {
  std::size_t match;  // its place in Matches
  std::array<int, 2> score;
};

std::string Join(const std::vector<std::string>& teams) {
  std::string out;
  for (const auto& team : teams) out += (out.empty() ? "" : " & ") + team;
  return out;
}

std::string Title(const PlannedMatch& match) {
  return "Vellacorde Control Centre - Match " + std::to_string(match.number) + ": " + Join(match.teams[0]) +
         " v " + Join(match.teams[1]);
}

// The window's caption once it reads `wanted`, or what it read last when it never did.
std::string WaitForName(Operator& op, const std::string& window, const std::string& wanted) {
  std::string name;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(100ms)) {
    name = op.Name(window);
    if (name == wanted) break;
  }
  return name;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every result the event holds, in match order and then as entered, read as the monitor reads it.
std::vector<std::pair<int, EnteredResult>> ResultsOf(const fs::path& list, const fs::path& state) {
  std::vector<std::pair<int, EnteredResult>> all;
  const EventStore event = EventStore::Open(list, EventStore::Access::ReadOnly, state);
  for (const ScheduledMatch& match : event.Schedule()) {
    for (const EnteredResult& result : event.Results(match.match.number))
      all.emplace_back(match.match.number, result);
  }
  return all;
}

// Waits until match `number` of the event is in `state`.
bool WaitForState(const fs::path& list, const fs::path& state, int number, PlayState wanted) {
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(100ms)) {
    try {
      const auto match = EventStore::Open(list, EventStore::Access::ReadOnly, state).Find(number);
      if (match && match->state == wanted) return true;
    } catch (const std::exception&) {
      // Not made yet.
    }
  }
  return false;
}

// Waits until the event holds `count` results.
bool WaitForResults(const fs::path& list, const fs::path& state, std::size_t count) {
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;
       std::this_thread::sleep_for(100ms)) {
    try {
      if (ResultsOf(list, state).size() == count) return true;
    } catch (const std::exception&) {
      // Not made yet.
    }
  }
  return false;
}

QJsonObject ParseLine(const std::string& line) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

Teams TeamsOf(const QJsonObject& line) {
  Teams teams;
  const QJsonArray sides = line["teams"].toArray();
  for (qsizetype side = 0; side < 2 && side < sides.size(); ++side) {
    for (const auto& team : sides[side].toArray()) {
      teams[static_cast<std::size_t>(side)].push_back(team.toString().toStdString());
    }
  }
  return teams;
}

struct Row {
  int rank = 0;
  std::string team;
  int matches = 0, wins = 0, losses = 0, ties = 0, pointsFor = 0, pointsAgainst = 0;
  int difference() const { return pointsFor - pointsAgainst; }
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.rank << " " << r.team << ": " << r.matches << " played, " << r.wins << "-" << r.losses
             << "-" << r.ties << ", " << r.pointsFor << " for, " << r.pointsAgainst << " against";
}

std::string Folded(const std::string& text) {
  std::string out = text;
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The standings from the last score typed for each match: every team of an alliance takes its alliance's
// score; most wins first, then most ties, then the larger difference, then the name; equal records share a
// rank.
std::vector<Row> Expected(const std::vector<Entry>& entries) {
  std::map<std::size_t, std::array<int, 2>> last;
  for (const Entry& e : entries) last[e.match] = e.score;
  std::map<std::string, Row> byTeam;
  for (const auto& [match, score] : last) {
    for (std::size_t side = 0; side < 2; ++side) {
      for (const std::string& team : Matches[match].teams[side]) {
        Row& r = byTeam[team];
        r.team = team;
        const int own = score[side];
        const int other = score[1 - side];
        ++r.matches;
        r.wins += own > other;
        r.losses += own < other;
        r.ties += own == other;
        r.pointsFor += own;
        r.pointsAgainst += other;
      }
    }
  }
  std::vector<Row> rows;
  for (const auto& [team, row] : byTeam) rows.push_back(row);
  std::ranges::sort(rows, [](const Row& a, const Row& b) {
    if (a.wins != b.wins) return a.wins > b.wins;
    if (a.ties != b.ties) return a.ties > b.ties;
    if (a.difference() != b.difference()) return a.difference() > b.difference();
    return Folded(a.team) < Folded(b.team);
  });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool same = i > 0 && rows[i - 1].wins == rows[i].wins && rows[i - 1].ties == rows[i].ties &&
                      rows[i - 1].difference() == rows[i].difference();
    rows[i].rank = same ? rows[i - 1].rank : static_cast<int>(i) + 1;
  }
  return rows;
}

// The monitor's table: the rank, the name (which may have blanks), then six counts and the signed difference,
// which must agree with the points on its line.
std::vector<Row> ParseTable(const std::string& text) {
  std::vector<Row> rows;
  const auto lines = Lines(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() < 9 || words[0].find_first_not_of("0123456789") != std::string::npos) {
      ADD_FAILURE() << "not a standings line: " << lines[i];
      continue;
    }
    Row r;
    r.rank = std::stoi(words[0]);
    for (std::size_t w = 1; w + 7 < words.size(); ++w) r.team += (r.team.empty() ? "" : " ") + words[w];
    const auto number = [&](std::size_t fromEnd) { return std::stoi(words[words.size() - fromEnd]); };
    r.matches = number(7);
    r.wins = number(6);
    r.losses = number(5);
    r.ties = number(4);
    r.pointsFor = number(3);
    r.pointsAgainst = number(2);
    EXPECT_EQ(number(1), r.difference()) << lines[i];
    rows.push_back(r);
  }
  return rows;
}

std::string CsvCell(const std::string& text) {
  return text.find(',') == std::string::npos ? text : "\"" + text + "\"";
}

TEST(Event, ThreeMatchesTheirResultsAndACorrectionMakeTheStandings) {
  VirtualDisplay display;
  Operator op(display);
  TowerWire tower;
  const fs::path dir = KeptFolder("event");
  const fs::path state = dir / "state";
  const fs::path eventFile = dir / "club-night.csv";
  const std::string log = (dir / "console.log").string();
  std::ofstream(eventFile) << EventCsv;

  ChildProcess console(
      {VELLACORDE_CONSOLE, "--event", eventFile.string(), "--tower", tower.path(), "--no-start-check",
       "--pair-spacing", "0", "--refresh", "0"},
      {.env = EnvironmentWith(
           {{"DISPLAY", display.name()}, {"SDL_AUDIODRIVER", "dummy"}, {"XDG_STATE_HOME", state.string()}}),
       .out = Redirect::File(log),
       .err = Redirect::SameAsStdout()});
  const std::string main = op.WaitForWindow("Vellacorde Control Centre - .*");
  ASSERT_FALSE(main.empty()) << "no main window; console said:\n" << Contents(log);
  ASSERT_EQ(WaitForName(op, main, Title(Matches[0])), Title(Matches[0]));

  std::vector<Entry> entered;
  // Between matches, with the keyboard only: the dialog opens on Alliance One's score, Tab goes to Alliance
  // Two's, Return confirms. A result entered again shows the earlier one, selected, so typing replaces it.
  const auto enterResult = [&](std::size_t match, std::array<int, 2> score) {
    op.Focus(main);
    op.Key("ctrl+r");
    const std::string dialog =
        op.WaitForWindow("Result of Match " + std::to_string(Matches[match].number), 10s);
    ASSERT_FALSE(dialog.empty()) << "no result dialog for match " << Matches[match].number;
    op.Focus(dialog);
    op.Type(std::to_string(score[0]));
    op.Key("Tab");
    op.Type(std::to_string(score[1]));
    op.Key("Return");
    entered.push_back({match, score});
    ASSERT_TRUE(WaitForResults(eventFile, state / "vellacorde", entered.size()))
        << "the event does not hold " << entered.size() << " results";
  };

  const std::vector<std::array<int, 2>> scores{{14, 9}, {20, 20}, {12, 12}};
  for (std::size_t m = 0; m < Matches.size(); ++m) {
    SCOPED_TRACE("match " + std::to_string(Matches[m].number));
    op.Focus(main);
    // Begin (F9) sends its burst of stops, six from a whole pair, and End (F8), once the start cue is over
    // and the clock runs (the event says so: the match has a run), its four.
    op.Key("F9");
    ASSERT_EQ(tower.Take(6, 10s), Messages(6, AllStop));
    ASSERT_TRUE(WaitForState(eventFile, state / "vellacorde", Matches[m].number, PlayState::Running))
        << "the clock of match " << Matches[m].number << " never started";
    op.Key("F8");
    ASSERT_EQ(tower.Take(4, 20s), Messages(4, AllStop));
    ASSERT_NO_FATAL_FAILURE(enterResult(m, scores[m]));
    // A result kept, the console is on the next match.
    if (m + 1 < Matches.size()) {
      ASSERT_EQ(WaitForName(op, main, Title(Matches[m + 1])), Title(Matches[m + 1]));
    }
  }
  // Back to the tie of match 12, which was a mistake: the later result must be the one that counts.
  op.Focus(main);
  op.Key("ctrl+p");
  ASSERT_EQ(WaitForName(op, main, Title(Matches[1])), Title(Matches[1]));
  ASSERT_NO_FATAL_FAILURE(enterResult(1, {25, 18}));

  op.Focus(main);
  op.Key("F4");
  EXPECT_EQ(console.WaitExit(10s), std::optional<int>(0)) << Contents(log);

  // Every confirmed result, in match order and then in the order they were confirmed, the last one counting.
  const auto kept = ResultsOf(eventFile, state / "vellacorde");
  std::vector<std::pair<int, std::array<int, 2>>> typed;
  for (const auto& match : Matches) {
    for (const Entry& e : entered) {
      if (Matches[e.match].number == match.number) typed.emplace_back(match.number, e.score);
    }
  }
  ASSERT_EQ(kept.size(), typed.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].first, typed[i].first);
    EXPECT_EQ(kept[i].second.score, typed[i].second);
    EXPECT_EQ(kept[i].second.counts, i + 1 == kept.size() || kept[i + 1].first != kept[i].first);
  }

  // Each match's record opens with the match and its teams.
  std::map<int, Teams> recorded;
  std::size_t records = 0;
  for (const auto& entry : fs::directory_iterator(state / "vellacorde" / "matches")) {
    ++records;
    const auto lines = Lines(Contents(entry.path().string()));
    ASSERT_FALSE(lines.empty()) << entry.path();
    const QJsonObject start = ParseLine(lines.front());
    EXPECT_EQ(start["event"].toString(), "start") << lines.front();
    ASSERT_TRUE(start.contains("match")) << lines.front();
    recorded[start["match"].toInt()] = TeamsOf(start);
  }
  std::map<int, Teams> planned;
  for (const auto& match : Matches) planned[match.number] = match.teams;
  EXPECT_EQ(records, Matches.size());
  EXPECT_EQ(recorded, planned);

  const std::vector<Row> expected = Expected(entered);
  const auto monitor = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {VELLACORDE_MONITOR, "--standings", eventFile.string()});
    const auto run = testing::RunCollecting(args, EnvironmentWith({{"XDG_STATE_HOME", state.string()}}), 10s);
    EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
    return run.out;
  };
  const std::string table = monitor({});
  EXPECT_EQ(ParseTable(table), expected) << table;

  std::string csv = "rank,team,matches,wins,losses,ties,points_for,points_against\n";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Row& r = expected[i];
    csv += std::to_string(r.rank) + "," + CsvCell(r.team);
    for (const int n : {r.matches, r.wins, r.losses, r.ties, r.pointsFor, r.pointsAgainst}) {
      csv += "," + std::to_string(n);
    }
    csv += "\n";
  }
  EXPECT_EQ(monitor({"--csv"}), csv);

  if (!::testing::Test::HasFailure()) {
    fs::remove_all(dir);
  } else {
    std::cout << "kept " << dir.string() << "; console said:\n" << Contents(log);
  }
}

// The match that ran before a kill is still there to be scored: a restart opens at the first match without a
// result. A result moves the console on to the next match; a stop between matches leaves nothing to score;
// a held Ctrl+N goes on along the list.
TEST(Event, ARestartAfterAKillOpensAtTheFirstUnscoredMatchAndAHeldCtrlNMovesOn) {
  VirtualDisplay display;
  Operator op(display);
  TowerWire tower;
  const fs::path dir = KeptFolder("event-resume");
  const fs::path state = dir / "state";
  const fs::path eventFile = dir / "day.csv";
  const std::string log = (dir / "console.log").string();
  {
    std::ofstream out(eventFile);
    out << "match,one,one,two,two\n";
    for (int n = 1; n <= 40; ++n) out << n << ",Team " << n << ",,Team " << n + 100 << ",\n";
  }
  const auto title = [](int n) {
    return "Vellacorde Control Centre - Match " + std::to_string(n) + ": Team " + std::to_string(n) +
           " v Team " + std::to_string(n + 100);
  };
  const auto start = [&] {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{VELLACORDE_CONSOLE, "--event", eventFile.string(), "--tower", tower.path(),
                                 "--no-start-check", "--pair-spacing", "0", "--refresh", "0"},
        ChildOptions{.env = EnvironmentWith({{"DISPLAY", display.name()},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"XDG_STATE_HOME", state.string()}}),
                     .out = Redirect::AppendTo(log),
                     .err = Redirect::SameAsStdout()});
  };
  const auto play = [&](int number) {
    op.Key("F9");
    ASSERT_EQ(tower.Take(6, 10s), Messages(6, AllStop));
    ASSERT_TRUE(WaitForState(eventFile, state / "vellacorde", number, PlayState::Running));
    op.Key("F8");
    ASSERT_EQ(tower.Take(4, 20s), Messages(4, AllStop));
    ASSERT_TRUE(WaitForState(eventFile, state / "vellacorde", number, PlayState::Played));
  };

  auto console = start();
  std::string main = op.WaitForWindow("Vellacorde Control Centre - .*");
  ASSERT_FALSE(main.empty()) << Contents(log);
  op.Focus(main);
  ASSERT_NO_FATAL_FAILURE(play(1));
  op.Key("ctrl+r");
  const std::string dialog = op.WaitForWindow("Result of Match 1", 10s);
  ASSERT_FALSE(dialog.empty());
  op.Focus(dialog);
  op.Type("3");
  op.Key("Tab");
  op.Type("1");
  op.Key("Return");
  ASSERT_TRUE(WaitForResults(eventFile, state / "vellacorde", 1));
  EXPECT_EQ(WaitForName(op, main, title(2)), title(2)) << "a result moves on to the next match";

  // F8 between matches stops the robots on the bench and runs no match: there is nothing to score.
  op.Focus(main);
  op.Key("F8");
  ASSERT_EQ(tower.Take(2, 10s), Messages(2, AllStop));
  op.Key("ctrl+r");
  EXPECT_TRUE(op.WaitForWindow("Result of Match 2", 2s).empty());

  ASSERT_NO_FATAL_FAILURE(play(2));
  console->Signal(SIGKILL);
  ASSERT_TRUE(console->WaitExit(10s).has_value());

  console = start();
  main = op.WaitForWindow("Vellacorde Control Centre - .*");
  ASSERT_FALSE(main.empty()) << Contents(log);
  EXPECT_EQ(WaitForName(op, main, title(2)), title(2)) << "the match played before the kill";
  op.Focus(main);
  op.Key("ctrl+r");
  const std::string again = op.WaitForWindow("Result of Match 2", 10s);
  ASSERT_FALSE(again.empty()) << "match 2 ran before the kill: it can be scored";
  // F9 there closes the dialog, starts the match and gives the keyboard back to the drivers.
  op.Focus(again);
  op.Type("4");
  op.Key("F9");
  ASSERT_EQ(tower.Take(6, 10s), Messages(6, AllStop));
  ASSERT_TRUE(WaitForState(eventFile, state / "vellacorde", 2, PlayState::Running));
  op.KeyDown("r");
  Messages driven = tower.Take(2, 3s);
  if (driven == Messages{1, 1}) driven = tower.Take(2, 3s);  // the keys let go of as the dialog closed
  EXPECT_EQ(driven, (Messages{46, 1})) << "R drives Alliance One's high robot";
  op.KeyUp("r");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1}));
  op.Key("F8");
  ASSERT_EQ(tower.Take(4, 20s), Messages(4, AllStop));
  EXPECT_EQ(ResultsOf(eventFile, state / "vellacorde").size(), 1u) << "nothing typed there was kept";

  // Held, Ctrl+N goes on past one match at each of the X server's repeats.
  RunToEnd({"xset", "r", "on"}, op.env());
  op.Focus(main);
  op.KeyDown("ctrl+n");
  std::this_thread::sleep_for(1500ms);
  op.KeyUp("ctrl+n");
  std::this_thread::sleep_for(300ms);
  int reached = 0;
  const std::string name = op.Name(main);
  if (const auto at = name.find("Match "); at != std::string::npos) reached = std::stoi(name.substr(at + 6));
  EXPECT_GE(reached, 8) << name;
  op.Key("F4");
  EXPECT_EQ(console->WaitExit(10s), std::optional<int>(0)) << Contents(log);
  // Where the console stood is kept a moment after the last move, and before it closes.
  EXPECT_EQ(EventStore::Open(eventFile, EventStore::Access::ReadOnly, state / "vellacorde").CurrentMatch(),
            std::optional<int>(reached));

  if (!::testing::Test::HasFailure()) {
    fs::remove_all(dir);
  } else {
    std::cout << "kept " << dir.string() << "; console said:\n" << Contents(log);
  }
}

}  // namespace
}  // namespace vellacorde::e2e
