#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tower_line.h"

namespace vellacorde {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ManualClock;
using testing::PseudoTerminal;
using testing::RecordingSoundBank;
using testing::TempDir;
using Messages = std::vector<MessageValue>;
using Bytes = std::vector<std::uint8_t>;

// The real serial port, with a chance to pull the tower out just before a given write.
class PluggedPort final : public TowerPort {
 public:
  explicit PluggedPort(const std::string& name) : serial_(name) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    if (beforeWrite) beforeWrite();
    serial_.Write(bytes);
  }
  TowerKind Kind() const override { return serial_.Kind(); }
  int ReadDescriptor() const override { return serial_.ReadDescriptor(); }
  std::uint64_t Opens() const override { return serial_.Opens(); }
  TowerRead Read(std::span<std::uint8_t> into) override { return serial_.Read(into); }
  bool isOpen() const { return serial_.isOpen(); }
  std::function<void()> beforeWrite;

 private:
  SerialPort serial_;
};

// A console whose tower is known only by a link name, the way the virtual tower is, so that the tower can be
// taken away and a new one put back under the same name.
class TowerComesBack : public ::testing::Test {
 protected:
  // Heard, the console reads the tower's echo and keeps it awake, as the program does.
  explicit TowerComesBack(bool heard = false)
      : tower_(std::make_unique<PseudoTerminal>()),
        name_(Point(tower_->slavePath())),
        link_(MakePort(), [this] { return clock_.Now(); }),
        core_(link_, sound_, clock_, errors_,
              {.randomSeed = 1, .hearTower = heard, .traffic = TrafficRules::EveryChange()}),
        form_(std::make_unique<TForm1>(ConsoleDevices{core_, pads_, errors_})) {}

  std::unique_ptr<TowerPort> MakePort() {
    auto port = std::make_unique<PluggedPort>(name_.string());
    port_ = port.get();
    return port;
  }

  // Points the link name at `target`, atomically, as a udev rule or the monitor would.
  fs::path Point(const fs::path& target) {
    const fs::path name = dir_.path() / "tower";
    const fs::path fresh = dir_.path() / "tower.new";
    fs::create_symlink(target, fresh);
    fs::rename(fresh, name);
    return name;
  }

  // The far end goes away, after taking in what had reached it; once the console has let go of the device,
  // its name leads nowhere. (Left pointing at the old terminal, the name could lead to a terminal some other
  // program has opened since.)
  void PullOut() {
    const Messages taken = tower_->ReadMessages();
    beforePull_.insert(beforePull_.end(), taken.begin(), taken.end());
    tower_->CloseMaster();
  }
  void NameLeadsNowhere() { Point(dir_.path() / "unplugged"); }
  void PutBack() {
    tower_ = std::make_unique<PseudoTerminal>();
    testing::GiveTowerLine(tower_->master());
    Point(tower_->slavePath());
  }

  // What reached the towers since the last call, the pulled one's share first.
  Messages Sent() {
    Messages sent = std::exchange(beforePull_, {});
    const Messages now = tower_->ReadMessages();
    sent.insert(sent.end(), now.begin(), now.end());
    return sent;
  }
  void Tick(milliseconds by = milliseconds(100)) {
    clock_.Advance(by);
    form_->session().Tick();
  }
  void RetryStops() {
    Guarded(form_->errors(), [&] { form_->session().RetryOwedStops(); });
  }
  int VisibleBoxes() const {
    int shown = 0;
    for (const QMessageBox* box : form_->findChildren<QMessageBox*>()) shown += box->isVisible() ? 1 : 0;
    return shown;
  }
  SetControlTable& Sets() { return form_->inputs(); }
  QString Countdown() const { return form_->TimeLabel->text(); }

  TempDir dir_{"vellacorde-faults"};
  std::unique_ptr<PseudoTerminal> tower_;
  Messages beforePull_;
  fs::path name_;
  PluggedPort* port_ = nullptr;
  InfraredLink link_;
  RecordingSoundBank sound_;
  ManualClock clock_;
  JoystickPads pads_;
  ErrorReporter errors_;
  Session core_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(TowerComesBack, ThePairThatCouldNotGoOutIsSentOnceTheTowerIsBack) {
  form_->StartMatch();
  EXPECT_EQ(Sent(), Messages(6, 1));
  Tick();
  EXPECT_EQ(Countdown(), "120");

  Sets()[InputSet::KeyOne].drive = 1;  // Alliance One high robot forward: 45
  PullOut();
  Tick(seconds(1));
  EXPECT_FALSE(port_->isOpen()) << "a failed write lets go of the device";
  NameLeadsNowhere();
  // However many ticks fail, on the write or on the reopen, the operator has one box.
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_TRUE(form_->errors().isShowing());
  EXPECT_EQ(VisibleBoxes(), 1);
  EXPECT_EQ(Countdown(), "118") << "a failed tick still counts down";
  EXPECT_TRUE(form_->MatchRunning());
  EXPECT_EQ(link_.NextTarget(), Alliance::One);
  EXPECT_TRUE(link_.PairComplete());

  EXPECT_NE(form_->errors().shownText(), ErrorReporter::TowerBackText);
  PutBack();
  Tick();
  EXPECT_EQ(Sent(), (Messages{46, 1})) << "nobody moved since, but the pair is still owed";
  EXPECT_TRUE(port_->isOpen());
  EXPECT_EQ(form_->errors().shownText(), ErrorReporter::TowerBackText) << "the old error is over";
  EXPECT_EQ(VisibleBoxes(), 1);
  EXPECT_EQ(Countdown(), "118");
  Tick();
  EXPECT_TRUE(Sent().empty()) << "nothing is owed any more";

  Sets()[InputSet::KeyTwo].drive = 2;  // Alliance Two high robot back: 45 + 45
  Tick();
  EXPECT_EQ(Sent(), (Messages{46, 91}));
  Tick(seconds(120));
  EXPECT_EQ(Countdown(), "Match Terminated");
  EXPECT_EQ(Sent(), Messages(4, 1));
}

TEST_F(TowerComesBack, APairBrokenByThePullIsFinishedFirstThenTheOwedCommandFollows) {
  form_->StartMatch();
  Sent();
  Sets()[InputSet::KeyOne].drive = 1;
  Sets()[InputSet::KeyTwo].drive = 1;
  int writes = 0;
  port_->beforeWrite = [&] {
    if (++writes == 2) PullOut();  // between the two packets of the pair
  };
  Tick();
  port_->beforeWrite = nullptr;
  EXPECT_EQ(Sent(), (Messages{46}));
  EXPECT_FALSE(link_.PairComplete());
  EXPECT_EQ(link_.NextTarget(), Alliance::Two);
  NameLeadsNowhere();
  Sets()[InputSet::KeyOne].drive = 2;  // Alliance One moves while the tower is out
  Tick();
  Tick();
  EXPECT_EQ(VisibleBoxes(), 1);
  EXPECT_EQ(link_.NextTarget(), Alliance::Two) << "failed writes keep the place in the sequence";

  PutBack();
  Tick();
  const auto two = static_cast<MessageValue>(form_->commands().CommandOf(Alliance::Two) + 1);
  const auto one = static_cast<MessageValue>(form_->commands().CommandOf(Alliance::One) + 1);
  EXPECT_EQ(Sent(), (Messages{two})) << "Alliance Two's half completes the broken pair";
  EXPECT_TRUE(link_.PairComplete());
  Tick();
  EXPECT_EQ(Sent(), (Messages{one, two})) << "Alliance One is still owed its new command";
  Tick();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TowerComesBack, AllStopsOfAStopWhileTheTowerIsOutGoOutOnceItIsBack) {
  form_->StartMatch();
  Sent();
  int writes = 0;
  port_->beforeWrite = [&] {
    if (++writes == 2) PullOut();
  };
  form_->Button2->click();
  port_->beforeWrite = nullptr;
  EXPECT_EQ(Sent(), Messages(1, 1));
  EXPECT_EQ(form_->match().State().OwedAllStops, 3);
  EXPECT_TRUE(form_->StopsTimer->isActive());
  NameLeadsNowhere();
  for (int i = 0; i < 10; ++i) RetryStops();
  EXPECT_EQ(VisibleBoxes(), 1);
  EXPECT_EQ(form_->match().State().OwedAllStops, 3);
  EXPECT_EQ(link_.NextTarget(), Alliance::Two);

  PutBack();
  RetryStops();
  EXPECT_EQ(Sent(), Messages(3, 1));
  EXPECT_EQ(form_->match().State().OwedAllStops, 0);
  EXPECT_TRUE(link_.PairComplete()) << "four stops leave the pairing as they found it";
  RetryStops();
  EXPECT_TRUE(Sent().empty());
}

struct Verdicts final : TowerListener {
  void EchoJudged(const EchoVerdict& verdict) override { kinds.push_back(verdict.kind); }
  void TowerCounted(const EchoCounts& match) override { counts.push_back(match); }
  std::vector<EchoVerdict::Kind> kinds;
  std::vector<EchoCounts> counts;
};

// A serial tower, which echoes every byte it sends, pulled out and put back: its echo is heard.
class EchoingTowerComesBack : public TowerComesBack {
 protected:
  EchoingTowerComesBack() : TowerComesBack(true) { form_->tower()->AddListener(verdicts_); }
  ~EchoingTowerComesBack() override { form_->tower()->RemoveListener(verdicts_); }

  // The tower sends back what reached it, and the console reads it.
  void Echo() {
    const Bytes arrived = tower_->ReadAvailable();
    if (!arrived.empty()) {
      ASSERT_EQ(::write(tower_->master(), arrived.data(), arrived.size()),
                static_cast<ssize_t>(arrived.size()));
    }
    QTest::qWait(30);
    form_->tower()->Poll();
  }
  std::vector<EchoVerdict::Kind> Judged() { return std::exchange(verdicts_.kinds, {}); }
  std::string TowerLine() const { return form_->ListBox1->item(TForm1::TowerLineRow)->text().toStdString(); }

  Verdicts verdicts_;
};

using Kinds = std::vector<EchoVerdict::Kind>;
constexpr auto Whole = EchoVerdict::Kind::Whole;
constexpr auto Missing = EchoVerdict::Kind::Missing;

TEST_F(EchoingTowerComesBack, WhatTheTowerEchoesWholeAfterAReconnectIsJudgedWhole) {
  core_.keepAlive()->Fire();
  form_->StartMatch();
  Echo();
  ASSERT_EQ(Judged(), Kinds(7, Whole)) << "the keep-alive and the start burst";
  EXPECT_EQ(TowerLine(), "Tower: echo ok");

  // Pulled out between the halves of a pair: the first half's echo goes with the old tower.
  Sets()[InputSet::KeyOne].drive = 1;  // 45
  Sets()[InputSet::KeyTwo].drive = 2;  // 90
  int writes = 0;
  port_->beforeWrite = [&] {
    if (++writes == 2) PullOut();
  };
  Tick();
  port_->beforeWrite = nullptr;
  NameLeadsNowhere();
  Tick();
  PutBack();
  Tick();  // Alliance Two's half, to the new tower
  Echo();
  clock_.Advance(seconds(1));
  form_->tower()->Poll();
  EXPECT_EQ(Judged(), (Kinds{Missing, Whole}))
      << "the half that went out before the pull is not echoed; the new tower's echo is its own packet's";
  EXPECT_EQ(TowerLine(), "Tower: echo ok");

  Sets()[InputSet::KeyOne].drive = 0;
  Tick();
  Echo();
  EXPECT_EQ(Judged(), (Kinds{Whole, Whole}));
  EXPECT_EQ(TowerLine(), "Tower: echo ok");

  form_->Button2->click();
  Echo();
  EXPECT_EQ(Judged(), Kinds(4, Whole));
  ASSERT_EQ(verdicts_.counts.size(), 1u);
  EXPECT_EQ(verdicts_.counts[0], (EchoCounts{true, 14, 13, 0, 1, 0}))
      << "six in the burst, four of the traffic, four stops: one not echoed, none garbled";
}

}  // namespace
}  // namespace vellacorde
