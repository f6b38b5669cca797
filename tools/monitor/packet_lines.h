#pragma once

// The packet lines: what reaches a tower, one line per packet, as it arrives.

#include <cstdint>
#include <functional>
#include <span>

namespace vellacorde::monitor {

// Called with the bytes of each read before they are printed (the virtual tower echoes them).
using HeardBytes = std::function<void(int source, std::span<const std::uint8_t> bytes)>;

// Reads `source` until a stop signal on `signals` or its end, printing what it finds, with the robots' lines
// when `robots`.
void Monitor(int source, int signals, bool robots, const HeardBytes& heard = {});

}  // namespace vellacorde::monitor
