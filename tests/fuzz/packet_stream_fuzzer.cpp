// The tower monitor's decoder on arbitrary bytes. The first input byte chooses how the rest is cut into
// pieces, the second the command of a packet appended after it; the rest is the stream itself.
//
// Checked against the layout of a packet written out here on its own:
// - every byte comes back exactly once, in order, and the pieces it arrived in make no difference;
// - every packet reported is well formed, and no skipped byte starts a well-formed packet, so the decoder
//   picks up again at the first whole packet after any garbage;
// - a packet appended to any stream is the last thing reported, unless the stream's last bytes and the
//   packet's first ones themselves make a well-formed packet (the tower's bytes are then truly ambiguous).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/packet.h"
#include "core/packet_stream.h"

namespace {

using vellacorde::PacketStream;
using vellacorde::StreamEvent;
using Bytes = std::vector<std::uint8_t>;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool WellFormed(const std::uint8_t* p) {
  const std::uint8_t m = p[5];
  const auto sum = static_cast<std::uint8_t>((0xF7 + m) % 256);
  return p[0] == 0x55 && p[1] == 0xFF && p[2] == 0x00 && p[3] == 0xF7 && p[4] == 0x08 && m != 0 &&
         p[6] == 0xFF - m && p[7] == sum && p[8] == 0xFF - sum;
}

// Bad runs that meet across two pieces come back as two events; joined, they are one.
void Append(std::vector<StreamEvent>& all, std::vector<StreamEvent> events) {
  for (auto& e : events) {
    if (e.kind == StreamEvent::Kind::BadBytes && !all.empty() && all.back().kind == e.kind) {
      all.back().bytes.insert(all.back().bytes.end(), e.bytes.begin(), e.bytes.end());
    } else {
      all.push_back(std::move(e));
    }
  }
}

std::vector<StreamEvent> Decode(const Bytes& input, std::uint32_t cut_seed) {
  PacketStream stream;
  std::vector<StreamEvent> all;
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t piece = input.size() - at;
    if (cut_seed != 0) {
      cut_seed = cut_seed * 1103515245u + 12345u;
      piece = std::min(piece, std::size_t{(cut_seed >> 16) % 12});  // Empty pieces too.
    }
    Append(all, stream.Feed(std::span<const std::uint8_t>(input.data() + at, piece)));
    Require(stream.pending() < vellacorde::PacketSize);
    at += piece;
  }
  Append(all, stream.Finish());
  Require(stream.pending() == 0);
  return all;
}

void CheckEvents(const Bytes& input, const std::vector<StreamEvent>& events) {
  std::size_t at = 0;
  for (const auto& e : events) {
    Require(!e.bytes.empty());
    Require(at + e.bytes.size() <= input.size());
    Require(std::equal(e.bytes.begin(), e.bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(at)));
    if (e.kind == StreamEvent::Kind::Packet) {
      Require(e.bytes.size() == vellacorde::PacketSize && WellFormed(e.bytes.data()));
      Require(e.message == e.bytes[5]);
    } else {
      Require(e.message == 0);
      for (std::size_t i = at; i < at + e.bytes.size(); ++i) {
        Require(i + vellacorde::PacketSize > input.size() || !WellFormed(input.data() + i));
      }
    }
    at += e.bytes.size();
  }
  Require(at == input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t cut_seed = data[0];
  const auto command = static_cast<vellacorde::CommandValue>(data[1] % 255);
  Bytes input(data + 2, data + size);

  const auto whole = Decode(input, 0);
  CheckEvents(input, whole);
  Require(Decode(input, cut_seed | 0x100u) == whole);

  const vellacorde::MessagePacket packet = vellacorde::BuildPacket(command);
  bool ambiguous = false;
  for (std::size_t k = 1; k < packet.size() && k <= input.size(); ++k) {
    Bytes window(input.end() - static_cast<std::ptrdiff_t>(k), input.end());
    window.insert(window.end(), packet.begin(), packet.end() - static_cast<std::ptrdiff_t>(k));
    ambiguous = ambiguous || WellFormed(window.data());
  }
  input.insert(input.end(), packet.begin(), packet.end());
  const auto appended = Decode(input, cut_seed);
  CheckEvents(input, appended);
  if (!ambiguous) {
    Require(appended.back().kind == StreamEvent::Kind::Packet);
    Require(std::equal(packet.begin(), packet.end(), appended.back().bytes.begin()));
  }
  return 0;
}
