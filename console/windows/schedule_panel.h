#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>
#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "console/event/event_store.h"

class QLabel;

namespace vellacorde {

// The event's matches in list order, one row each: its number, each alliance's teams and where it stands,
// the current match in bold. Rows are told one at a time as they change: a list of 9,999 matches is read
// whole once, when the event opens.
class ScheduleModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Number, One, Two, State, Columns };

  explicit ScheduleModel(std::vector<ScheduledMatch> rows, QObject* parent = nullptr);

  std::size_t size() const { return rows_.size(); }
  const ScheduledMatch& at(std::size_t row) const { return rows_.at(row); }
  const std::vector<ScheduledMatch>& rows() const { return rows_; }
  // The row of match `number`, or nothing when the list has no such match.
  std::optional<std::size_t> RowOf(int number) const;
  // The match in that row as the event now has it.
  void SetRow(std::size_t row, ScheduledMatch match);
  std::size_t current() const { return current_; }
  void SetCurrent(std::size_t row);

  // "to play", "running", "played", "scored 14-9", "replayed (14-9)": a replayed match's earlier result
  // counts until the replay's is entered.
  static QString StateText(const ScheduledMatch& match);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  void currentMoved(std::size_t row);

 private:
  void RowChanged(std::size_t row);

  std::vector<ScheduledMatch> rows_;
  std::unordered_map<int, std::size_t> rowOf_;
  std::size_t current_ = 0;
  QFont bold_;
};

// The schedule's list. It takes the keyboard when clicked, but keeps to itself only what moves through the
// list (the arrows, Page Up and Down, Home, End) and Return or Enter, which ask for the result of the
// selected match: the drivers' keys, Space and every shortcut go on as at the main window's own controls,
// and no typed letter searches the list.
class ScheduleView : public QTableView {
  Q_OBJECT
 public:
  explicit ScheduleView(QWidget* parent);

 signals:
  // Return, Enter or a double-click on a row.
  void resultAsked(std::size_t row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString&) override {}
};

// The schedule beside the main window's controls: the current match large at its top (its number and each
// alliance's teams), every match of the list under it.
class SchedulePanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int Width = 420;
  static constexpr int Height = 262;

  SchedulePanel(ScheduleModel& model, QWidget* parent = nullptr);

  ScheduleView& view() { return *view_; }
  QLabel& currentNumber() { return *number_; }
  // Each alliance's teams of the current match, One first.
  QLabel& currentTeams(int alliance) { return *teams_[static_cast<std::size_t>(alliance)]; }

 private:
  // The top follows the current match; the list shows it and selects it.
  void ShowCurrent();

  ScheduleModel& model_;
  QLabel* number_ = nullptr;
  std::array<QLabel*, 2> teams_{};
  ScheduleView* view_ = nullptr;
};

}  // namespace vellacorde
