#include "tests/robots/lnp_receiver.h"

#include <cmath>

namespace vellacorde::robots::lnp {
namespace {

constexpr std::uint8_t kRemoteOpcode[2] = {0xd2, 0x2d};
constexpr std::uint8_t kMessageOpcode[2] = {0xf7, 0x08};

State Next(State s) {
  return static_cast<State>(static_cast<int>(s) + 1);
}

int Offset(State s, State from) {
  return static_cast<int>(s) - static_cast<int>(from);
}

}  // namespace

bool RemoteState(State s) {
  return s >= State::RemoteOpcodeComplement && s <= State::RemoteSumComplement;
}

bool MessageState(State s) {
  return s >= State::MessageOpcode && s <= State::MessageSumComplement;
}

void Receiver::TimeOut(double at) {
  if (!lastByte_) return;
  // Subsystem ticks strictly between the last byte and now; the seventh resets the receiver.
  const double first = std::floor((*lastByte_ - phase_) / kTickMs) + 1;
  const double last = std::ceil((at - phase_) / kTickMs) - 1;
  if (last - first + 1 >= kTimeoutTicks) Reset();
}

State Receiver::StateAt(double at) {
  TimeOut(at);
  return state_;
}

std::optional<Delivery> Receiver::Take(const LineByte& line, std::size_t index) {
  TimeOut(line.at);
  if (line.value == LineByte::kError) {
    // The UART's error interrupt resets the receiver; it leaves the timeout counter as it was.
    Reset();
    return std::nullopt;
  }
  lastByte_ = line.at;
  const auto b = static_cast<std::uint8_t>(line.value);
  std::optional<Delivery> done;
  if (state_ == State::WaitHeader) read_ = 0;
  ++read_;
  switch (state_) {
    case State::WaitHeader:
      if ((b & 0xf8) == 0xf0 || b == 0x55) {
        state_ = b == 0x55 ? State::RcxHeader1 : State::WaitLength;
      }
      break;
    case State::WaitLength:
      endOfData_ = b + 2;
      state_ = State::WaitData;
      ++swallowed_;
      break;
    case State::WaitData:
      // Counted up only: a length that is already behind (0) is never reached, and the frame runs on until
      // the timeout.
      if (read_ == endOfData_) state_ = State::WaitCrc;
      ++swallowed_;
      break;
    case State::WaitCrc:
      // A frame whose checksum holds goes to LNP's handlers, which no reference robot has.
      ++swallowed_;
      Reset();
      break;
    case State::RcxHeader1:
    case State::RcxHeader2:
      if (b == (state_ == State::RcxHeader1 ? 0xff : 0x00)) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::RcxOpcode:
    case State::RemoteOpcodeComplement: {
      const int i = Offset(state_, State::RcxOpcode);
      if (b == kRemoteOpcode[i]) {
        state_ = Next(state_);
      } else if (b == kMessageOpcode[i]) {
        state_ = State::MessageOpcodeComplement;
      } else {
        Reset();
      }
      break;
    }
    case State::RemoteHigh:
      first_ = b;
      state_ = Next(state_);
      break;
    case State::RemoteHighComplement:
      if (static_cast<std::uint8_t>(~b) == first_) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::RemoteLow:
      second_ = b;
      state_ = Next(state_);
      break;
    case State::RemoteLowComplement:
      if (static_cast<std::uint8_t>(~b) == second_) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::RemoteSum:
      sum_ = static_cast<std::uint8_t>(0xd2 + first_ + second_);
      if (b == sum_) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::RemoteSumComplement:
      if (static_cast<std::uint8_t>(~b) == sum_) {
        // A message button sets the message (1, 2, or 3 for the third button's bit); every other key goes to
        // the remote handler.
        if (second_ & 0x07) {
          done = Delivery{line.at, static_cast<std::uint8_t>(second_ > 2 ? 3 : second_), std::nullopt, index};
        } else {
          done = Delivery{line.at, 0, static_cast<std::uint16_t>((first_ << 8) | second_), index};
        }
      }
      Reset();
      break;
    case State::MessageOpcode:
    case State::MessageOpcodeComplement:
      if (b == kMessageOpcode[Offset(state_, State::MessageOpcode)]) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::MessageNumber:
      first_ = b;
      state_ = Next(state_);
      break;
    case State::MessageNumberComplement:
      if (static_cast<std::uint8_t>(~b) == first_) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::MessageSum:
      sum_ = static_cast<std::uint8_t>(0xf7 + first_);
      if (b == sum_) {
        state_ = Next(state_);
      } else {
        Reset();
      }
      break;
    case State::MessageSumComplement:
      // The kernel sets the variable as it is: a message 0 reads as none.
      if (static_cast<std::uint8_t>(~b) == sum_ && first_ != 0)
        done = Delivery{line.at, first_, std::nullopt, index};
      Reset();
      break;
  }
  return done;
}

std::vector<Delivery> Receive(const std::vector<LineByte>& bytes, double phase) {
  Receiver receiver(phase);
  std::vector<Delivery> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (auto d = receiver.Take(bytes[i], i)) out.push_back(*d);
  }
  return out;
}

}  // namespace vellacorde::robots::lnp
