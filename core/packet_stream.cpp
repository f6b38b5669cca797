#include "core/packet_stream.h"

#include <algorithm>

#include "core/packet.h"

namespace vellacorde {

namespace {

void AddBad(std::vector<StreamEvent>& events, std::uint8_t byte) {
  if (events.empty() || events.back().kind != StreamEvent::Kind::BadBytes) {
    events.push_back({StreamEvent::Kind::BadBytes, 0, {}});
  }
  events.back().bytes.push_back(byte);
}

}  // namespace

std::vector<StreamEvent> PacketStream::Feed(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> data;
  data.reserve(held_.size() + bytes.size());
  data.insert(data.end(), held_.begin(), held_.end());
  data.insert(data.end(), bytes.begin(), bytes.end());

  std::vector<StreamEvent> events;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t available = std::min(PacketSize, data.size() - at);
    const std::span<const std::uint8_t> candidate(data.data() + at, available);
    if (!CouldStartPacket(candidate)) {
      // Only this one byte is given up: the next header may start inside the bytes just looked at.
      AddBad(events, data[at]);
      ++at;
      continue;
    }
    if (available < PacketSize) break;
    const auto message = ParsePacket(std::span<const std::uint8_t, PacketSize>(data.data() + at, PacketSize));
    if (!message) {  // Cannot happen while both agree on the layout; skip the byte rather than loop.
      AddBad(events, data[at]);
      ++at;
      continue;
    }
    events.push_back({StreamEvent::Kind::Packet, *message, {candidate.begin(), candidate.end()}});
    at += PacketSize;
  }
  held_.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return events;
}

std::vector<StreamEvent> PacketStream::Finish() {
  std::vector<StreamEvent> events;
  if (!held_.empty()) events.push_back({StreamEvent::Kind::BadBytes, 0, std::move(held_)});
  held_.clear();
  return events;
}

}  // namespace vellacorde
