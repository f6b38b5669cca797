// The tower heard by the real window on a pseudo-terminal that the test answers as a tower would: echoing,
// silent, garbling, flooding. Time is the test's own clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QListWidget>
#include <QTest>
#include <algorithm>

#include "tests/support/console_harness.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ConsoleHarness;
using Bytes = std::vector<std::uint8_t>;

// Keeps each verdict and each set of counts in order of arrival, so tests can check how many came
// as well as what they said.
struct Recorder final : MatchListener {
  void EchoJudged(const EchoVerdict& v) override { verdicts.push_back(v); }
  void TowerCounted(const EchoCounts& c) override { counts.push_back(c); }
  std::vector<EchoVerdict> verdicts;
  std::vector<EchoCounts> counts;
};

class TowerHeard : public ::testing::Test {
 protected:
  TowerHeard() { h.form->match().AddListener(recorder); }
  // The recorder is declared after the harness and so is destroyed before it. Removing it here,
  // before either member goes, keeps the match from holding a pointer to a dead listener.
  ~TowerHeard() override { h.form->match().RemoveListener(recorder); }

  TowerWatch& watch() { return *h.form->tower(); }
  QString Line() const { return h.form->ListBox1->item(TForm1::TowerLineRow)->text(); }
  // What the console wrote since the last look.
  Bytes Wire() { return h.tower.ReadAvailable(); }
  void Answer(const Bytes& bytes) {
    // A short write fails the test too, but the assertion only leaves this helper; the calling
    // test runs on.
    ASSERT_EQ(::write(h.tower.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Sends back what the console wrote, as a serial tower does.
  Bytes EchoAll() {
    // Reading takes the bytes off the terminal, so they are returned for callers that check what
    // was sent.
    Bytes wrote = Wire();
    if (!wrote.empty()) Answer(wrote);
    return wrote;
  }
  // Lets the window read what came back, then judges.
  void Hear() {
    // The wait runs the event loop in real time so that the window can read the terminal. The
    // test's clock stands still meanwhile, so no echo grows overdue by waiting here.
    QTest::qWait(30);
    watch().Poll();
  }

  ConsoleHarness h{1, true};
  Recorder recorder;
};

const Bytes KeepAlive{KeepAliveByte};

TEST_F(TowerHeard, KeepsTheTowerAwakeFromStartUpAndAfterEveryQuietSpell) {
  EXPECT_EQ(Line(), "Tower: checking");
  watch().Poll();
  EXPECT_EQ(Wire(), KeepAlive) << "the tower is woken before the first match";
  h.clock.Advance(seconds(2));
  h.link.SendCommand(4);
  EXPECT_EQ(Wire().size(), PacketSize);
  // Counted from the keep-alive, the quiet would already be 5.999 s long; only a count restarted
  // by the command explains the silence here and the byte one millisecond later.
  h.clock.Advance(milliseconds(3999));
  watch().Poll();
  EXPECT_TRUE(Wire().empty()) << "four seconds of quiet count from the last write";
  h.clock.Advance(milliseconds(1));
  watch().Poll();
  EXPECT_EQ(Wire(), KeepAlive);
}

TEST_F(TowerHeard, AnEchoedTowerShowsEchoOk) {
  watch().Poll();
  EchoAll();
  Hear();
  EXPECT_EQ(Line(), "Tower: echo ok");
  ASSERT_EQ(recorder.verdicts.size(), 1u);
  EXPECT_TRUE(recorder.verdicts[0].keepAlive);
  EXPECT_EQ(recorder.verdicts[0].kind, EchoVerdict::Kind::Whole);
}

TEST_F(TowerHeard, ASilentTowerIsReportedBeforeTheMatchAndAgainWhenOneStarts) {
  watch().Poll();  // the first keep-alive, lost
  h.clock.Advance(seconds(4));
  watch().Poll();  // judged lost; the second keep-alive
  // By 4.2 s both keep-alives, sent at 0 and 4 s, have gone unanswered.
  h.clock.Advance(milliseconds(200));
  watch().Poll();
  EXPECT_EQ(Line(), "Tower: no echo");
  EXPECT_FALSE(h.form->errors().isShowing()) << "nobody is interrupted before a match";

  h.form->StartMatch();
  EXPECT_TRUE(h.form->MatchRunning()) << "the operator decides: the match runs";
  ASSERT_TRUE(h.form->errors().isShowing());
  EXPECT_TRUE(h.form->errors().shownText().contains("no echo"));
  EXPECT_TRUE(h.form->errors().shownText().contains("battery"));
  // The box must not take the keyboard focus from the window in a running match.
  EXPECT_TRUE(h.form->errors().box()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(TowerHeard, GarbledAndForeignBytesShowOnTheLine) {
  watch().Poll();
  Bytes echo = Wire();
  // One flipped bit keeps the echo's length right while its content is wrong.
  echo[0] ^= 0x01;
  Answer(echo);
  Hear();
  EXPECT_EQ(Line(), "Tower: garbled echo");

  // Enough whole echoes clear it; another tower's packet then shows as foreign traffic.
  for (int i = 0; i < EchoCheck::GarbledHold; ++i) {
    h.link.SendCommand(3);
    EchoAll();
    Hear();
  }
  EXPECT_EQ(Line(), "Tower: echo ok");
  const MessagePacket other = BuildPacket(77);
  Answer(Bytes(other.begin(), other.end()));
  Hear();
  EXPECT_EQ(Line(), "Tower: foreign traffic");
  // An exact count shows that the garbled keep-alive was not taken for foreign bytes as well.
  EXPECT_EQ(watch().check().counts().foreignBytes, PacketSize);
}

TEST_F(TowerHeard, NoKeepAliveBetweenTheHalvesOfAnOpenPair) {
  watch().Poll();
  Wire();
  h.form->StartMatch();
  Wire();
  h.form->commands().SetControls[InputSet::KeyOne].drive = 1;
  h.PlanWrites({false, true});
  h.Tick();
  EXPECT_EQ(Wire().size(), PacketSize) << "Alliance One's half went out, Two's failed";
  ASSERT_TRUE(h.form->match().State().OpenPairAt);

  // Five seconds is past the four-second limit, so only the open pair holds the keep-alive back,
  // whether it is asked for directly or by a poll.
  h.clock.Advance(seconds(5));
  watch().KeepAwake();
  watch().Poll();
  EXPECT_TRUE(Wire().empty());
  h.Tick();
  EXPECT_EQ(Wire().size(), PacketSize) << "the pair is finished, with nothing before it";

  // In a quiet match the keep-alive follows the tick's own traffic.
  h.clock.Advance(seconds(4));
  h.Tick();
  EXPECT_EQ(Wire(), KeepAlive);
}

TEST_F(TowerHeard, ReportsEachMatchsCountsOnceItsLastEchoIsJudged) {
  watch().Poll();
  EchoAll();
  Hear();
  h.form->StartMatch();
  Bytes burst = EchoAll();
  ASSERT_EQ(burst.size(), 6 * PacketSize);
  h.form->commands().SetControls[InputSet::KeyOne].drive = 1;
  h.Tick();
  Bytes pair = Wire();
  ASSERT_EQ(pair.size(), 2 * PacketSize);
  pair[PacketSize + 5] ^= 0x40;  // Alliance Two's message byte comes back wrong
  Answer(pair);
  Answer({0x12, 0x34});
  Hear();
  h.form->StopMatch();
  EXPECT_TRUE(recorder.counts.empty()) << "the all-stops' echoes are still due";
  EXPECT_EQ(EchoAll().size(), 4 * PacketSize);
  Hear();
  ASSERT_EQ(recorder.counts.size(), 1u);
  // The match sent 6 + 2 + 4 = 12 packets: 11 came back whole, one garbled and none were lost,
  // with 2 foreign bytes. The keep-alive before the match is not counted.
  EXPECT_EQ(recorder.counts[0], (EchoCounts{true, 12, 11, 1, 0, 2}));

  // A second match that the tower does not echo at all.
  h.form->StartMatch();
  Wire();
  h.form->StopMatch();
  Wire();
  h.clock.Advance(seconds(1));
  watch().Poll();
  ASSERT_EQ(recorder.counts.size(), 2u);
  // Six stops at the start and four at the end make 10, all lost; nothing carries over from the
  // first match.
  EXPECT_EQ(recorder.counts[1], (EchoCounts{true, 10, 0, 0, 10, 0}));
}

TEST_F(TowerHeard, TheUsbTowerIsNeitherKeptAwakeNorJudged) {
  h.faults->kind = TowerKind::UsbTower;
  watch().Poll();
  EXPECT_EQ(Line(), "Tower: no echo expected (USB tower)");
  h.clock.Advance(seconds(10));
  watch().Poll();
  h.form->StartMatch();
  // Fifty ticks are 5 s of quiet, long enough for a keep-alive if one were due. The 10 packets are
  // the starting six and the closing four.
  for (int i = 0; i < 50; ++i) h.Tick();
  h.form->StopMatch();
  h.clock.Advance(seconds(1));
  watch().Poll();
  EXPECT_EQ(h.Sent().size(), 10u) << "packets only, no keep-alive";
  EXPECT_TRUE(recorder.verdicts.empty());
  ASSERT_EQ(recorder.counts.size(), 1u);
  EXPECT_EQ(recorder.counts[0], (EchoCounts{false, 10, 0, 0, 0, 0}));
  EXPECT_FALSE(h.form->errors().isShowing());
}

TEST_F(TowerHeard, AFloodIsCountedWhileTheMatchRunsOn) {
  watch().Poll();
  EchoAll();
  Hear();
  h.form->StartMatch();
  EchoAll();
  const Bytes chunk(4096, 0x00);
  std::size_t flooded = 0;
  for (int round = 0; round < 50; ++round) {
    const ssize_t n = ::write(h.tower.master(), chunk.data(), chunk.size());
    // The terminal may take only part of a chunk, or none when it is full, so the total counts
    // what was accepted, not 50 * 4096.
    if (n > 0) flooded += static_cast<std::size_t>(n);
    QTest::qWait(2);
    h.Tick();
  }
  Hear();
  // Accepted bytes may still be in the terminal's buffers. Polling goes on until all have been
  // counted, and the equality below then shows that none was counted twice.
  while (watch().check().counts().foreignBytes < flooded) {
    QTest::qWait(5);
    watch().Poll();
  }
  EXPECT_EQ(watch().check().counts().foreignBytes, flooded);
  EXPECT_EQ(Line(), "Tower: foreign traffic");
  EXPECT_TRUE(h.form->MatchRunning());
  Wire();  // a keep-alive or two in the quiet match
  h.form->commands().SetControls[InputSet::KeyTwo].drive = 1;
  h.Tick();
  // One changed drive still makes one pair, a message for each alliance.
  EXPECT_EQ(h.Sent().size(), 2u) << "the traffic is the same as ever";
}

}  // namespace
}  // namespace vellacorde
