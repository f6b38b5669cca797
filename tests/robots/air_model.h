// A 2400 baud 8O1 line and the robots that listen to it: what the console and a LEGO remote put on the air,
// byte by byte, turned into the times at which each robot's firmware sees each message.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/tower_writer.h"
#include "tests/robots/lnp_receiver.h"
#include "tests/robots/rcx_brick.h"

extern "C" {
#include "framing.h"
#include "robot.h"
#include "sender.h"
}

namespace vellacorde::robots {

// The four reference robots, in the order the console assigns them.
struct ReferenceRobot {
  vc_alliance alliance;
  vc_role role;
  const char* name;
};
inline constexpr ReferenceRobot kRobots[] = {{VC_ALLIANCE_ONE, VC_LOW_BOT, "one-low"},
                                             {VC_ALLIANCE_ONE, VC_HIGH_BOT, "one-high"},
                                             {VC_ALLIANCE_TWO, VC_LOW_BOT, "two-low"},
                                             {VC_ALLIANCE_TWO, VC_HIGH_BOT, "two-high"}};

// 11 bits a byte at 2400 baud.
constexpr double kByteMs = 11.0 / 2.4;
constexpr double kPacketMs = 9 * kByteMs;
// The console's spacer: keep-alive bytes before a run written less than RunQuiet after the line fell quiet.
constexpr double kRunQuietMs = std::chrono::duration<double, std::milli>(TowerWriter::RunQuiet).count();
constexpr auto kSpacerBytes = TowerWriter::SpacerBytes;
// The console's silence before every stop meant for everyone.
constexpr double kStopQuietMs = std::chrono::duration<double, std::milli>(TowerWriter::StopQuiet).count();

// Who a packet on the air is meant for.
enum class For { One, Two, Everyone, Nobody };

struct Transmission {
  double written = 0;  // when the console wrote it; it goes on the air as soon as the line is free
  double begin = 0;
  double end = 0;
  unsigned char message = 0;  // 0: carries no message (a keep-alive byte, a remote's other keys)
  For meant = For::Nobody;
  bool console = true;
  std::vector<std::uint8_t> bytes;  // on the line in this order, kByteMs each from `begin`
  // What a brickOS program can tell of a message from the receiver's states: that a remote's packet set
  // it; and a remote's keys other than its message buttons, as the kernel hands them to its handler.
  bool fromRemote = false;
  std::uint16_t keys = 0;
};

// One write of the console: packets back to back from `start`, or later if the tower is still busy.
struct Packet {
  unsigned char message;
  For meant;
};

// One byte of one of the console's message-bearing packets damaged on the air: read as another value, as a
// byte the UART could not read (framing or parity), or not at all.
struct Damage {
  enum class Kind { Value, Error, Missing };
  std::size_t packet = 0;
  std::size_t offset = 0;
  Kind kind = Kind::Value;
  std::uint8_t value = 0;
};

// What the air does to the console's message-bearing packets, counted in order from 0.
struct Faults {
  std::set<std::size_t> lost;
  std::optional<Damage> damage;
};

// The bytes of one set-message packet, as the console's link writes them.
inline std::vector<std::uint8_t> PacketBytes(unsigned char message) {
  const auto sum = static_cast<std::uint8_t>(0xf7 + message);
  return {0x55,
          0xff,
          0x00,
          0xf7,
          0x08,
          message,
          static_cast<std::uint8_t>(0xff - message),
          sum,
          static_cast<std::uint8_t>(0xff - sum)};
}

// A LEGO remote's packet for a key mask: the message buttons are bits 0..2 of the low byte.
inline std::vector<std::uint8_t> RemoteBytes(std::uint16_t keys) {
  const auto high = static_cast<std::uint8_t>(keys >> 8);
  const auto low = static_cast<std::uint8_t>(keys & 0xff);
  const auto sum = static_cast<std::uint8_t>(0xd2 + high + low);
  return {0x55,
          0xff,
          0x00,
          0xd2,
          0x2d,
          high,
          static_cast<std::uint8_t>(~high),
          low,
          static_cast<std::uint8_t>(~low),
          sum,
          static_cast<std::uint8_t>(~sum)};
}

// The remote's key mask for message button 1, 2 or 3.
inline std::uint16_t MessageKey(unsigned char message) {
  return message == 3 ? 0x04 : message;
}

class Air {
 public:
  // What the console writes in one go: whole packets, back to back. Like the console, it first puts
  // keep-alive bytes on the line when that is still busy or fell quiet only just now, so that robots see a
  // quiet spell between this and what went before.
  Air& Write(double start, std::vector<Packet> packets) {
    if (start < towerFree_ + kRunQuietMs) {
      for (std::size_t i = 0; i < kSpacerBytes; ++i) KeepAlive(start);
    }
    return Wire(start, std::move(packets));
  }
  // A stop meant for everyone, as the console writes it: `count` all-stops back to back, after real silence.
  Air& StopUnit(double start, int count) {
    return Wire(std::max(start, towerFree_ + kStopQuietMs),
                std::vector<Packet>(static_cast<std::size_t>(count), {VC_STOP_MESSAGE, For::Everyone}));
  }
  // The stop at the end of a match: two units of two.
  Air& StopBurst(double start) { return StopUnit(start, 2).StopUnit(start, 2); }
  // Packets as they were put on the wire, nothing added: for bytes read off a real console's tower.
  Air& Wire(double start, std::vector<Packet> packets) {
    double at = std::max(start, towerFree_);
    for (const Packet& p : packets) {
      air_.push_back({start, at, at + kPacketMs, p.message, p.meant, true, PacketBytes(p.message)});
      at += kPacketMs;
    }
    towerFree_ = at;
    return *this;
  }
  // A pair of the console's commands (0..254).
  Air& Pair(double start, int one, int two) {
    return Write(start, {{Message(one), For::One}, {Message(two), For::Two}});
  }
  // The first half of a pair whose second write failed.
  Air& Half(double start, int one) { return Write(start, {{Message(one), For::One}}); }
  Air& KeepAlive(double start) {
    const double at = std::max(start, towerFree_);
    air_.push_back({start, at, at + kByteMs, 0, For::Nobody, true, {0xff}});
    towerFree_ = at + kByteMs;
    return *this;
  }
  // A LEGO remote's message button: `repeats` packets of 11 bytes every `period` ms, then its release packet.
  Air& Remote(double start, unsigned char message, int repeats, double period) {
    for (int i = 0; i <= repeats; ++i) {
      const double at = start + i * period;
      const bool held = i < repeats;
      air_.push_back({at, at, at + 11 * kByteMs, held ? message : static_cast<unsigned char>(0),
                      message == VC_STOP_MESSAGE ? For::Everyone : For::Nobody, false,
                      RemoteBytes(held ? MessageKey(message) : 0)});
    }
    return *this;
  }

  // A LEGO remote's other keys (`keys` a mask, as LRKEY_STOP 0x4000): `repeats` packets, then the release.
  Air& RemoteKeys(double start, std::uint16_t keys, int repeats, double period) {
    for (int i = 0; i <= repeats; ++i) {
      const double at = start + i * period;
      air_.push_back({at, at, at + 11 * kByteMs, 0, For::Nobody, false, RemoteBytes(i < repeats ? keys : 0)});
    }
    return *this;
  }

  static unsigned char Message(int command) { return static_cast<unsigned char>(command + 1); }

  // The console's packets that carry a message, in order: the ones a test may lose or damage.
  std::size_t Packets() const {
    return static_cast<std::size_t>(std::count_if(
        air_.begin(), air_.end(), [](const Transmission& t) { return t.console && t.message != 0; }));
  }
  const std::vector<Transmission>& All() const { return air_; }
  // The air of a console killed at `at`: what it wrote by then, all of it on the air, the bytes still
  // queued at the tower included.
  Air WrittenBy(double at) const {
    Air cut;
    for (const Transmission& t : air_) {
      if (!t.console || t.written <= at) cut.air_.push_back(t);
    }
    return cut;
  }

  // What reaches a standard-firmware robot, by completion time: the console's packets lost or damaged are
  // gone (the firmware checks every byte of a packet), and packets of different transmitters that overlap
  // destroy each other.
  std::vector<Transmission> Heard(const Faults& faults = {}) const {
    std::vector<Transmission> out;
    for (const std::size_t i : ByEnd()) {
      const Transmission& t = air_[i];
      if (t.message == 0 || Gone(i, faults)) continue;
      const bool collided = std::any_of(air_.begin(), air_.end(), [&](const Transmission& o) {
        return o.console != t.console && Overlap(o.begin, o.end, t.begin, t.end);
      });
      if (!collided) out.push_back(t);
    }
    return out;
  }

  // Every byte on the line as the UART hands it over, with the transmission it belongs to: bytes of
  // different transmitters that overlap come out as errors.
  std::vector<std::pair<lnp::LineByte, std::size_t>> Line(const Faults& faults = {}) const {
    std::vector<std::pair<lnp::LineByte, std::size_t>> bytes;
    for (std::size_t i = 0; i < air_.size(); ++i) {
      const Transmission& t = air_[i];
      if (Lost(i, faults)) continue;
      for (std::size_t b = 0; b < t.bytes.size(); ++b) {
        const double begin = t.begin + static_cast<double>(b) * kByteMs;
        const double end = begin + kByteMs;
        int value = t.bytes[b];
        if (const auto d = DamageOf(i, faults); d && d->offset == b) {
          if (d->kind == Damage::Kind::Missing) continue;
          value = d->kind == Damage::Kind::Error ? lnp::LineByte::kError : d->value;
        }
        const bool collided = std::any_of(air_.begin(), air_.end(), [&](const Transmission& o) {
          return o.console != t.console && Overlap(o.begin, o.end, begin, end);
        });
        if (collided) value = lnp::LineByte::kError;
        bytes.push_back({{end, value}, i});
      }
    }
    std::stable_sort(bytes.begin(), bytes.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    return bytes;
  }

  // What reaches a brickOS robot: the messages its kernel's receiver sets, with the time it sets each and
  // the transmission whose last byte completed it, and whether the program, watching the receiver's state
  // as it polls, takes it for a remote's; and the remote's other keys. `phase` places the kernel's 2 ms
  // subsystem ticks.
  std::vector<Transmission> KernelHeard(const Faults& faults = {}, double phase = 0) const {
    const auto line = Line(faults);
    lnp::Receiver receiver(phase);
    vc_sender sender;
    vc_sender_init(&sender);
    std::vector<Transmission> out;
    for (const auto& [byte, owner] : line) {
      const auto delivered = receiver.Take(byte);
      if (delivered) {
        Transmission t = air_[owner];
        t.end = delivered->at;
        t.message = delivered->message;
        t.fromRemote = delivered->message == 0 || vc_sender_remote(&sender);
        t.keys = delivered->remoteKeys.value_or(0);
        out.push_back(t);
      }
      // Every state lasts a byte's time at least: the program, polling without a pause, sees each.
      const lnp::State state = receiver.state();
      vc_sender_watch(&sender, lnp::RemoteState(state)    ? VC_RECEIVING_REMOTE
                               : lnp::MessageState(state) ? VC_RECEIVING_MESSAGE
                                                          : VC_RECEIVING_OTHER);
    }
    return out;
  }

 private:
  // Whether two spells on the air overlap; one that starts as the other ends, to a rounding, does not.
  static bool Overlap(double aBegin, double aEnd, double bBegin, double bEnd) {
    constexpr double kSlack = 1e-6;
    return aBegin < bEnd - kSlack && bBegin < aEnd - kSlack;
  }
  std::vector<std::size_t> ByEnd() const {
    std::vector<std::size_t> order(air_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return air_[a].end < air_[b].end; });
    return order;
  }
  // The index of a transmission among the console's message-bearing packets, if it is one.
  std::optional<std::size_t> PacketIndex(std::size_t i) const {
    if (!air_[i].console || air_[i].message == 0) return std::nullopt;
    return static_cast<std::size_t>(
        std::count_if(air_.begin(), air_.begin() + static_cast<std::ptrdiff_t>(i),
                      [](const Transmission& t) { return t.console && t.message != 0; }));
  }
  bool Lost(std::size_t i, const Faults& faults) const {
    const auto p = PacketIndex(i);
    return p && faults.lost.contains(*p);
  }
  std::optional<Damage> DamageOf(std::size_t i, const Faults& faults) const {
    const auto p = PacketIndex(i);
    if (!p || !faults.damage || faults.damage->packet != *p) return std::nullopt;
    return faults.damage;
  }
  bool Gone(std::size_t i, const Faults& faults) const {
    return Lost(i, faults) || DamageOf(i, faults).has_value();
  }

  std::vector<Transmission> air_;
  double towerFree_ = -1e9;
};

// What one robot did: the states it took on with their times, what it ended on, and whether it ever took a
// message meant for someone else.
struct Outcome {
  vc_state state{};
  std::vector<std::pair<double, vc_state>> states;
  std::vector<int> taken;  // the C robot's runs taken, in order (-1 for a stop)
  bool wrongAlliance = false;
  // Messages the standard firmware's program never read: overwritten by a newer one, or erased by its own
  // ClearMessage.
  int missed = 0;
};

// What the robot was doing at `at`: the last state it took on by then.
inline vc_state StateAt(const Outcome& out, double at) {
  vc_state state{VC_DRIVE_STOP, VC_EFFECTOR_OFF};
  for (const auto& [t, s] : out.states) {
    if (t > at) break;
    state = s;
  }
  return state;
}

inline bool Mine(For meant, vc_alliance alliance) {
  return meant == For::Everyone || (meant == For::One && alliance == VC_ALLIANCE_ONE) ||
         (meant == For::Two && alliance == VC_ALLIANCE_TWO);
}

inline bool Same(const vc_state& a, const vc_state& b) {
  return a.drive == b.drive && a.effector == b.effector;
}
inline bool Stopped(const vc_state& s) {
  return s.drive == VC_DRIVE_STOP && s.effector == VC_EFFECTOR_OFF;
}

// Whether a robot ever did something that only a command meant for someone else gives it: its drive and its
// effector, each on its own, must each come from a message on the air meant for its alliance or for everyone,
// or be at rest. The program sets its outputs one after the other, a byte code each, so what lies between two
// states for a few byte codes is no state of its own.
inline bool TookAnothersCommand(const Outcome& out, const std::vector<Transmission>& air,
                                vc_alliance alliance, vc_role role) {
  constexpr double kTransientMs = 30;
  const auto own = [&](auto part) {
    return std::any_of(air.begin(), air.end(), [&](const Transmission& t) {
      return t.message != 0 && Mine(t.meant, alliance) &&
             part(vc_decode(role, static_cast<unsigned char>(t.message - 1)));
    });
  };
  for (std::size_t i = 0; i < out.states.size(); ++i) {
    if (i + 1 < out.states.size() && out.states[i + 1].first - out.states[i].first < kTransientMs) continue;
    const vc_state s = out.states[i].second;
    if (s.drive != VC_DRIVE_STOP && !own([&](const vc_state& c) { return c.drive == s.drive; })) return true;
    if (s.effector != VC_EFFECTOR_OFF && !own([&](const vc_state& c) { return c.effector == s.effector; })) {
      return true;
    }
  }
  return false;
}

// A brick listening with the shared C framing: `Run...` turns the completion times into the times at
// which the program takes each message, and calls the framing with them.
class Listener {
 public:
  Listener(vc_alliance alliance, vc_role role, vc_clock clock, vc_time deadman) {
    vc_framing_init(&framing_, clock);
    vc_robot_init(&robot_, alliance, role, deadman);
  }

  void Hear(vc_time now, const Transmission& t) {
    if (t.fromRemote) {
      // Not heard at all; the remote's Stop key stops the robot, as its program's remote handler says.
      const bool stop = (t.keys & kRemoteStopKey) && !(remoteKeys_ & kRemoteStopKey);
      if (t.message == 0) remoteKeys_ = t.keys;
      if (stop) {
        vc_run run{};
        run.verdict = VC_RUN_STOP;
        Take(run, now);
      }
      return;
    }
    // What the framing returns was decided before this message: a run it closed, or a pair taken at once.
    Take(vc_framing_hear(&framing_, now, t.message), now);
    meant_.push_back(t.meant);
    if (meant_.size() > 2) meant_.erase(meant_.begin());
  }
  // Returns whether a run ended as a pair.
  bool Quiet(vc_time now) {
    const vc_run run = vc_framing_quiet(&framing_, now);
    Take(run, now);
    if (vc_robot_watch(&robot_, now)) outcome_.taken.push_back(-1);
    Record(now);
    return run.verdict == VC_RUN_PAIR;
  }
  const Outcome& outcome() const { return outcome_; }

 private:
  void Take(vc_run run, vc_time now) {
    if (run.verdict == VC_RUN_PAIR) {
      const bool one = robot_.alliance == VC_ALLIANCE_ONE;
      const For meant = meant_.size() == 2 ? meant_[one ? 0 : 1] : For::Nobody;
      const unsigned char message = one ? run.one : run.two;
      // Whose it was matters only for a message that makes a robot move.
      if (!Mine(meant, robot_.alliance) && message != VC_STOP_MESSAGE) outcome_.wrongAlliance = true;
      outcome_.taken.push_back(message - 1);
    } else if (run.verdict == VC_RUN_STOP) {
      outcome_.taken.push_back(-1);
    }
    vc_robot_take(&robot_, run);
    Record(now);
  }
  void Record(vc_time now) {
    if (outcome_.states.empty() || !Same(outcome_.states.back().second, robot_.state)) {
      outcome_.states.emplace_back(static_cast<double>(now), robot_.state);
    }
    outcome_.state = robot_.state;
  }

  static constexpr std::uint16_t kRemoteStopKey = 0x4000;

  vc_framing framing_;
  vc_robot robot_;
  std::vector<For> meant_;
  std::uint16_t remoteKeys_ = 0;
  Outcome outcome_;
};

// brickOS: the kernel sets the message as the last byte arrives (see Air::KernelHeard), and the program
// polls without a pause; its clock has 1 ms steps.
inline Outcome RunBrickOs(const std::vector<Transmission>& heard, vc_alliance alliance, vc_role role,
                          double until) {
  Listener brick(alliance, role, {VC_BRICKOS_GAP_MS, VC_BRICKOS_ADJACENT_MS, 1}, VC_DEADMAN_MS);
  std::size_t next = 0;
  // Nothing happens to a brick before its first message: the loop starts just before it.
  const auto first = heard.empty() ? static_cast<vc_time>(until) : static_cast<vc_time>(heard.front().end);
  for (vc_time now = first > 0 ? first - 1 : 0; now <= static_cast<vc_time>(until); ++now) {
    while (next < heard.size() && heard[next].end <= static_cast<double>(now)) brick.Hear(now, heard[next++]);
    brick.Quiet(now);
  }
  return brick.outcome();
}

// The standard firmware: the compiled NQC program itself, in the byte-code interpreter. Its RUN was
// pressed two seconds before the air's time 0, so that it has long set itself up.
inline Outcome RunRcx(const std::vector<Transmission>& heard, vc_alliance alliance, vc_role role,
                      double until, rcx::Settings settings) {
  constexpr double kRun = 2000;
  rcx::Brick brick(rcx::Program(alliance, role), settings);
  brick.RunUntil(kRun);
  Outcome out;
  out.states.emplace_back(0.0, brick.State());
  brick.OnOutputs([&](double at, const rcx::Outputs& outputs) {
    const vc_state s = rcx::StateOf(outputs);
    if (!Same(out.states.back().second, s)) out.states.emplace_back(at - kRun, s);
  });
  for (const Transmission& t : heard) brick.Receive(t.end + kRun, t.message);
  brick.RunUntil(until + kRun);
  out.state = brick.State();
  out.wrongAlliance = TookAnothersCommand(out, heard, alliance, role);
  out.missed = brick.Overwritten() + brick.Erased();
  return out;
}

// The byte-code costs the standard firmware is run at: about 2 ms measured on a scope, "typically 3.2 ms",
// and either side of those.
inline constexpr double kByteCodeCosts[] = {1.0, 2.0, 3.2, 4.0};

}  // namespace vellacorde::robots
