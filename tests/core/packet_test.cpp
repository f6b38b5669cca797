#include "core/packet.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace vellacorde {
namespace {

struct PacketCase {
  int command;
  MessagePacket bytes;
};

TEST(BuildPacket, WritesTheSetMessageLayout) {
  const PacketCase cases[] = {
      {0, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x01, 0xFE, 0xF8, 0x07}},
      {224, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0xE1, 0x1E, 0xD8, 0x27}},
      {254, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0xFF, 0x00, 0xF6, 0x09}},  // the checksum wraps
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildPacket(static_cast<CommandValue>(c.command)), c.bytes) << c.command;
  }
}

TEST(BuildPacket, Command255HasNoMessageByte) {
  EXPECT_THROW(MessageFor(255), RangeError);
  EXPECT_THROW(BuildPacket(255), RangeError);
  EXPECT_EQ(MessageFor(254), 255);
}

TEST(ParsePacket, ReadsBackEveryCommand) {
  for (int command = 0; command <= 254; ++command) {
    const MessagePacket bytes = BuildPacket(static_cast<CommandValue>(command));
    EXPECT_EQ(ParsePacket(bytes), command + 1);
  }
}

TEST(ParsePacket, RejectsAnySingleWrongByte) {
  for (int command : {0, 17, 224, 254}) {
    for (std::size_t i = 0; i < PacketSize; ++i) {
      for (int flip : {0x01, 0x80, 0xFF}) {
        MessagePacket bytes = BuildPacket(static_cast<CommandValue>(command));
        bytes[i] ^= static_cast<std::uint8_t>(flip);
        EXPECT_FALSE(ParsePacket(bytes)) << command << " byte " << i << " flip " << flip;
      }
    }
  }
}

TEST(ParsePacket, RejectsMessageByteZeroEvenWhenConsistent) {
  // 0 would be command -1; its complements and checksum are self-consistent, which must not be enough.
  const MessagePacket zero{0x55, 0xFF, 0x00, 0xF7, 0x08, 0x00, 0xFF, 0xF7, 0x08};
  EXPECT_FALSE(ParsePacket(zero));
  EXPECT_FALSE(CouldStartPacket(std::span<const std::uint8_t>(zero).first(6)));
}

TEST(CouldStartPacket, AcceptsEveryBeginningOfAPacketAndNothingLonger) {
  const MessagePacket bytes = BuildPacket(99);
  const std::span<const std::uint8_t> all(bytes);
  for (std::size_t n = 0; n <= PacketSize; ++n) EXPECT_TRUE(CouldStartPacket(all.first(n))) << n;
  const std::array<std::uint8_t, 10> longer{0x55, 0xFF, 0x00, 0xF7, 0x08, 0x01, 0xFE, 0xF8, 0x07, 0x55};
  EXPECT_FALSE(CouldStartPacket(longer));
  const std::array<std::uint8_t, 2> wrongHeader{0x55, 0xFE};
  EXPECT_FALSE(CouldStartPacket(wrongHeader));
  const std::array<std::uint8_t, 7> wrongComplement{0x55, 0xFF, 0x00, 0xF7, 0x08, 0x01, 0xFF};
  EXPECT_FALSE(CouldStartPacket(wrongComplement));
}

}  // namespace
}  // namespace vellacorde
