#pragma once

#include <QDialog>
#include <QObject>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "console/event/event_store.h"
#include "console/match/match.h"
#include "console/record/record_format.h"
#include "console/session/session.h"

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

 private:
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
// window's title shows them) and on the audience display, the Event menu to move along the list and to enter
// results between matches, and the audience display's views in the View menu. Nothing of it is offered while
// a match runs.
class EventControl : public QObject, public MatchListener {
  Q_OBJECT
 public:
  // Opens on the event's first match without a result. Each run and result goes into `event`'s database, and
  // each result to the session's listeners (the match record among them).
  EventControl(EventDesk desk, EventStore event);
  ~EventControl() override;
  EventControl(const EventControl&) = delete;
  EventControl& operator=(const EventControl&) = delete;

  const EventMatch& Current() const { return schedule_[current_].match; }
  const EventStore& event() const { return event_; }
  void Next();
  void Previous();
  // Opens the result dialog for the current match, once it has been played (or has a result already).
  void EnterResult();
  // Keeps `score` as the current match's result: in the event's database, on the disk, before anything
  // shows it. IoError when it could not be kept.
  void Confirm(const std::array<int, 2>& score);
  std::vector<Standing> CurrentStandings() const;

  ResultDialog& dialog() { return *dialog_; }
  QAction* NextMatchAction = nullptr;
  QAction* PreviousMatchAction = nullptr;
  QAction* EnterResultAction = nullptr;
  // The audience display's views, in the View menu.
  std::map<int, QAction*> views;

  void PhaseChanged(MatchPhase phase) override;
  void MatchStarted(std::chrono::steady_clock::time_point at) override;
  void MatchStopped(StopReason reason) override;
  void MatchEnded() override;

  // The wall clock for a result's time; the system's unless a test sets it.
  std::function<QDateTime()> wallClock;

 private:
  void Show();
  void Refresh();
  bool MayEnterResult() const;

  void MoveTo(std::size_t index);

  EventDesk desk_;
  EventStore event_;
  std::vector<ScheduledMatch> schedule_;
  std::size_t current_ = 0;
  bool running_ = false;
  // Why the match that ran stopped, kept for the end of its run once its stops are on the air.
  std::optional<StopReason> stopped_;
  // Said once, when the database is found moved or deleted.
  bool gone_ = false;
  QTimer* watch_ = nullptr;
  ResultDialog* dialog_ = nullptr;
};

}  // namespace vellacorde
