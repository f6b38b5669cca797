#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/command.h"

namespace vellacorde {

// An RCX set-message packet. The tower sends it as it stands; the robots read the data byte.
inline constexpr std::size_t PacketSize = 9;
using MessagePacket = std::array<std::uint8_t, PacketSize>;

namespace packet {
inline constexpr std::uint8_t Header0 = 0x55;
inline constexpr std::uint8_t Header1 = 0xFF;
inline constexpr std::uint8_t Header2 = 0x00;
// The RCX toggles repeated opcodes except this one, so every packet can carry the same opcode.
inline constexpr std::uint8_t SetMessage = 0xF7;
inline constexpr std::size_t DataOffset = 5;
}  // namespace packet

// One more than the command; command 255 has no message byte and is a RangeError.
MessageValue MessageFor(CommandValue command);

// The nine bytes for one command. RangeError for command 255.
MessagePacket BuildPacket(CommandValue command);

// The message byte of a well-formed packet: headers, opcode, both complements and the checksum all right.
std::optional<MessageValue> ParsePacket(std::span<const std::uint8_t, PacketSize> bytes);

// True when `bytes` (at most a packet's worth) can still grow into a well-formed packet, so that a reader of
// a stream can tell a packet that has not fully arrived from bytes that will never make one.
bool CouldStartPacket(std::span<const std::uint8_t> bytes);

}  // namespace vellacorde
