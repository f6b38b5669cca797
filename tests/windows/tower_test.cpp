// The tower watch on a pseudo-terminal that the test answers as a tower would: echoing, silent, garbling,
// flooding. The match and the writer are real, the time is the test's own clock, and there is no window.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <thread>

#include "console/tower/keep_alive.h"
#include "console/tower/tower_watch.h"
#include "tests/support/console_harness.h"
#include "tests/support/fakes.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using testing::FaultyPort;
using testing::ManualClock;
using testing::PseudoTerminal;
using testing::RecordingSoundBank;
using Bytes = std::vector<std::uint8_t>;

struct Recorder final : TowerListener {
  void EchoJudged(const EchoVerdict& v) override { verdicts.push_back(v); }
  void TowerCounted(const EchoCounts& c) override { counts.push_back(c); }
  void TowerHealthChanged(TowerHealth h) override { health.push_back(h); }
  std::vector<EchoVerdict> verdicts;
  std::vector<EchoCounts> counts;
  std::vector<TowerHealth> health;
};

class TowerHeard : public ::testing::Test {
 protected:
  TowerHeard() {
    link.writer().SetSleep([this](std::chrono::steady_clock::duration d) { clock.Pass(d); });
    match.AssignRobots(StandardAssignment);
    watch.AddListener(recorder);
  }
  ~TowerHeard() override { watch.RemoveListener(recorder); }

  std::unique_ptr<TowerPort> MakePort() {
    auto port = std::make_unique<FaultyPort>(tower.slavePath());
    faults = port.get();
    return port;
  }
  // What the console wrote since the last look.
  Bytes Wire() { return tower.ReadAvailable(); }
  void Answer(const Bytes& bytes) {
    ASSERT_EQ(::write(tower.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Sends back what the console wrote, as a serial tower does.
  Bytes EchoAll() {
    Bytes wrote = Wire();
    if (!wrote.empty()) Answer(wrote);
    return wrote;
  }
  // Lets the watch read what came back, then judges.
  void Hear() {
    QTest::qWait(30);
    watch.Poll();
  }
  void Tick(milliseconds by = milliseconds(100)) {
    clock.Advance(by);
    match.Tick(clock.Now(), sets);
  }
  void Stop() {
    try {
      match.Stop(StopReason::Button);
    } catch (const IoError&) {
    }
  }

  PseudoTerminal tower;
  FaultyPort* faults = nullptr;
  ManualClock clock;
  InfraredLink link{MakePort(), [this] { return clock.Now(); }};
  RecordingSoundBank sound;
  SetControlTable sets;
  Match match{link, sound, clock, 1, TrafficRules::EveryChange()};
  ErrorReporter errors;
  TowerWatch watch{link.writer(), match, clock, errors};
  KeepAliveTimer keepAlive{link.writer()};
  Recorder recorder;
};

const Bytes KeepAlive{KeepAliveByte};

TEST_F(TowerHeard, TheKeepAliveWakesTheTowerFromStartUpAndAfterEveryQuietSpell) {
  EXPECT_EQ(watch.Health(), TowerHealth::Checking);
  keepAlive.Fire();
  EXPECT_EQ(Wire(), KeepAlive) << "the tower is woken before the first match";
  clock.Advance(seconds(2));
  match.SendManual();
  EXPECT_EQ(Wire().size(), PacketSize);
  clock.Advance(milliseconds(3999));
  keepAlive.Fire();
  EXPECT_TRUE(Wire().empty()) << "four seconds of quiet count from the last write";
  EXPECT_TRUE(keepAlive.armed());
  clock.Advance(milliseconds(1));
  keepAlive.Fire();
  EXPECT_EQ(Wire(), KeepAlive);
  EXPECT_EQ(link.writer().Writes(), 3u) << "one writer numbers packets and keep-alives alike";
}

TEST_F(TowerHeard, AnEchoedTowerShowsEchoOkAndJudgesEachWriteByItsNumber) {
  keepAlive.Fire();
  match.SendManual();
  EchoAll();
  Hear();
  EXPECT_EQ(watch.Health(), TowerHealth::EchoOk);
  EXPECT_EQ(recorder.health, (std::vector<TowerHealth>{TowerHealth::EchoOk}));
  ASSERT_EQ(recorder.verdicts.size(), 2u);
  EXPECT_TRUE(recorder.verdicts[0].keepAlive);
  EXPECT_EQ(recorder.verdicts[0].serial, 1u);
  EXPECT_EQ(recorder.verdicts[1].serial, 2u);
  for (const auto& v : recorder.verdicts) EXPECT_EQ(v.kind, EchoVerdict::Kind::Whole);
  EXPECT_FALSE(watch.polling()) << "nothing awaited, no match: the watch sleeps";
}

TEST_F(TowerHeard, ASilentTowerIsReportedBeforeTheMatchAndAgainWhenOneStarts) {
  keepAlive.Fire();  // the first keep-alive, lost
  clock.Advance(seconds(4));
  watch.Poll();      // judged lost
  keepAlive.Fire();  // the second keep-alive
  clock.Advance(milliseconds(200));
  watch.Poll();
  EXPECT_EQ(watch.Health(), TowerHealth::NoEcho);
  EXPECT_FALSE(errors.isShowing()) << "nobody is interrupted before a match";

  match.Start();
  EXPECT_TRUE(match.Running()) << "the operator decides: the match runs";
  ASSERT_TRUE(errors.isShowing());
  EXPECT_TRUE(errors.shownText().contains("no echo"));
  EXPECT_TRUE(errors.shownText().contains("battery"));
  EXPECT_TRUE(errors.box()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(TowerHeard, GarbledAndForeignBytesShowOnTheLine) {
  keepAlive.Fire();
  Bytes echo = Wire();
  echo[0] ^= 0x01;
  Answer(echo);
  Hear();
  EXPECT_EQ(watch.Health(), TowerHealth::GarbledEcho);

  // Enough whole echoes clear it; another tower's packet then shows as foreign traffic.
  for (int i = 0; i < EchoCheck::GarbledHold; ++i) {
    match.SendManual();
    EchoAll();
    Hear();
  }
  EXPECT_EQ(watch.Health(), TowerHealth::EchoOk);
  const MessagePacket other = BuildPacket(77);
  Answer(Bytes(other.begin(), other.end()));
  Hear();
  EXPECT_EQ(watch.Health(), TowerHealth::ForeignTraffic);
  EXPECT_EQ(watch.check().counts().foreignBytes, PacketSize);
  EXPECT_TRUE(watch.polling()) << "foreign traffic fades on the watch's own timer";
}

TEST_F(TowerHeard, NoKeepAliveBetweenTheHalvesOfAnOpenPair) {
  keepAlive.Fire();
  Wire();
  match.Start();
  Wire();
  sets[InputSet::KeyOne].drive = 1;
  faults->plan.assign({false, true});
  Tick();
  EXPECT_EQ(Wire().size(), PacketSize) << "Alliance One's half went out, Two's failed";
  ASSERT_TRUE(match.SecondHalfOwed());

  clock.Advance(seconds(5));
  keepAlive.Fire();
  EXPECT_TRUE(Wire().empty());
  EXPECT_TRUE(keepAlive.armed()) << "it looks again soon";
  Tick();
  EXPECT_EQ(Wire().size(), PacketSize) << "the pair is finished, with nothing before it";

  // In a quiet match the keep-alive goes out as it would between matches.
  clock.Advance(seconds(4));
  keepAlive.Fire();
  EXPECT_EQ(Wire(), KeepAlive);
}

TEST_F(TowerHeard, ReportsEachMatchsCountsOnceItsLastEchoIsJudged) {
  keepAlive.Fire();
  EchoAll();
  Hear();
  match.Start();
  Bytes burst = EchoAll();
  ASSERT_EQ(burst.size(), 6 * PacketSize);
  sets[InputSet::KeyOne].drive = 1;
  Tick();
  Bytes pair = Wire();
  ASSERT_EQ(pair.size(), 2 * PacketSize);
  pair[PacketSize + 5] ^= 0x40;  // Alliance Two's message byte comes back wrong
  Answer(pair);
  Answer({0x12, 0x34});
  Hear();
  Stop();
  EXPECT_TRUE(recorder.counts.empty()) << "the all-stops' echoes are still due";
  EXPECT_EQ(EchoAll().size(), 4 * PacketSize);
  Hear();
  ASSERT_EQ(recorder.counts.size(), 1u);
  EXPECT_EQ(recorder.counts[0], (EchoCounts{true, 12, 11, 1, 0, 2}));

  // A second match that the tower does not echo at all, and whose stops the tower first refuses: the counts
  // wait for the match's end.
  match.Start();
  Wire();
  faults->plan.assign({true});
  Stop();
  clock.Advance(seconds(1));
  watch.Poll();
  EXPECT_EQ(recorder.counts.size(), 1u) << "three all-stops are still owed";
  match.RetryOwedAllStops();
  Wire();
  clock.Advance(seconds(1));
  watch.Poll();
  ASSERT_EQ(recorder.counts.size(), 2u);
  EXPECT_EQ(recorder.counts[1], (EchoCounts{true, 10, 0, 0, 10, 0}));
}

TEST_F(TowerHeard, TheUsbTowerIsNeitherKeptAwakeNorJudged) {
  faults->kind = TowerKind::UsbTower;
  TowerWatch usb(link.writer(), match, clock, errors);
  Recorder heard;
  usb.AddListener(heard);
  KeepAliveTimer usbKeepAlive(link.writer());
  EXPECT_EQ(usb.Health(), TowerHealth::NoEchoExpected);
  clock.Advance(seconds(10));
  usbKeepAlive.Fire();
  EXPECT_FALSE(usbKeepAlive.armed());
  match.Start();
  for (int i = 0; i < 50; ++i) Tick();
  Stop();
  clock.Advance(seconds(1));
  usb.Poll();
  EXPECT_EQ(tower.ReadMessages().size(), 10u) << "packets only, no keep-alive";
  EXPECT_TRUE(heard.verdicts.empty());
  ASSERT_EQ(heard.counts.size(), 1u);
  EXPECT_EQ(heard.counts[0], (EchoCounts{false, 10, 0, 0, 0, 0}));
  EXPECT_FALSE(errors.isShowing());
  usb.RemoveListener(heard);
}

TEST_F(TowerHeard, AFloodIsCountedWhileTheMatchRunsOn) {
  keepAlive.Fire();
  EchoAll();
  Hear();
  match.Start();
  EchoAll();
  const Bytes chunk(4096, 0x00);
  std::size_t flooded = 0;
  for (int round = 0; round < 50; ++round) {
    const ssize_t n = ::write(tower.master(), chunk.data(), chunk.size());
    if (n > 0) flooded += static_cast<std::size_t>(n);
    QTest::qWait(2);
    Tick();
  }
  Hear();
  while (watch.check().counts().foreignBytes < flooded) {
    QTest::qWait(5);
    watch.Poll();
  }
  EXPECT_EQ(watch.check().counts().foreignBytes, flooded);
  EXPECT_EQ(watch.Health(), TowerHealth::ForeignTraffic);
  EXPECT_TRUE(match.Running());
  sets[InputSet::KeyTwo].drive = 1;
  Tick();
  EXPECT_EQ(tower.ReadMessages().size(), 2u) << "the traffic is the same as ever";
}

// Writes to the tower's near end as fast as the terminal takes it, from a thread of its own, as /dev/zero or
// a line full of noise would send.
class Flood {
 public:
  explicit Flood(int fd)
      : thread_([this, fd](std::stop_token stop) {
          const Bytes chunk(4096, 0x00);
          while (!stop.stop_requested()) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n > 0) {
              written_ += static_cast<std::size_t>(n);
            } else {
              pollfd p{fd, POLLOUT, 0};
              ::poll(&p, 1, 5);
            }
          }
        }) {}
  std::size_t written() const { return written_; }

 private:
  std::atomic<std::size_t> written_{0};
  std::jthread thread_;
};

TEST_F(TowerHeard, ADeviceThatFloodsTheLineIsReadAtEachPollOnlyAndShowsOnceAsForeignTraffic) {
  keepAlive.Fire();
  EchoAll();
  Hear();
  ASSERT_EQ(watch.Health(), TowerHealth::EchoOk);
  match.Start();
  Wire();
  {
    Flood flood(tower.master());
    while (flood.written() < 16 * TowerWatch::ReadChunk) std::this_thread::yield();
    // However often the event loop turns, the bytes waiting there are read at most a chunk's worth: the rest
    // waits for the watch's polls, which the timers would run.
    const std::size_t before = faults->reads;
    for (int turn = 0; turn < 200; ++turn) QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    EXPECT_LE(faults->reads - before, 1u);
    for (int poll = 0; poll < 20; ++poll) {
      const std::size_t reads = faults->reads;
      Tick();
      watch.Poll();
      EXPECT_LE(faults->reads - reads, static_cast<std::size_t>(TowerWatch::ChunksPerPoll));
      QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
    }
    EXPECT_TRUE(watch.polling());
    EXPECT_EQ(watch.Health(), TowerHealth::ForeignTraffic)
        << "the packets' echoes are lost in the flood, but the flood is what the operator must find";
    EXPECT_TRUE(match.Running());
  }
  EXPECT_EQ(recorder.health, (std::vector<TowerHealth>{TowerHealth::EchoOk, TowerHealth::ForeignTraffic}))
      << "one change, however long the flood lasts";

  // Once the line runs dry the notifier reads again, and the foreign traffic fades.
  for (std::uint64_t foreign = 0; foreign != watch.check().counts().foreignBytes;) {
    foreign = watch.check().counts().foreignBytes;
    QTest::qWait(20);
    watch.Poll();
  }
  EXPECT_FALSE(watch.flooded());
  EXPECT_TRUE(watch.hearing());
  clock.Advance(EchoCheck::ForeignHold);
  sets[InputSet::KeyOne].drive = 1;
  Tick();
  EchoAll();
  Hear();
  EXPECT_EQ(watch.Health(), TowerHealth::EchoOk);
}

// What the window adds: the watch's word on the status line under the drivers' four.
TEST(TowerLine, TheStatusLineSaysWhatTheWatchHears) {
  ConsoleHarness h(1, true);
  const auto line = [&] { return h.form->ListBox1->item(TForm1::TowerLineRow)->text(); };
  EXPECT_EQ(line(), "Tower: checking");
  h.session.keepAlive()->Fire();
  const Bytes wrote = h.tower.ReadAvailable();
  ASSERT_EQ(wrote, KeepAlive);
  ASSERT_EQ(::write(h.tower.master(), wrote.data(), wrote.size()), 1);
  QTest::qWait(30);
  h.form->tower()->Poll();
  EXPECT_EQ(line(), "Tower: echo ok");

  ConsoleHarness deaf;
  EXPECT_EQ(deaf.form->ListBox1->item(TForm1::TowerLineRow)->text(), "Tower: not heard");
}

}  // namespace
}  // namespace vellacorde
