#pragma once

#include <QDialog>
#include <QObject>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "console/event/event_file.h"
#include "console/event/event_results.h"
#include "console/match/match.h"
#include "console/record/record_format.h"

class QAction;
class QLabel;
class QSpinBox;

namespace vellacorde {

class TForm1;
class MatchRecord;

// Each alliance's score for one match, typed at the keyboard: Tab between the two, Return confirms.
class ResultDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ResultDialog(QWidget* parent);
  // Opens it for `match`, starting from `earlier` when the match has a result already.
  void Ask(const record::EventMatch& match, const std::optional<std::array<int, 2>>& earlier);
  std::array<int, 2> Score() const;
  QSpinBox* spinBox(int alliance) const { return spins_[static_cast<std::size_t>(alliance)]; }

 private:
  std::array<QLabel*, 2> labels_{};
  std::array<QSpinBox*, 2> spins_{};
};

// Runs an event on the console: the current match of the list and its teams in the window's title and on the
// audience display, the Event menu to move along the list and to enter results between matches, and the
// audience display's views in the View menu. Nothing of it is offered while a match runs.
class EventControl : public QObject, public MatchListener {
  Q_OBJECT
 public:
  // The results already in the file count from the start. `record` (may be none) gets each result of the
  // match it recorded.
  EventControl(TForm1& form, EventFile event, std::unique_ptr<ResultsFile> results, MatchRecord* record);
  ~EventControl() override;
  EventControl(const EventControl&) = delete;
  EventControl& operator=(const EventControl&) = delete;

  const record::EventMatch& Current() const { return event_.matches[current_]; }
  void Next();
  void Previous();
  // Opens the result dialog for the current match, once it has been played (or has a result already).
  void EnterResult();
  // Keeps `score` as the current match's result: in the results file, on the disk, before anything shows
  // it. IoError when it could not be kept.
  void Confirm(const std::array<int, 2>& score);
  std::vector<Standing> CurrentStandings() const;

  ResultDialog& dialog() { return *dialog_; }
  QAction* NextMatch1 = nullptr;
  QAction* PreviousMatch1 = nullptr;
  QAction* EnterResult1 = nullptr;
  // The audience display's views, in the View menu.
  std::map<int, QAction*> views;

  void PhaseChanged(MatchPhase phase) override;
  void MatchStopped(StopReason reason) override;

  // The wall clock for a result's time; the system's unless a test sets it.
  std::function<QDateTime()> wallClock;

 private:
  void Show();
  void Refresh();
  bool MayEnterResult() const;

  TForm1& form_;
  EventFile event_;
  std::unique_ptr<ResultsFile> results_;
  MatchRecord* record_;
  std::size_t current_ = 0;
  bool running_ = false;
  std::vector<record::Result> all_;
  std::optional<record::Result> last_;
  std::set<int> played_;
  ResultDialog* dialog_ = nullptr;
};

}  // namespace vellacorde
