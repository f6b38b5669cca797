#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "console/windows/start_memory.h"
#include "core/tower_discovery.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace vellacorde {

// The first window of a start from the menu, shown before any tower is opened: the towers found (as
// --list-towers lists them), a virtual tower to rehearse on, the event and the audience screen. Return starts
// with what is shown (accepted); Escape or closing it ends the start (rejected), having opened nothing: the
// window itself opens no device, reads no event and writes nothing.
class StartWindow : public QDialog {
  Q_OBJECT

 public:
  using FindTowersFn = std::function<std::vector<TowerCandidate>()>;

  // `findTowers` is asked now and at each Look Again; `offered` is what is chosen when the window opens (what
  // was kept last time, or the command line's), `recentEvents` the events chosen before.
  StartWindow(FindTowersFn findTowers, StartMemory::Remembered offered, QWidget* parent = nullptr);

  // What is shown.
  StartChoices choices() const;
  // A start that failed with these choices, shown in the window, which is offered again.
  void ShowProblem(const QString& text);
  // The event file chooser's answer, as a choice that goes first among the events.
  void ChooseEvent(const QString& path);
  // The towers and the screens again: a tower plugged in since, a projector connected.
  void LookAgain();

  // The texts of the lists as shown, for whoever reads them back (the tests).
  QListWidget& towerList() const { return *towers_; }
  QComboBox& eventBox() const { return *events_; }
  QComboBox& screenBox() const { return *screens_; }
  const QLabel& problem() const { return *problem_; }

  // The line of the virtual tower in the tower list.
  static const QString VirtualTowerText;
  static const QString NoEventText;
  static const QString NoScreenText;

 private:
  void FillTowers(const StartChoices& wanted);
  void FillScreens(const std::optional<QString>& wanted);
  void AskForEvent();

  FindTowersFn findTowers_;
  QLabel* problem_;
  QListWidget* towers_;
  QComboBox* events_;
  QComboBox* screens_;
};

}  // namespace vellacorde
