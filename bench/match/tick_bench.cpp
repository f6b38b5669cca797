// The match tick as the real main window runs it: real clock, a pseudo-terminal tower, drivers' keys arriving
// between ticks. Prints one key=value line per figure.

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/match/bench_support.h"
#include "console/Unit1.h"
#include "console/match_clock.h"
#include "console/sound_cue_bank.h"
#include "core/infrared_link.h"

namespace {

using vellacorde::bench::Now;
using vellacorde::bench::Percentile;

// Notes when each tick begins: the timer's event reaches a filter before the timer turns it into its signal,
// so the time is taken before the console's handler runs.
class TickStarts : public QObject {
 public:
  std::vector<double> times;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) times.push_back(Now());
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int wanted = 400;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--ticks") wanted = std::atoi(argv[i + 1]);
  }
  // A match lasts 120 s: more ticks than that would run into its end.
  if (wanted < 2 || wanted > 1150) {
    std::fprintf(stderr, "vellacorde-bench-tick: --ticks must be 2..1150\n");
    return 2;
  }

  QApplication app(argc, argv);
  vellacorde::bench::TowerPty tower;
  auto link = vellacorde::InfraredLink::Open(tower.slavePath());
  vellacorde::SilentSoundBank sound;
  vellacorde::MatchClock clock;
  vellacorde::TForm1 form({link, sound, clock, 1});
  form.show();

  TickStarts starts;
  form.DXTimer1->installEventFilter(&starts);
  std::vector<double> ends;
  // Connected after the console's own handler, so it runs when that handler has returned.
  QObject::connect(form.DXTimer1, &QTimer::timeout, &app, [&] {
    ends.push_back(Now());
    if (static_cast<int>(ends.size()) >= wanted) app.quit();
  });

  // The tower end is read as it fills, as a real tower drains its line.
  QSocketNotifier drain(tower.fd(), QSocketNotifier::Read);
  QObject::connect(&drain, &QSocketNotifier::activated, &app, [&] { tower.Drain(); });

  // A driver pressing and releasing R at a pace that is not the tick's, so that ticks carry traffic.
  QTimer driver;
  driver.setInterval(230);
  bool held = false;
  QObject::connect(&driver, &QTimer::timeout, &app, [&] {
    held = !held;
    QKeyEvent key(held ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier, "r");
    QCoreApplication::sendEvent(&form, &key);
  });

  QTimer::singleShot(500, &app, [&] {
    form.StartMatch();
    driver.start();
  });
  app.exec();
  driver.stop();

  const auto& t = starts.times;
  if (t.size() < 2 || ends.size() < t.size()) {
    std::fprintf(stderr, "vellacorde-bench-tick: only %zu ticks seen\n", t.size());
    return 1;
  }
  std::vector<double> deviation;
  std::vector<double> interval;
  for (std::size_t i = 1; i < t.size(); ++i) {
    interval.push_back((t[i] - t[i - 1]) * 1e3);
    deviation.push_back(std::abs(interval.back() - 100.0));
  }
  std::vector<double> handler;
  for (std::size_t i = 0; i < t.size(); ++i) handler.push_back((ends[i] - t[i]) * 1e6);
  // How far the last tick is from where a perfect 100 ms clock started at the first would put it.
  const double drift = (t.back() - t.front() - 0.1 * static_cast<double>(t.size() - 1)) * 1e3;

  std::printf("tick_count=%zu\n", t.size());
  std::printf("tick_dev_median_ms=%.3f\n", Percentile(deviation, 50));
  std::printf("tick_dev_p99_ms=%.3f\n", Percentile(deviation, 99));
  std::printf("tick_dev_worst_ms=%.3f\n", Percentile(deviation, 100));
  std::printf("tick_interval_min_ms=%.3f\n", Percentile(interval, 0));
  std::printf("tick_interval_max_ms=%.3f\n", Percentile(interval, 100));
  std::printf("tick_drift_ms=%.3f\n", drift);
  std::printf("tick_handler_median_us=%.1f\n", Percentile(handler, 50));
  std::printf("tick_handler_worst_us=%.1f\n", Percentile(handler, 100));
  return 0;
}
