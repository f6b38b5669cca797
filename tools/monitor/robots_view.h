#pragma once

#include <chrono>
#include <cstdint>
#include <string>

extern "C" {
#include "framing.h"
#include "robot.h"
}

namespace vellacorde::monitor {

// What the four reference robots make of the air, with their own framing code and brickOS's clock: the
// read time of the bytes that complete a packet stands for the time the packet completed.
class RobotsView {
 public:
  explicit RobotsView(std::chrono::steady_clock::time_point start) : start_(start) {
    vc_framing_init(&framing_, {VC_BRICKOS_GAP_MS, VC_BRICKOS_ADJACENT_MS, 1});
  }

  // Lines for a run that the quiet up to `now` has ended, or that `message` heard at `now` ends.
  std::string Quiet(std::chrono::steady_clock::time_point now) {
    return Line(vc_framing_quiet(&framing_, Ms(now)), now);
  }
  std::string Hear(std::chrono::steady_clock::time_point now, std::uint8_t message) {
    return Line(vc_framing_hear(&framing_, Ms(now), message), now);
  }

 private:
  vc_time Ms(std::chrono::steady_clock::time_point t) const {
    return static_cast<vc_time>(std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count());
  }
  static std::string Half(vc_role role, std::uint8_t message) {
    static const char* const drives[] = {"stop", "forward", "reverse", "left", "right"};
    static const char* const effectors[] = {"effector off", "effector forward", "effector reverse"};
    const vc_state state = vc_decode(role, static_cast<unsigned char>(message - 1));
    return std::string(drives[state.drive]) + ", " + effectors[state.effector];
  }
  std::string Line(vc_run run, std::chrono::steady_clock::time_point now) const {
    if (run.verdict == VC_RUN_NONE) return {};
    char head[32];
    std::snprintf(head, sizeof head, "%8.3f  ", std::chrono::duration<double>(now - start_).count());
    std::string line = head + std::string("robots  run of ") + std::to_string(run.length) + "  ";
    if (run.verdict == VC_RUN_PAIR) {
      line += "One takes message " + std::to_string(run.one) + " (LowBot " + Half(VC_LOW_BOT, run.one) +
              "; HighBot " + Half(VC_HIGH_BOT, run.one) + ")  Two takes message " + std::to_string(run.two) +
              " (LowBot " + Half(VC_LOW_BOT, run.two) + "; HighBot " + Half(VC_HIGH_BOT, run.two) + ")";
    } else if (run.verdict == VC_RUN_STOP) {
      line += "all stop";
    } else {
      line += "ignored";
    }
    return line + "\n";
  }

  std::chrono::steady_clock::time_point start_;
  vc_framing framing_{};
};

}  // namespace vellacorde::monitor
