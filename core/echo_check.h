#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace vellacorde {

// The tower's line: 2400 baud, and 11 bits a byte (start, eight data, parity, stop).
inline constexpr int TowerBaud = 2400;
inline constexpr int BitsPerByte = 11;

// How long `bytes` take on the air: 41.25 ms for a packet.
constexpr std::chrono::microseconds AirTime(std::size_t bytes) {
  return std::chrono::microseconds(static_cast<std::int64_t>(bytes) * BitsPerByte * 1'000'000 / TowerBaud);
}

// What the serial tower is kept awake with, and what keeps runs apart on the air: RCX receivers ignore
// 0xFF while they wait for a packet's header, so it starts no packet and carries no message.
inline constexpr std::uint8_t KeepAliveByte = 0xFF;
constexpr bool IsKeepAlive(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() &&
         std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == KeepAliveByte; });
}
inline constexpr std::chrono::seconds KeepAliveQuiet{4};
// Beyond the air time: a USB serial adapter holds received bytes back for up to 16 ms, and the reader runs
// between other events.
inline constexpr std::chrono::milliseconds EchoMargin{60};

// How the echo of one write came back.
struct EchoVerdict {
  enum class Kind : std::uint8_t { Whole, Garbled, Missing };
  Kind kind = Kind::Missing;
  // The keep-alive byte rather than a packet.
  bool keepAlive = false;
  // The write's number, as the tower writer numbered it.
  std::uint64_t serial = 0;
  std::size_t size = 0;
  // Bytes that came back different, or did not come back at all.
  std::size_t wrongBytes = 0;
  std::chrono::steady_clock::time_point writtenAt{};
  friend bool operator==(const EchoVerdict&, const EchoVerdict&) = default;
};
const char* NameOf(EchoVerdict::Kind kind);

// Packets only: keep-alive bytes are not traffic for the robots. Foreign bytes are every byte that was no
// echo of ours.
struct EchoCounts {
  bool checked = true;
  std::uint64_t written = 0;
  std::uint64_t whole = 0;
  std::uint64_t garbled = 0;
  std::uint64_t unechoed = 0;
  std::uint64_t foreignBytes = 0;
  // One packet's verdict into whole, garbled or unechoed.
  void Count(EchoVerdict::Kind kind);
  friend bool operator==(const EchoCounts&, const EchoCounts&) = default;
};

// What the operator is told about the tower.
enum class TowerHealth : std::uint8_t {
  Checking,
  EchoOk,
  NoEcho,
  GarbledEcho,
  ForeignTraffic,
  NoEchoExpected
};
// The text after "Tower: ".
const char* NameOf(TowerHealth health);

// Matches what was written to the tower against what came back. The echo of a write is due once it and every
// write before it have been on the air, plus a margin; bytes that come back while no echo is awaited, or that
// cannot start the awaited one, are foreign. Memory stays bounded whatever arrives: at most MaxAwaited writes
// are awaited (the oldest is judged missing to make room) and read bytes are never kept.
class EchoCheck {
 public:
  static constexpr std::size_t MaxAwaited = 64;
  // A garbled echo keeps showing until this many whole ones have followed.
  static constexpr int GarbledHold = 8;
  // Foreign traffic keeps showing this long after its last byte.
  static constexpr std::chrono::seconds ForeignHold{3};

  explicit EchoCheck(std::chrono::milliseconds margin = EchoMargin) : margin_(margin) {}

  // The tower took `bytes` whole at `at`. Returns the write's serial: `number` where the writer numbered it,
  // else one more than the last.
  std::uint64_t Written(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point at,
                        std::uint64_t number = 0);
  // A write that failed: nothing of it will come back, and that says as much about the tower as a lost echo.
  void WriteFailed();
  // The device was let go of (closed after a failed write, or opened again): the echo of what went to it
  // will never be read, and what comes back from now on is the echo of later writes. The writes still
  // awaited are judged not echoed, without counting against the tower, whose echo was thrown away by the
  // console and not lost by the tower.
  void Restart();
  void Read(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point at);
  // More came back at `at` than any tower sends, and more than the reader takes: the line is flooded (a
  // device that is no tower, a transmitter in front of it). No echo can be told in a flood, so for
  // ForeignHold after the last one the health is foreign traffic, whatever the echo's verdicts say.
  void Flooded(std::chrono::steady_clock::time_point at);
  // Judges every awaited write whose echo is overdue at `now`. Read what has arrived first: a reader that
  // ran late must not take a late read for a lost echo.
  void Expire(std::chrono::steady_clock::time_point now);

  // The verdicts since the last call, oldest first.
  std::vector<EchoVerdict> TakeVerdicts();
  TowerHealth Health(std::chrono::steady_clock::time_point now) const;
  const EchoCounts& counts() const { return counts_; }
  std::size_t awaited() const { return awaited_.size(); }
  // Writes so far, keep-alives included: the serial of the last one.
  std::uint64_t writes() const { return serials_; }

 private:
  struct Awaited {
    std::vector<std::uint8_t> bytes;
    std::size_t heard = 0;
    std::size_t wrong = 0;
    std::uint64_t serial = 0;
    std::chrono::steady_clock::time_point writtenAt{};
    std::chrono::steady_clock::time_point due{};
  };
  void Judge(Awaited& write, bool countsForHealth = true);

  std::chrono::milliseconds margin_;
  std::deque<Awaited> awaited_;
  std::vector<EchoVerdict> verdicts_;
  EchoCounts counts_;
  std::uint64_t serials_ = 0;
  std::chrono::steady_clock::time_point airFree_{};
  // For the health: lost echoes in a row, whole echoes since the last garbled one, the last foreign byte.
  int missingRun_ = 0;
  std::optional<int> wholeSinceGarbled_;
  bool heardAny_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastForeign_;
  std::optional<std::chrono::steady_clock::time_point> lastFlood_;
};

}  // namespace vellacorde
