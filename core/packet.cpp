#include "core/packet.h"

#include <algorithm>
#include <string>

#include "core/errors.h"

namespace vellacorde {

MessageValue MessageFor(CommandValue command) {
  if (command == 255) throw RangeError("command 255 has no message byte; 254 is the largest command");
  return static_cast<MessageValue>(command + 1);
}

MessagePacket BuildPacket(CommandValue command) {
  const std::uint8_t m = MessageFor(command);
  const auto checksum = static_cast<std::uint8_t>((packet::SetMessage + m) % 256);
  return {
      packet::Header0,
      packet::Header1,
      packet::Header2,
      packet::SetMessage,
      static_cast<std::uint8_t>(0xFF - packet::SetMessage),
      m,
      static_cast<std::uint8_t>(0xFF - m),
      checksum,
      static_cast<std::uint8_t>(0xFF - checksum),
  };
}

bool CouldStartPacket(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > PacketSize) return false;
  // The message byte decides the rest; before it has arrived, the fixed opening of any packet will do.
  const std::uint8_t m = bytes.size() > packet::DataOffset ? bytes[packet::DataOffset] : 1;
  // Message byte 0 would stand for command -1: no console sends it.
  if (m == 0) return false;
  const MessagePacket expected = BuildPacket(static_cast<CommandValue>(m - 1));
  return std::equal(bytes.begin(), bytes.end(), expected.begin());
}

std::optional<MessageValue> ParsePacket(std::span<const std::uint8_t, PacketSize> bytes) {
  if (!CouldStartPacket(bytes)) return std::nullopt;
  return bytes[packet::DataOffset];
}

}  // namespace vellacorde
