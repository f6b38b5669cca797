// Many seeded random consoles played at full speed: drivers, operator and a tower that drops writes, all
// through the real main window and its handlers, then judged from the bytes the tower received.
//
// Each session is one console from start-up to close, playing a few matches. A failing session prints its
// seed; SOAK_SEED=<seed> plays just that session again, step for step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <SDL.h>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/windows/Unit2.h"
#include "core/packet_stream.h"
#include "tests/support/console_harness.h"
#include "tests/support/virtual_stick.h"

namespace vellacorde {
namespace {

using std::chrono::milliseconds;
using testing::ConsoleHarness;
using testing::FaultyPort;
using testing::ManualClock;
using testing::PseudoTerminal;
using testing::VirtualStick;

// Every packet the device took, with the step that wrote it. Failures are injected by the faulty port below
// it, at random.
struct Written {
  int step;
  MessageValue message;
  bool matchRunning;  // the console's state as the packet left: tells a tick's traffic from its stop
};

class TapPort final : public TowerPort {
 public:
  explicit TapPort(const std::string& path) : faults(path) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    try {
      faults.Write(bytes);
    } catch (...) {
      ++failures;
      throw;
    }
    written.push_back({step, bytes[packet::DataOffset], matchRunning && matchRunning()});
  }

  FaultyPort faults;
  int step = 0;
  int failures = 0;  // in the current step
  std::function<bool()> matchRunning;
  std::vector<Written> written;
};

enum class Op {
  KeyPress,
  KeyRelease,
  OddKey,
  PadEvent,
  Stick,
  Start,
  Stop,
  BasicControl,
  Edit,
  Send,
  ShutOff,
  CloseDialog,
  Tick,
  IdlePulse,
  Close,
};

const char* NameOf(Op op) {
  switch (op) {
    case Op::KeyPress:
      return "key press";
    case Op::KeyRelease:
      return "key release";
    case Op::OddKey:
      return "odd key";
    case Op::PadEvent:
      return "pad event";
    case Op::Stick:
      return "stick";
    case Op::Start:
      return "start";
    case Op::Stop:
      return "stop";
    case Op::BasicControl:
      return "basic control";
    case Op::Edit:
      return "edit";
    case Op::Send:
      return "send";
    case Op::ShutOff:
      return "shut off";
    case Op::CloseDialog:
      return "close dialog";
    case Op::Tick:
      return "tick";
    case Op::IdlePulse:
      return "idle pulse";
    case Op::Close:
      return "close";
  }
  return "?";
}

struct Step {
  Op op;
  bool failed = false;     // a write of this step failed
  bool stopBegan = false;  // this step ran StopMatch, or the close's all-stops of a running match
  std::array<CommandValue, 2> commands{};  // the alliance commands after the step
  bool runningAfter = false;
  std::size_t writtenAfter = 0;  // packets the device had taken when the step ended
};

struct Totals {
  int sessions = 0;
  int matches = 0;
  std::size_t packets = 0;
  std::size_t automatic = 0;
  std::size_t injected = 0;
};

// The drivers' keys as Qt delivers them, and a few that drive nothing. No function keys: those are the menu's
// shortcuts, which a key event sent to the window does not reach.
struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
const std::vector<Key> Keys = {
    {Qt::Key_A},
    {Qt::Key_Q},
    {Qt::Key_R},
    {Qt::Key_F},
    {Qt::Key_G},
    {Qt::Key_D},
    {Qt::Key_Delete},
    {Qt::Key_Insert},
    {Qt::Key_8, Qt::KeypadModifier},
    {Qt::Key_2, Qt::KeypadModifier},
    {Qt::Key_4, Qt::KeypadModifier},
    {Qt::Key_6, Qt::KeypadModifier},
    {Qt::Key_X},
    {Qt::Key_1},
    {Qt::Key_Shift},
};
const std::vector<std::string> Typed = {"0",  "1",    "7",   "224", "254",        "255",         "256",
                                        "-3", " 12 ", "abc", "",    "2147483648", "-2147483648", "9 9"};

class Session {
 public:
  Session(std::uint32_t seed, std::vector<std::unique_ptr<VirtualStick>>& sticks)
      : seed_(seed),
        random_(seed),
        sticks_(sticks),
        h_({.seed = seed, .master = PseudoTerminal::Master::Raw, .makePort = [this](const std::string& path) {
              auto port = std::make_unique<TapPort>(path);
              tap_ = port.get();
              return port;
            }}) {
    tap_->matchRunning = [this] { return form_->MatchRunning(); };
    form_->show();
  }

  void Play(Totals& totals) {
    const double faultRate = std::array{0.0, 0.005, 0.02, 0.08, 0.3}[Pick(5)];
    const int matchesWanted = 1 + Pick(3);
    // Mostly the real tick rate, sometimes a console that stalls, sometimes one left alone for minutes.
    const bool realPace = Chance(0.3);
    int starts = 0;
    for (int n = 0; n < 6000 && !::testing::Test::HasFailure(); ++n) {
      if (starts >= matchesWanted && Chance(form_->MatchRunning() ? 0.002 : 0.05)) break;
      tap_->faults.plan.clear();
      for (int i = 0; i < 8; ++i) tap_->faults.plan.push_back(Chance(faultRate));
      const Op op = Choose(realPace);
      if (op == Op::Start) ++starts;
      Run(op, realPace);
    }
    tap_->faults.plan.clear();
    Run(Op::Close, realPace);
    CheckTheBytes(totals);
    ++totals.sessions;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  TForm2& Dialog() const { return *form_->overrideDialog(); }

  Op Choose(bool realPace) {
    const bool running = form_->MatchRunning();
    const bool dialog = Dialog().isVisible();
    struct Weighted {
      Op op;
      double weight;
    };
    std::vector<Weighted> table = {
        {Op::KeyPress, 8},
        {Op::KeyRelease, 8},
        {Op::OddKey, 1},
        {Op::PadEvent, 4},
        {Op::Stick, 4},
        {Op::Start, running ? 0.3 : 6},
        {Op::Stop, running ? 0.4 : 2},
        {Op::BasicControl, 1},
        {Op::Edit, dialog ? 4.0 : 0.0},
        {Op::Send, dialog ? 4.0 : 0.0},
        {Op::ShutOff, dialog ? 2.0 : 0.0},
        {Op::CloseDialog, dialog ? 1.0 : 0.0},
        {Op::Tick, form_->DXTimer1->isActive() ? (realPace ? 120.0 : 40.0) : 0.0},
        {Op::IdlePulse, form_->Timer1->isActive() ? 10.0 : 0.0},
    };
    double total = 0;
    for (const auto& w : table) total += w.weight;
    double at = std::uniform_real_distribution<double>(0, total)(random_);
    for (const auto& w : table) {
      if (at < w.weight) return w.op;
      at -= w.weight;
    }
    return Op::KeyPress;
  }

  milliseconds TickAdvance(bool realPace) {
    if (realPace) return milliseconds(95 + Pick(11));
    switch (Pick(20)) {
      case 0:
        return milliseconds(0);
      case 1:
        return milliseconds(10'000 + Pick(125'000));  // straight past the end, often
      case 2:
      case 3:
        return milliseconds(1'000 + Pick(5'000));
      default:
        return milliseconds(50 + Pick(500));
    }
  }

  // One operator, driver or timer event, delivered the way Qt delivers it: through the connections and the
  // event filter, which hand errors to the reporter, or, for the timers and the pads, through the same guard.
  void Run(Op op, bool realPace) {
    Step step{op};
    const bool wasRunning = form_->MatchRunning();
    bool rangeError = false;
    current_ = steps_.size();
    tap_->step = static_cast<int>(current_);
    tap_->failures = 0;
    const auto guarded = [&](auto&& handler) { Guarded(form_->errors(), handler); };
    try {
      switch (op) {
        case Op::KeyPress: {
          const Key& k = Keys[static_cast<std::size_t>(Pick(static_cast<int>(Keys.size())))];
          QTest::keyPress(form_.get(), k.key, k.modifiers);
          break;
        }
        case Op::KeyRelease: {
          const Key& k = Keys[static_cast<std::size_t>(Pick(static_cast<int>(Keys.size())))];
          QTest::keyRelease(form_.get(), k.key, k.modifiers);
          break;
        }
        case Op::OddKey: {
          const int code = std::array{-1, 0, 255, 256, 300, 0x52}[Pick(6)];
          if (Chance(0.5)) {
            guarded([&] { form_->FormKeyDown(code); });
          } else {
            guarded([&] { form_->FormKeyUp(code); });
          }
          break;
        }
        case Op::PadEvent: {
          // What the pads report, straight to the handlers the pad events are wired to.
          const auto x = static_cast<std::uint16_t>(Pick(65536));
          const auto y = static_cast<std::uint16_t>(Pick(65536));
          const auto buttons = static_cast<std::uint32_t>(Pick(8));
          switch (Pick(6)) {
            case 0:
              guarded([&] { form_->Joy1Move(x, y); });
              break;
            case 1:
              guarded([&] { form_->Joy2Move(x, y); });
              break;
            case 2:
              guarded([&] { form_->Joy1Down(buttons); });
              break;
            case 3:
              guarded([&] { form_->Joy2Down(buttons); });
              break;
            case 4:
              guarded([&] { form_->Joy1Up(); });
              break;
            default:
              guarded([&] { form_->Joy2Up(); });
              break;
          }
          break;
        }
        case Op::Stick: {
          // A stick moves, a button goes down or up, and the pad timer reads the pads.
          VirtualStick& stick = *sticks_[static_cast<std::size_t>(Pick(2))];
          if (Chance(0.6)) {
            stick.Axis(Pick(2), static_cast<Sint16>(Pick(65536) - 32768));
          } else {
            stick.Button(Pick(4), Chance(0.5));
          }
          guarded([&] { form_->pads().Poll(); });
          break;
        }
        case Op::Start:
          if (Chance(0.5))
            form_->Button1->click();
          else
            form_->Begin1->trigger();
          break;
        case Op::Stop:
          if (Chance(0.5))
            form_->Button2->click();
          else
            form_->End1->trigger();
          step.stopBegan = true;
          break;
        case Op::BasicControl:
          step.stopBegan = wasRunning;
          form_->Button3->click();
          break;
        case Op::Edit:
          Dialog().Edit1->setText(
              QString::fromStdString(Typed[static_cast<std::size_t>(Pick(static_cast<int>(Typed.size())))]));
          if (Chance(0.3)) Dialog().Edit1->setText(QString::number(Pick(300)));
          break;
        case Op::Send:
          rangeError = Dialog().Button1->isEnabled() && form_->commands().ManualCommand == 255;
          Dialog().Button1->click();
          break;
        case Op::ShutOff:
          Dialog().Button2->click();
          break;
        case Op::CloseDialog:
          Dialog().reject();
          break;
        case Op::Tick:
          clock_.Advance(TickAdvance(realPace));
          guarded([&] { form_->session().Tick(); });
          step.stopBegan = wasRunning && !form_->MatchRunning();
          break;
        case Op::IdlePulse:
          guarded([&] { form_->Timer1Timer(); });
          guarded([&] { form_->session().RetryOwedStops(); });
          break;
        case Op::Close:
          step.stopBegan = wasRunning;
          form_->close();
          break;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "an exception escaped the " << NameOf(op) << " handler: " << e.what() << Where();
    } catch (...) {
      ADD_FAILURE() << "an exception escaped the " << NameOf(op) << " handler" << Where();
    }
    step.failed = tap_->failures > 0;
    step.commands = form_->commands().AllianceCommand;
    step.runningAfter = form_->MatchRunning();
    step.writtenAfter = tap_->written.size();
    steps_.push_back(step);
    tower_.Drain();
    if (trace_) {
      std::printf("step %zu %s%s running=%d owed=%d written=%zu\n", steps_.size() - 1, NameOf(op),
                  step.failed ? " FAILED" : "", form_->MatchRunning(), form_->match().State().OwedAllStops,
                  tap_->written.size());
    }

    // Every failed write reached the operator, and nothing else went wrong on the way. The close reports on
    // the terminal only: the window is going away.
    const bool reported = form_->errors().isShowing();
    if (reported) form_->errors().box()->close();
    const bool expected = op != Op::Close && (step.failed || rangeError);
    EXPECT_EQ(reported, expected) << NameOf(op) << (step.failed ? " with a failed write" : "") << Where();
    if (step.failed) ++injected_;

    // The console's idea of the pairing follows the packets the device took.
    const bool odd = tap_->written.size() % 2 == 1;
    EXPECT_EQ(link_.PairComplete(), !odd) << Where();
    EXPECT_EQ(link_.NextTarget(), odd ? Alliance::Two : Alliance::One) << Where();
    EXPECT_EQ(form_->MatchRunning(), form_->DXTimer1->isActive()) << Where();
    if (op == Op::Close) return;
    // A stop the tower refused keeps trying; "Match Terminated" must not stand beside a robot without its
    // stop.
    if (!form_->MatchRunning() && form_->match().State().OwedAllStops > 0) {
      EXPECT_TRUE(form_->StopsTimer->isActive())
          << form_->match().State().OwedAllStops << " all-stops owed and nothing will retry them" << Where();
    }
    if (op == Op::Start && !step.failed) {
      EXPECT_TRUE(form_->MatchRunning()) << Where();
      startTime_ = clock_.Now();
      ++matches_;
    }
    if (op == Op::Tick && !step.failed) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::seconds>(clock_.Now() - startTime_).count();
      if (elapsed < MatchLength) {
        EXPECT_TRUE(form_->MatchRunning()) << Where();
        EXPECT_EQ(form_->TimeLabel->text().toStdString(), std::to_string(MatchLength - elapsed)) << Where();
      } else {
        EXPECT_FALSE(form_->MatchRunning()) << Where();
        EXPECT_EQ(form_->TimeLabel->text().toStdString(), "Match Terminated") << Where();
      }
    }
  }

  std::string Where() const {
    std::ostringstream s;
    s << " (step " << current_ << ", seed " << seed_ << "; replay with SOAK_SEED=" << seed_ << ")";
    return s.str();
  }

  enum class Kind { Automatic, StopAllStop, StartAllStop, Manual };

  Kind KindOf(const Written& w) const {
    switch (steps_[static_cast<std::size_t>(w.step)].op) {
      case Op::Tick:
        return w.matchRunning ? Kind::Automatic : Kind::StopAllStop;
      case Op::Start:
        return Kind::StartAllStop;
      case Op::Stop:
      case Op::BasicControl:
      case Op::IdlePulse:
      case Op::Close:
        return Kind::StopAllStop;
      default:
        return Kind::Manual;
    }
  }

  // Judged from what arrived at the tower; the steps only say which event wrote which packet.
  void CheckTheBytes(Totals& totals) {
    const auto& log = tap_->written;
    tower_.WaitFor(log.size() * PacketSize);
    PacketStream stream;
    auto events = stream.Feed(tower_.received());
    const auto tail = stream.Finish();
    events.insert(events.end(), tail.begin(), tail.end());
    std::vector<MessageValue> packets;
    for (const StreamEvent& e : events) {
      ASSERT_EQ(e.kind, StreamEvent::Kind::Packet)
          << "malformed bytes at packet " << packets.size() << Where();
      packets.push_back(e.message);
    }
    ASSERT_EQ(packets.size(), log.size()) << "the tower got other packets than the device took" << Where();
    for (std::size_t p = 0; p < log.size(); ++p)
      ASSERT_EQ(packets[p], log[p].message) << "packet " << p << Where();
    // The pairing the console ends with is the parity of what is on the air.
    EXPECT_EQ(link_.PairComplete(), packets.size() % 2 == 0) << Where();

    // Automatic traffic: each packet in the place of the alliance whose command it carries, a pair's second
    // half only after its own first half, never more than a pair per tick, and a lone first half only when
    // the second write failed.
    std::vector<int> automaticInStep(steps_.size(), 0);
    for (std::size_t p = 0; p < log.size(); ++p) {
      const Kind kind = KindOf(log[p]);
      const Step& step = steps_[static_cast<std::size_t>(log[p].step)];
      const std::string at = " at packet " + std::to_string(p) + " (step " + std::to_string(log[p].step) +
                             ", " + NameOf(step.op) + ", seed " + std::to_string(seed_) + ")";
      if (kind == Kind::StopAllStop || kind == Kind::StartAllStop) {
        EXPECT_EQ(packets[p], 1) << "a stop or start sent something other than all-stop" << at;
      }
      if (kind != Kind::Automatic) continue;
      ++totals.automatic;
      ++automaticInStep[static_cast<std::size_t>(log[p].step)];
      const std::size_t alliance = p % 2;
      EXPECT_EQ(packets[p], step.commands[alliance] + 1)
          << "wrong command for alliance " << alliance + 1 << at;
      if (alliance == 1) {
        EXPECT_TRUE(p > 0 && KindOf(log[p - 1]) == Kind::Automatic)
            << "automatic traffic finished a pair it did not open" << at;
      }
    }
    for (std::size_t s = 0; s < steps_.size(); ++s) {
      EXPECT_LE(automaticInStep[s], 2) << "step " << s << Where();
      // A tick that went well never leaves the air with half an automatic pair on it.
      const Step& step = steps_[s];
      if (step.op != Op::Tick || step.failed || !step.runningAfter || step.writtenAfter == 0) continue;
      const std::size_t last = step.writtenAfter - 1;
      EXPECT_FALSE(last % 2 == 0 && KindOf(log[last]) == Kind::Automatic)
          << "tick at step " << s << " left half an automatic pair on the air" << Where();
    }

    // Stops: every stop gets its four all-stops, retries included, before the next stop takes over or a start
    // sends its whole burst of all-stops instead. A start that failed takes nothing over. A unit of the stop
    // that a failed write cut short goes out again whole, never as a lone all-stop: one more for each
    // failure.
    std::vector<int> stopPackets(steps_.size(), 0);
    for (const Written& w : log) {
      if (KindOf(w) == Kind::StopAllStop) ++stopPackets[static_cast<std::size_t>(w.step)];
    }
    for (std::size_t s = 0; s < steps_.size(); ++s) {
      if (!steps_[s].stopBegan) continue;
      int sent = 0;
      int cuts = 0;
      std::size_t next = s;
      for (; next < steps_.size(); ++next) {
        if (next > s && (steps_[next].stopBegan || (steps_[next].op == Op::Start && !steps_[next].failed)))
          break;
        sent += stopPackets[next];
        if (steps_[next].failed) ++cuts;
      }
      EXPECT_LE(sent, 4 + cuts) << "stop at step " << s << Where();
      if (next == steps_.size()) {
        EXPECT_GE(sent, 4) << "the stop at step " << s << " (" << NameOf(steps_[s].op)
                           << ") left robots without "
                           << "their all-stops" << Where();
      }
    }
    totals.matches += matches_;
    totals.packets += packets.size();
    totals.injected += injected_;
  }

  std::uint32_t seed_;
  std::mt19937 random_;
  std::vector<std::unique_ptr<VirtualStick>>& sticks_;
  TapPort* tap_ = nullptr;
  // The real window on a tower whose far end is drained after every step, so that it never fills, and waited
  // on only at the end of a session for the bytes still crossing.
  ConsoleHarness h_;
  PseudoTerminal& tower_ = h_.tower;
  InfraredLink& link_ = h_.link;
  ManualClock& clock_ = h_.clock;
  std::unique_ptr<TForm1>& form_ = h_.form;
  std::vector<Step> steps_;
  std::size_t current_ = 0;
  std::chrono::steady_clock::time_point startTime_{};
  int matches_ = 0;
  std::size_t injected_ = 0;
  // SOAK_TRACE=1 prints every step, for reading a replayed seed.
  bool trace_ = std::getenv("SOAK_TRACE") != nullptr;
};

// Seeds are split into shards that ctest runs side by side.
constexpr std::uint32_t SessionsPerShard = 150;
constexpr int Shards = 8;

class Soak : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    for (int i = 0; i < 2; ++i) sticks_.push_back(std::make_unique<VirtualStick>());
  }
  void TearDown() override {
    sticks_.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  std::vector<std::unique_ptr<VirtualStick>> sticks_;
};

TEST_P(Soak, RandomMatchesLeaveOnlyWellFormedPairedTrafficAndStoppedRobots) {
  std::vector<std::uint32_t> seeds;
  if (const char* replay = std::getenv("SOAK_SEED"); replay != nullptr && *replay != '\0') {
    if (GetParam() != 0) GTEST_SKIP() << "replaying one seed on the first shard";
    seeds.push_back(static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10)));
  } else {
    for (std::uint32_t i = 0; i < SessionsPerShard; ++i)
      seeds.push_back(static_cast<std::uint32_t>(GetParam()) * SessionsPerShard + i + 1);
  }
  Totals totals;
  for (const std::uint32_t seed : seeds) {
    Session(seed, sticks_).Play(totals);
    if (HasFailure()) break;
  }
  std::printf(
      "soak shard %d: %d sessions, %d matches, %zu packets checked (%zu automatic), %zu steps with "
      "injected failures\n",
      GetParam(), totals.sessions, totals.matches, totals.packets, totals.automatic, totals.injected);
}

INSTANTIATE_TEST_SUITE_P(Shard, Soak, ::testing::Range(0, Shards));

}  // namespace
}  // namespace vellacorde
