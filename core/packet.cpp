#include "core/packet.h"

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

std::optional<MessageValue> ParsePacket(std::span<const std::uint8_t, PacketSize> bytes) {
  const std::uint8_t m = bytes[packet::DataOffset];
  // Message byte 0 would stand for command -1: no console sends it.
  if (m == 0) return std::nullopt;
  const MessagePacket expected = BuildPacket(static_cast<CommandValue>(m - 1));
  for (std::size_t i = 0; i < PacketSize; ++i) {
    if (bytes[i] != expected[i]) return std::nullopt;
  }
  return m;
}

}  // namespace vellacorde
