// The audience display and F9 with the largest list the console takes (9,999 matches, 39,996 teams) against a
// small one, in-process: the real main window, the real event and its database, the audience display at
// 1920 x 1080 and 3840 x 2160 on Qt's offscreen platform, a pseudo-terminal tower. Prints one key=value line
// per figure, for vellacorde-bench's table.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/match/bench_support.h"
#include "console/event/event_file.h"
#include "console/windows/audience_display.h"
#include "tests/support/console_harness.h"

namespace {

using vellacorde::bench::Now;
using vellacorde::bench::Percentile;
using Mode = vellacorde::AudienceDisplay::Mode;
using vellacorde::MatchLength;

constexpr int LargestList = 9999;
constexpr int StartRuns = 15;
constexpr int PaintRuns = 30;

void Fail(const std::string& why) {
  std::fprintf(stderr, "audience bench: %s\n", why.c_str());
  std::exit(1);
}

// A list of `matches` matches of four teams each, none playing twice: the most teams such a list holds.
QString WriteList(const QString& path, int matches) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) Fail("cannot write " + path.toStdString());
  QByteArray text = "match,one,one,two,two\n";
  for (int n = 1; n <= matches; ++n) {
    QStringList teams;
    for (int t = 4 * n - 3; t <= 4 * n; ++t)
      teams << QStringLiteral("Robot Team %1").arg(t, 5, 10, QChar(u'0'));
    text += QStringLiteral("%1,%2\n").arg(n).arg(teams.join(u',')).toUtf8();
  }
  file.write(text);
  return path;
}

std::map<std::string, std::string> figures;
void Say(const std::string& key, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  figures[key] = text;
}

// The first packet of the start burst, as it reaches the tower.
struct FirstPacket : vellacorde::MatchListener {
  void PacketSent(const vellacorde::PacketReport&) override {
    if (at == 0) at = Now();
  }
  double at = 0;
};

double nextMedian = 0;

// F9 right behind Ctrl+N, as an operator presses them: what Ctrl+N left to repaint comes first.
std::vector<double> StartBursts(vellacorde::testing::ConsoleHarness& h, vellacorde::EventControl& control) {
  std::vector<double> bursts;
  FirstPacket first;
  h.session.match().AddListener(first);
  std::vector<double> moves;
  for (int run = 0; run < StartRuns; ++run) {
    const double move = Now();
    control.Next();
    moves.push_back((Now() - move) * 1000);
    double pressed = 0;
    first.at = 0;
    QMetaObject::invokeMethod(
        h.form.get(),
        [&] {
          pressed = Now();
          h.form->Begin1->trigger();
        },
        Qt::QueuedConnection);
    while (first.at == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    bursts.push_back((first.at - pressed) * 1000);
    // Ended in its cue: no run to keep, and the next Ctrl+N is allowed.
    vellacorde::Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
    QCoreApplication::processEvents();
    h.Sent();
  }
  h.session.match().RemoveListener(first);
  nextMedian = Percentile(moves, 50);
  return bursts;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) Fail("no temporary folder");
  const QString small = WriteList(dir.filePath("small.csv"), StartRuns + 5);
  const QString large = WriteList(dir.filePath("largest.csv"), LargestList);

  for (const auto& [name, list] : {std::pair{"small", small}, std::pair{"large", large}}) {
    vellacorde::testing::ConsoleHarness h;
    double t = Now();
    vellacorde::EventStore store =
        vellacorde::EventStore::Open(list.toStdString(), vellacorde::EventStore::Access::Console,
                                     dir.filePath(QString::fromUtf8(name)).toStdString());
    Say(std::string("open_") + name + "_ms", (Now() - t) * 1000);
    t = Now();
    vellacorde::EventControl control(h.Desk(), std::move(store));
    Say(std::string("control_") + name + "_ms", (Now() - t) * 1000);
    vellacorde::AudienceDisplay& display = h.form->audienceDisplay();
    display.resize(1920, 1080);
    display.show();
    QCoreApplication::processEvents();
    const std::vector<double> bursts = StartBursts(h, control);
    Say(std::string("burst_") + name + "_median_ms", Percentile(bursts, 50));
    Say(std::string("burst_") + name + "_worst_ms", Percentile(bursts, 100));
    Say(std::string("next_") + name + "_median_ms", nextMedian);
    if (std::string(name) != "large") continue;

    // A result between matches: kept on the disk, then the standings of every team computed once.
    vellacorde::Guarded(h.form->errors(), [&] { h.form->StartMatch(); });
    h.Steps(std::chrono::seconds(5));
    vellacorde::Guarded(h.form->errors(), [&] { h.form->StopMatch(); });
    t = Now();
    control.Confirm({7, 3});
    Say("confirm_large_ms", (Now() - t) * 1000);

    // The standings of a day with every match scored: every team ranked.
    const vellacorde::EventFile file = vellacorde::ReadEventFile(large.toStdString());
    std::vector<vellacorde::ScoredMatch> scored;
    for (const auto& m : file.matches) scored.push_back({m.teams, {m.number % 17, m.number % 13}});
    t = Now();
    std::vector<vellacorde::Standing> table = vellacorde::Standings(scored, file.Teams());
    Say("standings_compute_ms", (Now() - t) * 1000);
    Say("teams", static_cast<double>(table.size()));
    t = Now();
    display.SetStandings(std::move(table));
    Say("standings_take_ms", (Now() - t) * 1000);

    vellacorde::AudienceDirector& director = display.director();
    const auto scene = [&](Mode view) {
      director.Pick(Mode::NextMatch);
      switch (view) {
        case Mode::GetReady:
          director.MatchStarting();
          break;
        case Mode::Clock:
          director.MatchStarting();
          director.MatchStarted(h.clock.Now());
          break;
        case Mode::Ended:
          director.MatchStarting();
          director.MatchStarted(h.clock.Now());
          director.MatchStopped(vellacorde::StopReason::Time);
          break;
        case Mode::LastResult:
          director.ResultConfirmed(*director.lastResult());
          break;
        case Mode::Break:
          director.StartBreak(std::chrono::minutes(10), {});
          break;
        case Mode::Message:
          director.ShowMessage(QStringLiteral("Lunch until 13:30: the pits stay open, the field closes"));
          break;
        default:
          director.Pick(view);
      }
    };
    const std::vector<std::pair<Mode, const char*>> views{
        {Mode::NextMatch, "next_match"}, {Mode::GetReady, "get_ready"}, {Mode::Clock, "clock"},
        {Mode::Ended, "ended"},          {Mode::LastResult, "result"},  {Mode::Standings, "standings"},
        {Mode::Break, "break"},          {Mode::Message, "message"},    {Mode::Blank, "blank"}};
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
      display.resize(size);
      QCoreApplication::processEvents();
      const std::string at = size.width() == 1920 ? "" : "4k_";
      // The countdown's next second is a text not drawn before: what a running match's clock costs.
      scene(Mode::Clock);
      std::vector<double> seconds;
      for (int left = MatchLength - 1; left > MatchLength - 31; --left) {
        vellacorde::TickReport tick;
        tick.secondsLeft = left;
        director.MatchTicked(tick);
        t = Now();
        display.repaint();
        seconds.push_back((Now() - t) * 1000);
      }
      Say("paint_" + at + "new_second_median_ms", Percentile(seconds, 50));
      Say("paint_" + at + "new_second_worst_ms", Percentile(seconds, 100));
      for (const auto& [view, key] : views) {
        scene(view);
        std::vector<double> paints;
        for (int run = 0; run <= PaintRuns; ++run) {
          t = Now();
          display.repaint();
          paints.push_back((Now() - t) * 1000);
        }
        Say("paint_" + at + key + "_first_ms", paints.front());
        paints.erase(paints.begin());
        Say("paint_" + at + key + "_median_ms", Percentile(paints, 50));
        Say("paint_" + at + key + "_worst_ms", Percentile(paints, 100));
      }
    }
  }
  for (const auto& [key, value] : figures) std::printf("%s=%s\n", key.c_str(), value.c_str());
  return 0;
}
