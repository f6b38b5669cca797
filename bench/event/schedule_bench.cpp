// How long the event's steps take at the console with the largest list it takes (9,999 matches of 64 teams),
// on the real main window: opening the event, a move along the list, a held Ctrl+N's repeats, a run's start
// and end, a result, and the match tick beside the schedule. Prints one line a measure.

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "console/windows/event_control.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vellacorde;

// Collects elapsed times in milliseconds per step and reduces them to a median, a 99th percentile
// and a worst value. One timer is restarted before each step; once the window is up, Qt's pending
// events are processed before the reading, so the repaints a step causes count towards it. The
// steps build on each other: the list is written, opened as a store, handed to the control and
// shown, then come the moves and twenty rounds of start, ticks, stop and result. Printing waits
// until all measuring is done.
struct Figures {
  std::vector<double> ms;
  void Add(const QElapsedTimer& t) { ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6); }
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
      // The index is rounded down, so each figure is a measured sample: with 300 samples, 0.99 *
      // 299 = 296.01 picks index 296, the fourth largest. At least one sample is needed, since
      // size() - 1 wraps round on an empty vector.
      return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
    };
    std::printf("%-44s median %8.2f ms  p99 %8.2f ms  worst %8.2f ms  (%zu)\n", what, at(0.5), at(0.99),
                ms.back(), ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testing::TempDir dir("schedule-bench");
  const auto list = dir.path() / "big.csv";
  {
    // The inner scope closes the stream, which flushes the list to disk before the store opens it.
    std::ofstream out(list);
    out << "match,one,one,two,two\n";
    for (int n = 1; n <= 9999; ++n) {
      out << n;
      // The steps of 17 keep a match's four teams distinct: match 1 gets teams 4, 21, 38 and 55.
      for (int place = 0; place < 4; ++place) out << ",Team " << (n * 4 + place * 17) % 64;
      out << "\n";
    }
  }
  testing::ConsoleHarness h;
  QElapsedTimer t;
  t.start();
  auto store = EventStore::Open(list, EventStore::Access::Console, dir.path() / "state");
  Figures open;
  open.Add(t);
  t.restart();
  EventControl control(h.Desk(), std::move(store));
  Figures build;
  build.Add(t);
  t.restart();
  h.form->show();
  h.form->activateWindow();
  if (!QTest::qWaitForWindowActive(h.form.get())) std::fprintf(stderr, "the window never became active\n");
  QApplication::processEvents();
  Figures shown;
  shown.Add(t);

  Figures move;
  for (int i = 0; i < 300; ++i) {
    t.restart();
    // Only the first press is a fresh one; the other 299 carry the auto-repeat flag, as for a held
    // key, and a single release follows the loop.
    QTest::simulateEvent(h.form->ListBox1, true, Qt::Key_N, Qt::ControlModifier, QString(), i > 0);
    QApplication::processEvents();
    move.Add(t);
  }
  QTest::keyRelease(h.form->ListBox1, Qt::Key_N, Qt::ControlModifier);
  Figures start, tick, stop, result;
  for (int i = 0; i < 20; ++i) {
    t.restart();
    Guarded(h.errors, [&] { h.form->StartMatch(); });
    h.Tick();
    QApplication::processEvents();
    start.Add(t);
    for (int k = 0; k < 50; ++k) {
      t.restart();
      h.Tick();
      QApplication::processEvents();
      tick.Add(t);
    }
    t.restart();
    Guarded(h.errors, [&] { h.form->StopMatch(); });
    QApplication::processEvents();
    stop.Add(t);
    t.restart();
    Guarded(h.errors, [&] { control.Confirm({i, 3}); });
    QApplication::processEvents();
    result.Add(t);
  }
  std::printf("The schedule with 9,999 matches of 64 teams, on the real main window (offscreen)\n");
  open.Print("open the event (read into a new database)");
  build.Print("the Event menu and the schedule built");
  shown.Print("the window shown with the schedule");
  move.Print("Ctrl+N and its repeats, each");
  start.Print("start of a match to its first tick");
  tick.Print("a match tick with the schedule shown");
  stop.Print("F8: the stop, and its run kept");
  result.Print("a result kept, and on to the next match");
  return 0;
}
