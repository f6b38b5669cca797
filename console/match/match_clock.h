#pragma once

#include <chrono>

namespace vellacorde {

// The match clock's time source. Steady, so that midnight or a change of the system time cannot shorten or
// stretch a match; tests put a clock of their own in its place.
class MatchClock {
 public:
  virtual ~MatchClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const { return std::chrono::steady_clock::now(); }
};

}  // namespace vellacorde
