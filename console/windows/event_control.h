#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "console/event/event_store.h"
#include "console/match/match.h"
#include "console/record/record_format.h"
#include "console/session/session.h"
#include "console/windows/schedule_panel.h"

class QAction;
class QMenu;
class QLabel;
class QSpinBox;
class QTimer;

namespace vellacorde {

class AudienceDisplay;

// Each alliance's score for one match, typed at the keyboard: Tab between the two, Return confirms.
class ResultDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ResultDialog(QWidget* parent);
  // Opens it for `match`, starting from `earlier` when the match has a result already.
  void Ask(const EventMatch& match, const std::optional<std::array<int, 2>>& earlier);
  std::array<int, 2> Score() const;
  QSpinBox* spinBox(int alliance) const { return spins_[static_cast<std::size_t>(alliance)]; }
  // Keeps a confirmed score; false when it could not be kept (and has said why), and the dialog then stays
  // open with what was typed, to be confirmed again or cancelled.
  using Keeper = std::function<bool(const std::array<int, 2>& score)>;
  void SetKeeper(Keeper keep) { keep_ = std::move(keep); }

  void accept() override;

 private:
  Keeper keep_;
  std::array<QLabel*, 2> labels_{};
  std::array<QSpinBox*, 2> spins_{};
};

// What an event works with on the console: the session (the match, the errors, and where the event's match
// and its results are told), the menus it fills, the audience display it shows the day on, and the window its
// dialog stands over.
struct EventDesk {
  Session& session;
  QMenu& eventMenu;
  QMenu& viewMenu;
  AudienceDisplay& audience;
  QWidget& window;
};

// Runs an event on the console: the current match of the list and its teams for the session to tell (the
// window's title shows them) and on the audience display, the schedule beside the window's controls (where
// the desk's window has room for it), the Event menu to move along the list, to enter results and to export
// them between matches, and the audience display's views in the View menu. Nothing of it is offered while a
// match runs.
class EventControl : public QObject, public MatchListener {
  Q_OBJECT
 public:
  // Opens on the event's first match without a result. Each run and result goes into `event`'s database, and
  // each result to the session's listeners (the match record among them).
  EventControl(EventDesk desk, EventStore event);
  ~EventControl() override;
  EventControl(const EventControl&) = delete;
  EventControl& operator=(const EventControl&) = delete;

  const EventMatch& Current() const;
  const EventStore& event() const { return event_; }
  void Next();
  void Previous();
  // Opens the result dialog for the current match, once it has been played (or has a result already).
  void EnterResult();
  // The same for the match in row `row` of the schedule: Return or a double-click there.
  void EnterResultFor(std::size_t row);
  // Keeps `score` as the current match's result: in the event's database, on the disk, before anything
  // shows it; then the next match without a result becomes the current one. IoError when it could not be
  // kept, RangeError during a match.
  void Confirm(const std::array<int, 2>& score);
  std::vector<Standing> CurrentStandings() const;
  // Writes the results and the standings as CSV into the folder the operator picks (ExportEvent).
  void Export();
  // IoError when a file cannot be written.
  void ExportTo(const std::filesystem::path& folder);

  ResultDialog& dialog() { return *dialog_; }
  const ScheduleModel& schedule() const { return *model_; }
  // None where the desk's window has no room for it.
  SchedulePanel* panel() const { return panel_; }
  QAction* NextMatchAction = nullptr;
  QAction* PreviousMatchAction = nullptr;
  QAction* EnterResultAction = nullptr;
  QAction* ExportAction = nullptr;
  // The audience display's views, in the View menu.
  std::map<int, QAction*> views;

  void PhaseChanged(MatchPhase phase) override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchStopped(StopReason reason) override;
  void MatchEnded() override;

  // The wall clock for a result's time; the system's unless a test sets it.
  std::function<QDateTime()> wallClock;
  // The folder the export goes to, asked of the operator in a file dialog; nothing when it was cancelled.
  std::function<std::optional<std::filesystem::path>()> askExportFolder;

 private:
  void Show();
  // What is offered now: the moves, the result, the export and the audience's views.
  void RefreshActions();
  // The row of match `number` as the event now has it.
  void RefreshRow(int number);
  // What the hall sees of the results: the last one and the standings.
  void RefreshHall();
  // Results only between matches, and only for a match that ran: a stop between matches leaves nothing to
  // score.
  bool MayEnterResult(std::size_t row) const;
  void ConfirmFor(std::size_t row, const std::array<int, 2>& score);
  // The first row from `from` on, then from the top, whose match has no result that counts; `from` when
  // every match has one.
  std::size_t FirstUnscoredFrom(std::size_t from) const;
  // Where the day stands goes to the database a moment after the last move, so that a held Ctrl+N does
  // not wait on a synced write at every match it passes.
  void KeepCurrentMatch();

  void MoveTo(std::size_t index);

  EventDesk desk_;
  EventStore event_;
  ScheduleModel* model_ = nullptr;
  QPointer<SchedulePanel> panel_;
  std::size_t current_ = 0;
  // The row the result dialog was opened for.
  std::size_t asked_ = 0;
  // The match whose run is open, as far as the console knows.
  std::optional<int> runningNumber_;
  QTimer* keepCurrent_ = nullptr;
  bool running_ = false;
  // Why the match that ran stopped, kept for the end of its run once its stops are on the air.
  std::optional<StopReason> stopped_;
  // Said once, when the database is found moved or deleted.
  bool gone_ = false;
  QTimer* watch_ = nullptr;
  ResultDialog* dialog_ = nullptr;
};

}  // namespace vellacorde
