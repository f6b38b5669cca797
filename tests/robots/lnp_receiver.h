// How a brickOS 0.9 kernel takes bytes off the infrared line: the byte-by-byte state machine of its receiver
// (lnp.c's integrity layer, with its RCX message and remote branches) and its inter-byte timeout, as a model
// of its own for the tests. A standard RCX message reaches a program only through the nine exact bytes
// 55 FF 00 F7 08 m ~m c ~c; a byte that the receiver takes for an LNP frame header (F0..F7) starts a frame
// that swallows every byte until its announced length is read, or until the line has been silent for the
// timeout: 0xFF bytes keep such a frame going, silence ends it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vellacorde::robots::lnp {

// The receiver's states, in the kernel's order.
enum class State : std::uint8_t {
  WaitHeader,
  WaitLength,  // an LNP frame: its length next
  WaitData,
  WaitCrc,
  RcxHeader1,  // after 0x55: FF next
  RcxHeader2,  // 00 next
  RcxOpcode,   // D2 (the remote) or F7 (a message)
  RemoteOpcodeComplement,
  RemoteHigh,
  RemoteHighComplement,
  RemoteLow,
  RemoteLowComplement,
  RemoteSum,
  RemoteSumComplement,
  MessageOpcode,  // never entered: the kernel goes from the opcode to its complement directly
  MessageOpcodeComplement,
  MessageNumber,
  MessageNumberComplement,
  MessageSum,
  MessageSumComplement,
};

// Whether a state is part of a LEGO remote's packet, or of a set-message packet past its header: what a
// program can watch for in lnp_integrity_state.
bool RemoteState(State s);
bool MessageState(State s);

// A byte as the UART hands it over: its value, or a framing or parity error, when its last bit arrived.
struct LineByte {
  double at = 0;
  int value = 0;  // 0..255; kError for a byte the UART could not read
  static constexpr int kError = -1;
};

// What the kernel did with the bytes: lnp_rcx_message set, or a remote's keys handed to the remote handler.
struct Delivery {
  double at = 0;
  std::uint8_t message = 0;  // nonzero: the message variable was set to this
  std::optional<std::uint16_t> remoteKeys;
  std::size_t byte = 0;  // the index of the byte that completed it
};

// The kernel's 1 ms clock drives its subsystems every second ms; `phase` places those ticks, 0 to 2 ms.
class Receiver {
 public:
  explicit Receiver(double phase = 0) : phase_(phase) {}

  // Takes the next byte; returns what it completed, if anything.
  std::optional<Delivery> Take(const LineByte& byte, std::size_t index = 0);
  State state() const { return state_; }
  // The state at `at`, after any timeout that came by then.
  State StateAt(double at);
  // Bytes that an LNP frame swallowed since the start.
  std::size_t Swallowed() const { return swallowed_; }

  // The inter-byte timeout: the counter starts at 7 with each byte and counts down at each subsystem tick.
  static constexpr int kTimeoutTicks = 7;
  static constexpr double kTickMs = 2;

 private:
  void TimeOut(double at);
  void Reset() { state_ = State::WaitHeader; }

  double phase_;
  std::optional<double> lastByte_;
  State state_ = State::WaitHeader;
  int read_ = 0;
  int endOfData_ = 0;
  std::uint8_t first_ = 0;
  std::uint8_t second_ = 0;
  std::uint8_t sum_ = 0;
  std::size_t swallowed_ = 0;
};

// Runs every byte through one receiver.
std::vector<Delivery> Receive(const std::vector<LineByte>& bytes, double phase = 0);

}  // namespace vellacorde::robots::lnp
