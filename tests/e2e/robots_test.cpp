// The real console's bytes, put through a model of the 2400 baud line and heard by the four reference robots
// (the brickOS program's own framing and decoding code behind a model of its kernel's receiver, and the
// compiled NQC program in the standard firmware's byte-code interpreter): a match driven at the keyboard, a
// pair whose second half fails to write, the override's Send and Shut Off, Space outside a match, a second
// match ended by SIGKILL, and 5 % of the packets lost on the air.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/packet.h"
#include "tests/e2e/desktop.h"
#include "tests/robots/air_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tower_line.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using robots::Air;
using robots::Faults;
using robots::For;
using robots::Outcome;
using robots::Transmission;

// Which packet write of the run fails: the second half of the third pair after the start burst of six.
constexpr int kFailingPacket = 12;
constexpr double kLossRate = 0.05;
constexpr unsigned kLossSeed = 20261218;
// Long enough for three refreshes, so that a lost change still arrives by one of them.
constexpr auto kSettle = 3000ms;

// What arrived at the tower: a packet's message byte, or 0 for a keep-alive byte, and when it arrived, in ms
// from the tower's making.
struct WireItem {
  double at;
  int message;
};

// The tower's far end, read on a thread of its own as soon as bytes come, so that each write is timed to the
// millisecond; every byte is echoed back, as a healthy serial tower does.
class TimedTower {
 public:
  TimedTower() : start_(Clock::now()) {
    testing::GiveTowerLine(tower_.master());
    held_ = tower_.OpenSlave(O_RDWR | O_NOCTTY | O_CLOEXEC);
    reader_ = std::jthread([this](std::stop_token stop) { Read(stop); });
  }

  const std::string& path() const { return tower_.slavePath(); }
  double Now() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }

  std::vector<WireItem> Items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  std::size_t Packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }
  std::string Malformed() const {
    std::lock_guard lock(mutex_);
    return malformed_;
  }
  // Waits until `total` packets have arrived since the start.
  bool WaitForPackets(std::size_t total, milliseconds timeout) const {
    for (const auto deadline = Clock::now() + timeout; Clock::now() < deadline;) {
      if (Packets() >= total) return true;
      std::this_thread::sleep_for(5ms);
    }
    return Packets() >= total;
  }
  void Stop() {
    reader_.request_stop();
    if (reader_.joinable()) reader_.join();
  }

 private:
  void Read(const std::stop_token& stop) {
    std::vector<std::uint8_t> partial;
    while (!stop.stop_requested()) {
      pollfd p{tower_.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) continue;
      std::uint8_t buffer[512];
      const ssize_t n = ::read(tower_.master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      const double at = Now();
      // An echo that does not fit shows only as a missing echo to the console; the reading goes on.
      [[maybe_unused]] const ssize_t echoed = ::write(tower_.master(), buffer, static_cast<std::size_t>(n));
      std::lock_guard lock(mutex_);
      for (std::uint8_t byte : std::span(buffer, static_cast<std::size_t>(n))) {
        if (partial.empty() && byte == 0xFF) {
          items_.push_back({at, 0});
          continue;
        }
        if (partial.empty()) partialAt_ = at;
        partial.push_back(byte);
        if (partial.size() < PacketSize) continue;
        const auto message =
            ParsePacket(std::span<const std::uint8_t, PacketSize>(partial.data(), PacketSize));
        if (message) {
          items_.push_back({partialAt_, *message});
          ++packets_;
        } else {
          malformed_ += "a malformed packet at " + std::to_string(partialAt_) + " ms; ";
        }
        partial.clear();
      }
    }
  }

  Clock::time_point start_;
  testing::PseudoTerminal tower_{testing::PseudoTerminal::Master::Raw};
  testing::UniqueFd held_;
  mutable std::mutex mutex_;
  std::vector<WireItem> items_;
  std::size_t packets_ = 0;
  double partialAt_ = 0;
  std::string malformed_;
  std::jthread reader_;
};

// A packet as the match record has it.
struct Recorded {
  std::int64_t n;
  Alliance alliance;
  int command;
  std::string origin;
  bool written;
};

std::vector<Recorded> ReadRecords(const std::filesystem::path& dir) {
  std::vector<Recorded> all;
  for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
    if (!file.is_regular_file()) continue;
    std::istringstream lines(Contents(file.path().string()));
    for (std::string line; std::getline(lines, line);) {
      const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
      if (o.value("event").toString() != "packet") continue;
      all.push_back({o.value("n").toInteger(-1),
                     o.value("alliance").toString() == "Alliance One" ? Alliance::One : Alliance::Two,
                     o.value("command").toInt(), o.value("origin").toString().toStdString(),
                     o.value("written").toBool()});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.n < b.n; });
  return all;
}

// The drivers at the keyboard: Alliance One's HighBot on R F G D and Q A, Alliance Two's on the numeric pad
// (Num Lock on) and the pad's Insert and Delete. Each group holds at most one key, so that no key order
// decides.
struct KeyGroup {
  Alliance alliance;
  int weight;  // what one step of the group adds to the alliance's command
  std::vector<std::pair<std::string, int>> keys;
};
const std::vector<KeyGroup> kGroups = {
    {Alliance::One, 45, {{"r", 1}, {"f", 2}, {"g", 3}, {"d", 4}}},
    {Alliance::One, 15, {{"q", 1}, {"a", 2}}},
    {Alliance::Two, 45, {{"KP_Up", 1}, {"KP_Down", 2}, {"KP_Right", 3}, {"KP_Left", 4}}},
    {Alliance::Two, 15, {{"Insert", 1}, {"Delete", 2}}},
};

class Drivers {
 public:
  explicit Drivers(Operator& op) : op_(op), held_(kGroups.size(), -1) {}
  // Holds key `key` of group `group` (-1: none), letting go of the one held there before.
  void Hold(std::size_t group, int key) {
    if (held_[group] == key) return;
    if (held_[group] >= 0) op_.KeyUp(kGroups[group].keys[static_cast<std::size_t>(held_[group])].first);
    if (key >= 0) op_.KeyDown(kGroups[group].keys[static_cast<std::size_t>(key)].first);
    held_[group] = key;
  }
  void LetGo() {
    for (std::size_t g = 0; g < kGroups.size(); ++g) Hold(g, -1);
  }
  int Command(Alliance alliance) const {
    int command = 0;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
      if (kGroups[g].alliance == alliance && held_[g] >= 0) {
        command += kGroups[g].weight * kGroups[g].keys[static_cast<std::size_t>(held_[g])].second;
      }
    }
    return command;
  }

 private:
  Operator& op_;
  std::vector<int> held_;
};

// A brick, and how long after the last message on the air its dead-man can take at most to stop it.
struct Firmware {
  std::string name;
  std::function<Outcome(const Air&, const Faults&, vc_alliance, vc_role, double)> run;
  double deadManAfterLastMessageMs;
  // Where the dead-man also keeps every robot within this of a kill just after a write; 0: no such bound.
  double withinOfTheKillMs = 0;
};
const std::vector<Firmware>& Firmwares() {
  static const std::vector<Firmware> all = [] {
    // brickOS: its kernel's receiver, then the program's 1 ms clock.
    std::vector<Firmware> firmwares{{"brickOS",
                                     [](const Air& air, const Faults& f, vc_alliance a, vc_role r, double u) {
                                       return robots::RunBrickOs(air.KernelHeard(f), a, r, u);
                                     },
                                     VC_DEADMAN_MS + 2, 1500 + 1}};
    // The standard firmware: the NQC program in the interpreter, timing each message a few byte codes after
    // it came and seeing its dead-man run out up to some 200 ms late at the slowest, behind on a busy match.
    for (const double cost : {2.0, 3.2, 4.0}) {
      firmwares.push_back({"NQC at " + std::to_string(cost).substr(0, 3) + " ms a byte code",
                           [cost](const Air& air, const Faults& f, vc_alliance a, vc_role r, double u) {
                             return robots::RunRcx(air.Heard(f), a, r, u, {cost, 0});
                           },
                           20 + VC_NQC_DEADMAN_TICKS * 10 + 250, 1500 + 1});
    }
    return firmwares;
  }();
  return all;
}

vc_alliance Of(Alliance a) {
  return a == Alliance::One ? VC_ALLIANCE_ONE : VC_ALLIANCE_TWO;
}

// A moment the test checks the robots at, with the command each alliance's robots should then follow.
struct Checkpoint {
  std::string what;
  double at;
  int one;
  int two;
};

TEST(Robots, TheReferenceRobotsFollowTheirOwnDriversAndStopWhenTheConsoleDies) {
  testing::TempDir dir{"vellacorde-robots"};
  const std::filesystem::path records = dir.path() / "records";
  const std::string log = (dir.path() / "console.log").string();
  VirtualDisplay display;
  Operator op(display);
  TimedTower tower;
  ChildProcess console(
      {VELLACORDE_CONSOLE, "--tower", tower.path(), "--record-dir", records.string()},
      {.env = EnvironmentWith({{"DISPLAY", display.name()},
                               {"SDL_DISKAUDIOFILE", (dir.path() / "sound.raw").string()},
                               {"LD_PRELOAD", VELLACORDE_FAILING_WRITE},
                               {"VELLACORDE_FAIL_PACKET_WRITE", std::to_string(kFailingPacket)}}),
       .out = Redirect::File(log),
       .err = Redirect::SameAsStdout()});
  const std::string main = op.WaitForWindow("Vellacorde Control Centre");
  ASSERT_FALSE(main.empty()) << "no main window; console said:\n" << Contents(log);
  op.Focus(main);
  op.Key("Num_Lock");
  Drivers drivers(op);
  std::vector<Checkpoint> checkpoints;
  const auto check = [&](const std::string& what) {
    checkpoints.push_back(
        {what, tower.Now(), drivers.Command(Alliance::One), drivers.Command(Alliance::Two)});
  };

  // The first match: its burst of six, the cue, and the match's first pair.
  op.Key("F9");
  ASSERT_TRUE(tower.WaitForPackets(8, 15s)) << Contents(log);
  // The drivers at work, a change every 80 to 350 ms; the failing write falls among them.
  std::mt19937 random(kLossSeed);
  std::uniform_int_distribution<std::size_t> group(0, kGroups.size() - 1);
  std::uniform_int_distribution<int> gap(80, 350);
  for (int step = 0; step < 40; ++step) {
    const std::size_t g = group(random);
    const int keys = static_cast<int>(kGroups[g].keys.size());
    drivers.Hold(g, std::uniform_int_distribution<int>(-1, keys - 1)(random));
    std::this_thread::sleep_for(milliseconds(gap(random)));
  }
  // And a last change for every robot, held.
  drivers.Hold(0, 3);
  drivers.Hold(1, 1);
  drivers.Hold(2, 1);
  drivers.Hold(3, 0);
  std::this_thread::sleep_for(kSettle);
  check("the drivers' last keys in the first match");
  ASSERT_GT(tower.Packets(), static_cast<std::size_t>(kFailingPacket))
      << "the failing write is still to come";

  // Basic Control ends the match with four all-stops; a manual Send of one packet, then Shut Off.
  drivers.LetGo();
  std::size_t sent = tower.Packets();
  op.Key("F3");
  ASSERT_TRUE(tower.WaitForPackets(sent + 4, 5s));
  const std::string dialog = op.WaitForWindow("Override", 5s);
  ASSERT_FALSE(dialog.empty()) << "no Override window";
  op.Focus(dialog);
  op.Key("ctrl+a");
  op.Type("77");
  sent = tower.Packets();
  op.Click(dialog, 200 + 32, 56 + 12);
  ASSERT_TRUE(tower.WaitForPackets(sent + 1, 3s)) << "Send put nothing on the air";
  std::this_thread::sleep_for(500ms);
  check("a manual Send alone");
  sent = tower.Packets();
  op.Click(dialog, 272 + 32, 56 + 12);
  ASSERT_TRUE(tower.WaitForPackets(sent + 3, 3s)) << "Shut Off from a broken pairing sends three";
  std::this_thread::sleep_for(500ms);
  check("Shut Off");

  // Space at the main window, between matches.
  op.Focus(main);
  sent = tower.Packets();
  op.Key("space");
  ASSERT_TRUE(tower.WaitForPackets(sent + 2, 3s));
  std::this_thread::sleep_for(500ms);
  check("Space outside a match");

  // The second match, its robots driving when the console is killed.
  sent = tower.Packets();
  op.Key("F9");
  ASSERT_TRUE(tower.WaitForPackets(sent + 8, 15s)) << Contents(log);
  drivers.Hold(0, 0);
  drivers.Hold(2, 1);
  drivers.Hold(3, 1);
  std::this_thread::sleep_for(kSettle);
  check("the drivers' keys in the second match");
  console.Signal(SIGKILL);
  const double killedAt = tower.Now();
  ASSERT_EQ(console.WaitExit(10s), std::optional<int>(128 + SIGKILL));
  std::this_thread::sleep_for(2500ms);
  const double end = tower.Now();
  tower.Stop();
  drivers.LetGo();
  EXPECT_EQ(tower.Malformed(), "");

  // Each packet on the wire labelled with the alliance the console sent it for: the record's, in the order
  // of its write numbers; a killed console's record may lack its last second, which goes on from there, One,
  // Two, One, Two.
  const std::vector<Recorded> recorded = ReadRecords(records);
  std::vector<Recorded> written;
  std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(written),
               [](const auto& r) { return r.written; });
  const auto failed =
      std::count_if(recorded.begin(), recorded.end(), [](const auto& r) { return !r.written; });
  EXPECT_EQ(failed, 1) << "one failed write, no more";
  const auto failure =
      std::find_if(recorded.begin(), recorded.end(), [](const auto& r) { return !r.written; });
  if (failure != recorded.end()) {
    EXPECT_EQ(failure->alliance, Alliance::Two) << "the failing write is a pair's second half";
    // The repair: the whole pair again, One's half first.
    const auto after = std::find_if(failure + 1, recorded.end(), [](const auto& r) { return r.written; });
    ASSERT_NE(after, recorded.end()) << "nothing was written after the failed write";
    EXPECT_EQ(after->alliance, Alliance::One);
  }

  Air air;
  std::map<vc_alliance, std::set<int>> sentFor;
  std::size_t packetIndex = 0;
  Alliance next = Alliance::One;
  for (const WireItem& item : tower.Items()) {
    if (item.message == 0) {
      air.KeepAlive(item.at);
      continue;
    }
    Alliance alliance = next;
    if (packetIndex < written.size()) {
      EXPECT_EQ(written[packetIndex].command + 1, item.message)
          << "the wire and the record disagree at packet " << packetIndex;
      alliance = written[packetIndex].alliance;
    }
    next = Other(alliance);
    ++packetIndex;
    sentFor[Of(alliance)].insert(item.message - 1);
    air.Wire(item.at,
             {{static_cast<unsigned char>(item.message), alliance == Alliance::One ? For::One : For::Two}});
  }
  ASSERT_GE(packetIndex, written.size()) << "the record has packets the wire never saw";

  std::mt19937 lossRandom(kLossSeed);
  std::bernoulli_distribution lose(kLossRate);
  std::set<std::size_t> lost;
  for (std::size_t i = 0; i < air.Packets(); ++i) {
    if (lose(lossRandom)) lost.insert(i);
  }
  const robots::Faults faults{lost, {}};
  const std::vector<Transmission> all = air.Heard();
  const double lastOnAir = all.empty() ? 0 : all.back().end;
  std::cout << packetIndex << " packets, " << lost.size() << " lost; the last left the air "
            << lastOnAir - killedAt << " ms after the kill\n";

  for (const Firmware& firmware : Firmwares()) {
    for (const robots::ReferenceRobot& robot : robots::kRobots) {
      SCOPED_TRACE(firmware.name + ", " + robot.name);
      const Outcome whole = firmware.run(air, faults, robot.alliance, robot.role, end);
      EXPECT_FALSE(whole.wrongAlliance) << "took a pair's other half";
      for (int taken : whole.taken) {
        if (taken >= 0) {
          EXPECT_TRUE(sentFor[robot.alliance].contains(taken))
              << "took command " << taken << ", which the console never sent for this alliance";
        }
      }
      for (const Checkpoint& c : checkpoints) {
        SCOPED_TRACE(c.what);
        const int command = robot.alliance == VC_ALLIANCE_ONE ? c.one : c.two;
        const vc_state want = vc_decode(robot.role, static_cast<unsigned char>(command));
        const vc_state got = robots::StateAt(whole, c.at);
        EXPECT_EQ(got.drive, want.drive);
        EXPECT_EQ(got.effector, want.effector);
      }
      // The dead-man, counted from the last message that reached the air before the console died.
      const double deadline = lastOnAir + firmware.deadManAfterLastMessageMs;
      EXPECT_TRUE(robots::Stopped(robots::StateAt(whole, deadline)))
          << "still moving " << deadline - killedAt << " ms after the kill";
      double stoppedAt = killedAt;
      while (stoppedAt < deadline && !robots::Stopped(robots::StateAt(whole, stoppedAt))) stoppedAt += 1;
      if (firmware.withinOfTheKillMs > 0) {
        EXPECT_LE(stoppedAt - killedAt, firmware.withinOfTheKillMs) << "still moving after the kill";
      }
      std::cout << firmware.name << " " << robot.name << ": stopped " << stoppedAt - killedAt
                << " ms after the kill\n";
    }
  }
  if (::testing::Test::HasFailure()) std::cout << "console said:\n" << Contents(log);
}

}  // namespace
}  // namespace vellacorde::e2e
