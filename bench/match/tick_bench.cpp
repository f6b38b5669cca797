// The match tick as the real main window runs it: real clock, a pseudo-terminal tower, drivers' keys arriving
// between ticks; or, with --bare, a plain Qt timer of the same period. Prints one key=value line per figure.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/match/bench_support.h"
#include "console/match/match_clock.h"
#include "console/sound/sound_cue_bank.h"
#include "console/windows/Unit1.h"
#include "core/infrared_link.h"
#include "input/joystick_pads.h"
#include "tests/support/pseudo_terminal.h"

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

// What this process has used, all threads, user and system.
double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The real main window on a pseudo-terminal tower, silent, on the real clock; hearing the tower's echo when
// asked, as the program does.
struct Console {
  explicit Console(bool hearTower)
      : link(vellacorde::InfraredLink::Open(tower.slavePath())),
        core(link, sound, clock, errors, {.randomSeed = 1, .hearTower = hearTower}),
        form({core, pads, errors}) {}
  // Raw, as a real tower's reader sets its own line.
  vellacorde::testing::PseudoTerminal tower{vellacorde::testing::PseudoTerminal::Master::Raw};
  vellacorde::InfraredLink link;
  vellacorde::SilentSoundBank sound;
  vellacorde::MatchClock clock;
  vellacorde::JoystickPads pads;
  vellacorde::ErrorReporter errors;
  vellacorde::Session core;
  vellacorde::TForm1 form;
};

}  // namespace

int main(int argc, char** argv) {
  int wanted = 400;
  // --bare: a 100 ms precise Qt timer alone, as a reference for what the machine allows. The others leave out
  // the drivers' keys or the joystick polling, for finding where the CPU goes.
  bool bare = false;
  bool keys = true;
  bool padPolling = true;
  bool hearTower = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--ticks" && i + 1 < argc) wanted = std::atoi(argv[++i]);
    if (arg == "--bare") bare = true;
    if (arg == "--no-keys") keys = false;
    if (arg == "--no-pad-polling") padPolling = false;
    // The console checks the echo, and the tower gives back every byte, as a healthy serial tower does.
    if (arg == "--hear-tower") hearTower = true;
  }
  // A match lasts 120 s: more ticks than that would run into its end.
  if (wanted < 2 || wanted > 1150) {
    std::fprintf(stderr, "vellacorde-bench-tick: --ticks must be 2..1150\n");
    return 2;
  }

  QApplication app(argc, argv);
  std::optional<Console> console;
  QTimer bareTimer;
  bareTimer.setInterval(100);
  bareTimer.setTimerType(Qt::PreciseTimer);
  QTimer* tick = &bareTimer;
  if (!bare) {
    console.emplace(hearTower);
    console->form.show();
    tick = console->form.DXTimer1;
  }

  TickStarts starts;
  tick->installEventFilter(&starts);
  std::vector<double> ends;
  // Connected after the console's own handler, so it runs when that handler has returned.
  QObject::connect(tick, &QTimer::timeout, &app, [&] {
    ends.push_back(Now());
    if (static_cast<int>(ends.size()) >= wanted) app.quit();
  });

  std::optional<QSocketNotifier> drain;
  QTimer driver;
  if (console) {
    // The tower end is read as it fills, as a real tower drains its line.
    drain.emplace(console->tower.master(), QSocketNotifier::Read);
    QObject::connect(&*drain, &QSocketNotifier::activated, &app, [&] {
      const auto bytes = console->tower.Drain();
      if (hearTower && !bytes.empty() && ::write(console->tower.master(), bytes.data(), bytes.size()) < 0) {
        std::perror("vellacorde-bench-tick: echo");
      }
    });
    // A driver pressing and releasing R at a pace that is not the tick's, so that ticks carry traffic.
    driver.setInterval(230);
    QObject::connect(&driver, &QTimer::timeout, &app, [&, held = false]() mutable {
      held = !held;
      QKeyEvent key(held ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_R, Qt::NoModifier, "r");
      QCoreApplication::sendEvent(&console->form, &key);
    });
    if (!padPolling) console->form.PadTimer->stop();
  }

  double cpuAtStart = 0;
  double wallAtStart = 0;
  QTimer::singleShot(500, &app, [&] {
    if (console) {
      console->form.StartMatch();
      if (keys) driver.start();
    } else {
      bareTimer.start();
    }
    cpuAtStart = CpuSeconds();
    wallAtStart = Now();
  });
  app.exec();
  const double cpuPercent = 100.0 * (CpuSeconds() - cpuAtStart) / (Now() - wallAtStart);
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
  // Against a perfect 100 ms clock through the earliest tick: a timer that drifts shows a growing lateness,
  // one that keeps to its schedule only the jitter.
  std::vector<double> lateness;
  for (std::size_t i = 0; i < t.size(); ++i) lateness.push_back(t[i] - t[0] - 0.1 * static_cast<double>(i));
  const double earliest = *std::min_element(lateness.begin(), lateness.end());
  for (auto& l : lateness) l = (l - earliest) * 1e3;

  std::printf("tick_count=%zu\n", t.size());
  std::printf("tick_dev_median_ms=%.3f\n", Percentile(deviation, 50));
  std::printf("tick_dev_p99_ms=%.3f\n", Percentile(deviation, 99));
  std::printf("tick_dev_worst_ms=%.3f\n", Percentile(deviation, 100));
  std::printf("tick_interval_min_ms=%.3f\n", Percentile(interval, 0));
  std::printf("tick_interval_max_ms=%.3f\n", Percentile(interval, 100));
  std::printf("tick_late_median_ms=%.3f\n", Percentile(lateness, 50));
  std::printf("tick_late_worst_ms=%.3f\n", Percentile(lateness, 100));
  std::printf("tick_late_last_ms=%.3f\n", lateness.back());
  std::printf("tick_handler_median_us=%.1f\n", Percentile(handler, 50));
  std::printf("tick_process_cpu_percent=%.3f\n", cpuPercent);
  std::printf("tick_handler_worst_us=%.1f\n", Percentile(handler, 100));
  if (console && console->form.tower()) {
    std::printf("tick_tower=%s\n", vellacorde::NameOf(console->form.tower()->Health()));
  }
  return 0;
}
