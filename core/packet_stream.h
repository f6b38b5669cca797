#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/command.h"

namespace vellacorde {

// One thing found in a byte stream read back from a tower: a well-formed packet, or a run of bytes that
// belong to none and were skipped.
struct StreamEvent {
  enum class Kind : std::uint8_t { Packet, BadBytes };
  Kind kind = Kind::BadBytes;
  // The data byte of a packet; 0 for bad bytes.
  MessageValue message = 0;
  // As received: the nine bytes of a packet, or the skipped run.
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

// Splits an arbitrary byte stream into packets, in any pieces it arrives in. A byte that cannot begin a
// packet is skipped, and reading picks up again at the next 55 FF 00 header. No input can make it fail; every
// byte fed comes back in exactly one event, in order, except the few held back while a packet may still be
// arriving.
class PacketStream {
 public:
  std::vector<StreamEvent> Feed(std::span<const std::uint8_t> bytes);
  // The stream has ended: what was held back will never complete a packet and comes back as bad bytes.
  std::vector<StreamEvent> Finish();
  // Bytes held back because they may still become a packet (never more than a packet's worth).
  std::size_t pending() const { return held_.size(); }

 private:
  std::vector<std::uint8_t> held_;
};

}  // namespace vellacorde
