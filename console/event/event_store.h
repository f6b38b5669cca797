#pragma once

#include <sys/types.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "console/event/event_file.h"
#include "console/event/standings.h"
#include "console/match/match.h"
#include "console/session/event_match.h"

struct sqlite3;

namespace vellacorde {

// Where a match of the event stands, as the schedule shows it.
enum class PlayState {
  // Never run: its clock has not started.
  ToPlay,
  // Its clock is running now.
  Running,
  // Run to its end (or stopped), no result entered yet.
  Played,
  // Its result is in; the latest one entered counts.
  Scored,
  // Run again after its result was entered: the earlier result still counts until the replay's is entered.
  Replayed,
};
const char* NameOf(PlayState state);  // "to play", "running", "played", "scored", "replayed"

// One match of the list with what the event knows of it.
struct ScheduledMatch {
  // Its number and each alliance's teams, One first, under their current names.
  EventMatch match;
  PlayState state = PlayState::ToPlay;
  // How often its clock started.
  int runs = 0;
  // The result that counts (the latest entered), when it has one.
  std::optional<std::array<int, 2>> score;
  // The results entered before that one, kept as corrections.
  int corrections = 0;
};

// A run of a match: its clock started, and how it ended.
struct Run {
  // The wall clock as results are written (WallText).
  QString started;
  // Nothing while it runs.
  std::optional<QString> ended;
  // NameOf(StopReason) ("time", "button", ...), or "interrupted" when the console ended without saying, as a
  // kill or a power cut leave it. Empty while it runs.
  QString how;
};

// A result as it was entered: every one is kept, the latest of a match counts.
struct EnteredResult {
  std::array<int, 2> score{};
  // When it was entered, as the record writes the wall clock.
  QString entered;
  bool counts = false;
};

// An event: its teams, its match list, each match's runs and results with their corrections, and where the
// day stands, in one SQLite database in the state folder (`events/`), one file per event. The schedule panel,
// the window's menu, the audience display, the monitor and the export read it through here; a console that
// runs the event writes through here too. Every read is served from what was last read from the database,
// which is read again after every write: nothing here touches the disk but Open and the calls that write.
//
// For a schedule panel:
//   Schedule(), Find(n)       every match in list order (or one) with its number, teams, state, runs and
//                             score
//   CurrentMatch(), SetCurrentMatch(n), FirstUnscored()
//   StartRun(n, wall)         at the moment the clock starts (a start abandoned in its cue is no run)
//   EndRun(reason, wall)      once its stop is on the air
//   SetResult(n, score, wall) a result or a correction: on the disk before it returns
//   Results(n), Runs(n)       every result entered with its time, every run with how it ended
//   Standings(), LastResult() for the audience display and the export
//   StillThere()              the cheap check to call each second
//
// Writes throw IoError saying what was not kept and why ("the result of match 3 (14-9) was not kept: the disk
// is full (...)"), and keep nothing of it; a moved or deleted database is noticed before each write. A match
// number the list does not have, or a score out of range, is RangeError. A console holds the event alone (a
// lock file beside the database, held with flock) while a monitor reads it. One thread: a store is used where
// it was opened.
class EventStore {
 public:
  enum class Access {
    // The console's: the event is held until the store goes, changes are written, a list is read in.
    Console,
    // The monitor's: read only, while a console may hold the event. Nothing is made, read in or locked.
    ReadOnly,
  };

  // Opens the event `given` names, under `stateDir` (StateDir() by default):
  //
  // - A match list (a CSV file) is found by its canonical path, links resolved: another list of the same name
  //   elsewhere is another event. The first time, the list is read into a new event; a results file of the
  //   list's name (results/NAME.results.jsonl) is taken in with it when every result in it fits the list,
  //   and then renamed NAME.results.jsonl.imported. A list changed since the event last read it is read
  //   again: matches keep their runs and results; a team whose name changed in the same match and place, the
  //   same wherever it plays, and whose old name is gone from the list, is renamed (or joins the team of that
  //   name) and keeps its record; matches without a result may come, go and change teams. A change that would
  //   leave a result to teams that did not play it (a scored match gone, or a team of one replaced or moved
  //   to the other alliance) is refused as FileFormatError "FILE:LINE: ...", and nothing is changed.
  // - An event database (a file that starts as SQLite files do) is opened as it is. It is outside input:
  //   SQLite's defensive mode, no trusted schema, no triggers or views, its schema compared with the event's
  //   own and its contents checked (integrity, foreign keys, every value) before use; FileFormatError
  //   "PATH: not an event database: ..." when it is not one.
  //
  // A list with a mistake is FileFormatError "FILE:LINE: ..." (ReadEventFile). IoError when the event cannot
  // be opened: another console has it (the message names the event), the state folder cannot be made or is
  // not the operator's own, is read-only, or the disk fails. Runs left open by a console that ended without
  // saying end as "interrupted".
  static EventStore Open(const std::filesystem::path& given, Access access = Access::Console,
                         const std::filesystem::path& stateDir = {});

  EventStore(EventStore&&) noexcept;
  EventStore& operator=(EventStore&&) noexcept;
  ~EventStore();

  // The event's name: its list's name without the extension.
  const QString& name() const;
  const std::filesystem::path& databasePath() const;
  // The canonical path of the list it was made from.
  const QString& listPath() const;
  bool readOnly() const;
  // What opening had to say: a list read in again (what changed, what was renamed), results taken in from a
  // results file, or why not. For standard error at start-up.
  const QStringList& notes() const;

  std::vector<ScheduledMatch> Schedule() const;
  // The match numbered `number`, or nothing when the list has none.
  std::optional<ScheduledMatch> Find(int number) const;
  // The first match in list order without a result that counts for its last run: to play, running, played
  // or replayed. Nothing once every match is scored.
  std::optional<int> FirstUnscored() const;
  // The match the operator had current, or nothing when none was set (or it left the list).
  std::optional<int> CurrentMatch() const;
  // Every team of the list, each once, in the order they first appear.
  QStringList Teams() const;
  std::vector<Run> Runs(int number) const;
  // Oldest first.
  std::vector<EnteredResult> Results(int number) const;
  // The result entered last, of any match, with the match's teams.
  std::optional<MatchResult> LastResult() const;
  std::vector<Standing> Standings() const;

  void SetCurrentMatch(int number);
  // The clock of match `number` started. A run still open (of any match) ends as "interrupted".
  void StartRun(int number, const QDateTime& wall);
  // The running match ended, for `reason`. Nothing when no run is open.
  void EndRun(StopReason reason, const QDateTime& wall);
  // Keeps `score` (Alliance One's first, 0 to MaxScore each) as match `number`'s result, on the disk
  // before it returns, and gives it back with the match's teams, for the match's record. An earlier result
  // of the match stays, as a correction.
  MatchResult SetResult(int number, const std::array<int, 2>& score, const QDateTime& wall);

  // Whether the database is still where it was opened: not moved, deleted or replaced. Costs one stat().
  bool StillThere() const;
  // IoError "... moved or deleted ..." when it is not.
  void CheckStillThere() const;

  // What a store holds, to itself.
  struct State;

 private:
  explicit EventStore(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The event as CSV, for a spreadsheet: every result entered, in list order and then as entered
// ("match,one,one,two,two,score_one,score_two,entered,counts", counts "yes" for the result that counts and
// "no" for an earlier one it replaced), and the standings (StandingsCsv).
QString ResultsCsv(const EventStore& event);

// Writes ResultsCsv and StandingsCsv into `folder` as NAME-results.csv and NAME-standings.csv (NAME the
// event's name), each whole on the disk or not at all, replacing a file of that name there but never
// following a link. Returns the two paths. IoError when a file cannot be written.
std::array<std::filesystem::path, 2> ExportEvent(const EventStore& event,
                                                 const std::filesystem::path& folder);

}  // namespace vellacorde
