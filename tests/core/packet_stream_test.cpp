#include "core/packet_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "core/packet.h"

namespace vellacorde {

void PrintTo(const StreamEvent& e, std::ostream* os) {
  *os << (e.kind == StreamEvent::Kind::Packet ? "packet " + std::to_string(e.message) : std::string("bad"))
      << " [";
  for (auto b : e.bytes) *os << ' ' << std::hex << int(b) << std::dec;
  *os << " ]";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes PacketBytes(CommandValue command) {
  const MessagePacket p = BuildPacket(command);
  return {p.begin(), p.end()};
}

StreamEvent Good(CommandValue command) {
  return {StreamEvent::Kind::Packet, static_cast<MessageValue>(command + 1), PacketBytes(command)};
}

StreamEvent Bad(Bytes bytes) {
  return {StreamEvent::Kind::BadBytes, 0, std::move(bytes)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Feeds `input` in pieces of `piece` bytes and gathers what comes out, merging bad runs split by the pieces.
std::vector<StreamEvent> FeedInPieces(const Bytes& input, std::size_t piece) {
  PacketStream stream;
  std::vector<StreamEvent> all;
  const auto take = [&](std::vector<StreamEvent> events) {
    for (auto& e : events) {
      if (e.kind == StreamEvent::Kind::BadBytes && !all.empty() && all.back().kind == e.kind) {
        all.back().bytes.insert(all.back().bytes.end(), e.bytes.begin(), e.bytes.end());
      } else {
        all.push_back(std::move(e));
      }
    }
  };
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::size_t n = std::min(piece, input.size() - at);
    take(stream.Feed(std::span<const std::uint8_t>(input.data() + at, n)));
  }
  take(stream.Finish());
  return all;
}

TEST(PacketStream, SplitsBackToBackPacketsInAnyPieces) {
  const Bytes input = Join({PacketBytes(0), PacketBytes(224), PacketBytes(254), PacketBytes(17)});
  const std::vector<StreamEvent> expected{Good(0), Good(224), Good(254), Good(17)};
  for (std::size_t piece : {1u, 2u, 5u, 9u, 10u, 36u})
    EXPECT_EQ(FeedInPieces(input, piece), expected) << piece;
}

TEST(PacketStream, HoldsBackAnUnfinishedPacketUntilItCompletes) {
  PacketStream stream;
  const Bytes p = PacketBytes(44);
  EXPECT_TRUE(stream.Feed(std::span(p).first(6)).empty());
  EXPECT_EQ(stream.pending(), 6u);
  EXPECT_EQ(stream.Feed(std::span(p).subspan(6)), std::vector<StreamEvent>{Good(44)});
  EXPECT_EQ(stream.pending(), 0u);
}

struct CorruptCase {
  const char* name;
  Bytes input;
  std::vector<StreamEvent> expected;
};

TEST(PacketStream, FlagsBadBytesAndResynchronisesOnTheNextHeader) {
  Bytes badChecksum = PacketBytes(10);
  badChecksum[7] ^= 0x40;
  Bytes badComplement = PacketBytes(10);
  badComplement[6] ^= 0x01;
  const Bytes whole = PacketBytes(10);
  const Bytes truncated(whole.begin(), whole.begin() + 5);
  const CorruptCase cases[] = {
      {"noise first", Join({{0x12, 0x34}, PacketBytes(5)}), {Bad({0x12, 0x34}), Good(5)}},
      {"noise between", Join({PacketBytes(1), {0xAA}, PacketBytes(2)}), {Good(1), Bad({0xAA}), Good(2)}},
      {"bad checksum", Join({badChecksum, PacketBytes(3)}), {Bad(badChecksum), Good(3)}},
      {"bad complement", Join({badComplement, PacketBytes(3)}), {Bad(badComplement), Good(3)}},
      // A packet cut short is given up as soon as the next header shows it cannot complete.
      {"truncated", Join({truncated, PacketBytes(7)}), {Bad(truncated), Good(7)}},
      {"header echoes",
       Join({{0x55, 0x55, 0xFF, 0x55, 0xFF, 0x00}, PacketBytes(8)}),
       {Bad({0x55, 0x55, 0xFF, 0x55, 0xFF, 0x00}), Good(8)}},
      {"message zero",
       Join({{0x55, 0xFF, 0x00, 0xF7, 0x08, 0x00, 0xFF, 0xF7, 0x08}, PacketBytes(0)}),
       {Bad({0x55, 0xFF, 0x00, 0xF7, 0x08, 0x00, 0xFF, 0xF7, 0x08}), Good(0)}},
      {"unfinished at the end", Join({PacketBytes(9), truncated}), {Good(9), Bad(truncated)}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 4u, 64u}) {
      EXPECT_EQ(FeedInPieces(c.input, piece), c.expected) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(PacketStream, AccountsForEveryByteOfArbitraryInput) {
  std::mt19937 random(20240101);
  for (int round = 0; round < 300; ++round) {
    // Mostly noise with real packets and near-packets mixed in, so that headers and partial packets occur
    // often.
    Bytes input;
    const int parts = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < parts; ++i) {
      switch (random() % 4) {
        case 0: {
          Bytes p = PacketBytes(static_cast<CommandValue>(random() % 255));
          if (random() % 2) p[random() % PacketSize] = static_cast<std::uint8_t>(random());
          p.resize(1 + random() % PacketSize);
          input.insert(input.end(), p.begin(), p.end());
          break;
        }
        case 1:
          input.insert(input.end(), {0x55, 0xFF, 0x00});
          break;
        default:
          for (int n = static_cast<int>(random() % 12); n > 0; --n)
            input.push_back(static_cast<std::uint8_t>(random()));
      }
    }
    PacketStream stream;
    Bytes out;
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t n = std::min<std::size_t>(1 + random() % 20, input.size() - at);
      for (const auto& e : stream.Feed(std::span<const std::uint8_t>(input.data() + at, n))) {
        ASSERT_FALSE(e.bytes.empty());
        if (e.kind == StreamEvent::Kind::Packet) {
          ASSERT_EQ(e.bytes.size(), PacketSize);
          ASSERT_EQ(ParsePacket(std::span<const std::uint8_t, PacketSize>(e.bytes.data(), PacketSize)),
                    e.message);
        }
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
      }
      ASSERT_LT(stream.pending(), PacketSize);
      at += n;
    }
    for (const auto& e : stream.Finish()) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    ASSERT_EQ(out, input) << "round " << round;
    EXPECT_EQ(stream.pending(), 0u);
  }
}

}  // namespace
}  // namespace vellacorde
