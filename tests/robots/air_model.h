// A 2400 baud 8O1 line and the robots that listen to it: what the console and a LEGO remote put on the air,
// turned into the times at which each robot's firmware sees each message.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/tower_writer.h"

extern "C" {
#include "framing.h"
#include "robot.h"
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

// Who a packet on the air is meant for.
enum class For { One, Two, Everyone, Nobody };

struct Transmission {
  double begin = 0;
  double end = 0;
  unsigned char message = 0;  // 0: carries no message (a keep-alive byte, a remote's release)
  For meant = For::Nobody;
  bool console = true;
};

// One write of the console: packets back to back from `start`, or later if the tower is still busy.
struct Packet {
  unsigned char message;
  For meant;
};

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
  // Packets as they were put on the wire, nothing added: for bytes read off a real console's tower.
  Air& Wire(double start, std::vector<Packet> packets) {
    double at = std::max(start, towerFree_);
    for (const Packet& p : packets) {
      air_.push_back({at, at + kPacketMs, p.message, p.meant, true});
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
  Air& Stops(double start, int count) {
    return Write(start,
                 std::vector<Packet>(static_cast<std::size_t>(count), {VC_STOP_MESSAGE, For::Everyone}));
  }
  Air& KeepAlive(double start) {
    const double at = std::max(start, towerFree_);
    air_.push_back({at, at + kByteMs, 0, For::Nobody, true});
    towerFree_ = at + kByteMs;
    return *this;
  }
  // A LEGO remote's message button: `repeats` packets of 11 bytes every `period` ms, then its release packet.
  Air& Remote(double start, unsigned char message, int repeats, double period) {
    for (int i = 0; i <= repeats; ++i) {
      const double at = start + i * period;
      air_.push_back({at, at + 11 * kByteMs, i < repeats ? message : static_cast<unsigned char>(0),
                      message == VC_STOP_MESSAGE ? For::Everyone : For::Nobody, false});
    }
    return *this;
  }

  static unsigned char Message(int command) { return static_cast<unsigned char>(command + 1); }

  // The console's packets that carry a message, in order: the ones a test may lose.
  std::size_t Packets() const { return Heard({}).size(); }

  // What reaches a robot, by completion time, with the console's message-bearing packets of the given
  // indexes lost. Packets of different transmitters that overlap destroy each other.
  std::vector<Transmission> Heard(const std::set<std::size_t>& lost) const {
    std::vector<Transmission> all = air_;
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.end < b.end; });
    std::vector<Transmission> out;
    std::size_t index = 0;
    for (const Transmission& t : all) {
      const bool collided = std::any_of(all.begin(), all.end(), [&](const Transmission& o) {
        return o.console != t.console && o.begin < t.end && t.begin < o.end;
      });
      if (t.message == 0) continue;
      if (t.console && lost.contains(index++)) continue;
      if (!collided) out.push_back(t);
    }
    return out;
  }

 private:
  std::vector<Transmission> air_;
  double towerFree_ = -1e9;
};

// What one robot did: the states it took on, and whether it ever took a message meant for someone else.
struct Outcome {
  vc_state state{};
  std::vector<int> taken;  // commands taken, in order (-1 for a stop)
  bool wrongAlliance = false;
};

inline bool Mine(For meant, vc_alliance alliance) {
  return meant == For::Everyone || (meant == For::One && alliance == VC_ALLIANCE_ONE) ||
         (meant == For::Two && alliance == VC_ALLIANCE_TWO);
}

// A brick listening: `Firmware` turns the completion times into the times at which the program takes each
// message, and calls the shared framing with them.
class Listener {
 public:
  Listener(vc_alliance alliance, vc_role role, vc_clock clock, vc_time deadman) {
    vc_framing_init(&framing_, clock);
    vc_robot_init(&robot_, alliance, role, deadman);
  }

  void Hear(vc_time now, const Transmission& t) {
    // What the framing returns was decided before this message: a run it closed, or a pair taken at once.
    Take(vc_framing_hear(&framing_, now, t.message));
    meant_.push_back(t.meant);
    if (meant_.size() > 2) meant_.erase(meant_.begin());
  }
  // Returns whether a run ended (the program then decodes).
  bool Quiet(vc_time now) {
    const vc_run run = vc_framing_quiet(&framing_, now);
    Take(run);
    if (vc_robot_watch(&robot_, now)) outcome_.taken.push_back(-1);
    outcome_.state = robot_.state;
    return run.verdict == VC_RUN_PAIR;
  }
  const Outcome& outcome() const { return outcome_; }

 private:
  void Take(vc_run run) {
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
    outcome_.state = robot_.state;
  }

  vc_framing framing_;
  vc_robot robot_;
  std::vector<For> meant_;
  Outcome outcome_;
};

// brickOS: the kernel sets the message as the last byte arrives, and the program polls without a pause;
// its clock has 1 ms steps.
inline Outcome RunBrickOs(const std::vector<Transmission>& heard, vc_alliance alliance, vc_role role,
                          double until) {
  Listener brick(alliance, role, {VC_BRICKOS_GAP_MS, VC_BRICKOS_ADJACENT_MS, 1}, VC_DEADMAN_MS);
  std::size_t next = 0;
  for (vc_time now = 0; now <= static_cast<vc_time>(until); ++now) {
    while (next < heard.size() && heard[next].end <= static_cast<double>(now)) brick.Hear(now, heard[next++]);
    brick.Quiet(now);
  }
  return brick.outcome();
}

// The standard firmware: one message register that a newer message overwrites; an idle pass of the loop
// takes `poll` ms, taking a message 26 ms, decoding a run `decode` ms; FastTimer counts 10 ms ticks from
// `phase`.
struct NqcTiming {
  double poll = 12;
  double take = 26;
  double decode = 100;
  double phase = 0;
};

inline Outcome RunNqc(const std::vector<Transmission>& heard, vc_alliance alliance, vc_role role,
                      double until, NqcTiming timing) {
  Listener brick(alliance, role, {VC_NQC_GAP_TICKS, VC_NQC_ADJACENT_TICKS, 0}, VC_NQC_DEADMAN_TICKS);
  const auto ticks = [&](double t) { return static_cast<vc_time>((t + timing.phase) / 10); };
  std::size_t next = 0;
  std::optional<Transmission> reg;
  for (double t = 0; t <= until;) {
    while (next < heard.size() && heard[next].end <= t) reg = heard[next++];
    if (reg) {
      brick.Hear(ticks(t), *reg);
      reg.reset();
      t += timing.take;
      continue;
    }
    t += brick.Quiet(ticks(t)) ? timing.decode : timing.poll;
  }
  return brick.outcome();
}

}  // namespace vellacorde::robots
