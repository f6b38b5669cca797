// The model of brickOS's receiver on bytes made by hand: what sets a program's message, and how one damaged
// byte makes it swallow what follows until the line falls silent.

#include <gtest/gtest.h>

#include "core/packet.h"
#include "tests/robots/air_model.h"
#include "tests/robots/lnp_receiver.h"

namespace vellacorde::robots::lnp {
namespace {

// Bytes back to back from `start`, each completing kByteMs after the one before.
std::vector<LineByte> Line(double start, const std::vector<int>& values) {
  std::vector<LineByte> line;
  for (std::size_t i = 0; i < values.size(); ++i)
    line.push_back({start + static_cast<double>(i + 1) * kByteMs, values[i]});
  return line;
}

std::vector<int> Of(const std::vector<std::uint8_t>& bytes) {
  return std::vector<int>(bytes.begin(), bytes.end());
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(LnpReceiver, OnlyTheNineExactBytesSetAMessageAtTheLastOfThem) {
  const auto d = Receive(Line(0, Of(PacketBytes(46))));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].message, 46);
  EXPECT_DOUBLE_EQ(d[0].at, 9 * kByteMs);
  for (std::size_t wrong = 0; wrong < vellacorde::PacketSize; ++wrong) {
    auto bytes = Of(PacketBytes(46));
    bytes[wrong] ^= 0x01;
    EXPECT_TRUE(Receive(Line(0, bytes)).empty()) << "byte " << wrong;
  }
}

// Message buttons set the message (the third button sets 3); any other key goes to the remote handler.
TEST(LnpReceiver, TheRemotesMessageButtonsSetTheMessageItsOtherKeysGoToItsHandler) {
  for (const int button : {1, 2, 3}) {
    const auto d = Receive(Line(0, Of(RemoteBytes(MessageKey(static_cast<unsigned char>(button))))));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].message, button);
  }
  const auto stop = Receive(Line(0, Of(RemoteBytes(0x4000))));
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].message, 0);
  EXPECT_EQ(stop[0].remoteKeys, 0x4000);
}

// A damaged 55 lets the F7 opcode head an LNP frame; its 08 announces eight bytes, which run into the next
// packet: that one is lost too, the one after it heard.
TEST(LnpReceiver, ADamagedHeaderLosesItsPacketAndTheNext) {
  auto first = Of(PacketBytes(46));
  first[0] = 0x54;
  const auto d = Receive(Line(0, Join({first, Of(PacketBytes(47)), Of(PacketBytes(48))})));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].message, 48);
}

// A damaged 55 that reads as F0 makes FF the length: the frame runs on over the keep-alive bytes and the
// all-stops behind them, as long as bytes keep coming. Silence of the kernel's inter-byte timeout (12 to
// 14 ms) ends it, and what comes after the silence is heard.
TEST(LnpReceiver, AFrameThatADamagedByteStartedSwallowsKeepAliveBytesButNotSilence) {
  auto damaged = Of(PacketBytes(46));
  damaged[0] = 0xf0;
  const std::vector<int> spacer(9, 0xff);
  const auto stops = Join({Of(PacketBytes(VC_STOP_MESSAGE)), Of(PacketBytes(VC_STOP_MESSAGE))});
  EXPECT_TRUE(Receive(Line(0, Join({damaged, spacer, stops}))).empty());

  for (const double silence : {15.0, 50.0}) {
    auto line = Line(0, damaged);
    const auto after = Line(line.back().at + silence - kByteMs, stops);
    line.insert(line.end(), after.begin(), after.end());
    for (const double phase : {0.0, 1.0, 1.9}) {
      const auto d = Receive(line, phase);
      EXPECT_EQ(d.size(), 2u) << silence << " ms of silence, ticks at " << phase;
    }
  }
  // The timeout counts the kernel's ticks every 2 ms: 12 ms of silence may not be enough.
  auto line = Line(0, damaged);
  const auto after = Line(line.back().at + 11.0 - kByteMs, stops);
  line.insert(line.end(), after.begin(), after.end());
  EXPECT_TRUE(Receive(line, 0).empty());
}

// A byte the UART cannot read resets the receiver at once: the packet is lost, the next one heard.
TEST(LnpReceiver, AnUnreadableByteLosesOnlyItsPacket) {
  auto first = Of(PacketBytes(46));
  first[4] = LineByte::kError;
  const auto d = Receive(Line(0, Join({first, Of(PacketBytes(47))})));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].message, 47);
}

}  // namespace
}  // namespace vellacorde::robots::lnp
