/*
 * Starts an Xvfb server, waits for it to report its display number, and turns window lookups, key
 * presses and clicks into xdotool runs whose DISPLAY names that server. Operator copies the name
 * into its environment when built, so the display has to be up first. On the tower side, Drain
 * moves bytes from the pseudo-terminal through the decoder into a queue, which Take empties from
 * the front and ExpectQuiet requires to be empty. The free functions at the end make folders and
 * read files back as text or samples.
 */
#include "tests/e2e/desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/packet.h"

namespace vellacorde::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using testing::UniqueFd;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends are close-on-exec, so a child keeps neither by accident; the end it needs is passed on
// explicitly.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& screens) {
  // The server writes the number of the display it found free on this descriptor once it takes connections.
  Pipe ready = MakePipe();
  // Without -noreset the server starts over whenever its last client leaves, and every xdotool call is a
  // client that comes and goes: a console connecting at that moment is refused.
  std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    argv.insert(argv.end(), {"-screen", std::to_string(i), screens[i]});
  }
  server_.emplace(
      argv, ChildOptions{
                .out = Redirect::Discard(), .err = Redirect::Discard(), .inherit = {{3, ready.write.get()}}});
  // With the parent's copy closed, a server that dies early ends the pipe and the read below
  // returns 0, instead of the loop waiting out its 20 seconds.
  ready.write.reset();
  std::string number;
  const auto deadline = Clock::now() + milliseconds(20000);
  // The newline marks the number as complete: "1" and then "2\n" from two reads make ":12", not
  // ":1".
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{ready.read.get(), POLLIN, 200};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(ready.read.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not come up");
  name_ = ":" + number.substr(0, number.find('\n'));
}

Operator::Operator(const VirtualDisplay& display) : env_(EnvironmentWith({{"DISPLAY", display.name()}})) {}

std::string Operator::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunToEnd(argv, env_);
}

// The caption goes into an anchored regular expression, so a caller may pass a pattern such as
// "Title - .*", and special characters in a literal caption keep their regex meaning. A failed
// search only means another try. The deadline is checked between tries, so at least one search
// runs even with a zero timeout; of several matches the first listed wins.
std::string Operator::WaitForWindow(const std::string& caption, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    const auto found = testing::RunCollecting(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + caption + "$"}, env_, milliseconds(5000));
    std::istringstream lines(found.out);
    std::string first;
    if (found.status == 0 && std::getline(lines, first) && !first.empty()) return first;
    std::this_thread::sleep_for(milliseconds(100));
  } while (Clock::now() < deadline);
  return {};
}

// --sync waits for the focus to change, so that keys sent by the next xdotool process reach this
// window.
void Operator::Focus(const std::string& window) {
  Xdotool({"windowfocus", "--sync", window});
}

void Operator::Key(const std::string& keys) {
  Xdotool({"key", keys});
}

void Operator::KeyDown(const std::string& key) {
  Xdotool({"keydown", key});
}

void Operator::KeyUp(const std::string& key) {
  Xdotool({"keyup", key});
}

// One xdotool process runs both commands; two calls would put a process start between the release
// and the press.
void Operator::SwitchKey(const std::string& up, const std::string& down) {
  Xdotool({"keyup", "--delay", "0", up, "keydown", "--delay", "0", down});
}

void Operator::Type(const std::string& text) {
  Xdotool({"type", text});
}

void Operator::Click(const std::string& window, int x, int y) {
  Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

std::string Operator::Name(const std::string& window) {
  std::string name = Xdotool({"getwindowname", window});
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

std::pair<int, int> Operator::Size(const std::string& window) {
  std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
  // -1 stays in place for a dimension that xdotool did not print.
  int width = -1;
  int height = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
  }
  return {width, height};
}

QRect Operator::Geometry(const std::string& window) {
  std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
  QRect box;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::stoi(line.substr(equals + 1));
    // Moving an edge keeps the size and setting a size keeps the top left corner, so the lines may
    // come in any order: X=10 and WIDTH=300 give left 10, right 309 either way.
    if (name == "X") box.moveLeft(value);
    if (name == "Y") box.moveTop(value);
    if (name == "WIDTH") box.setWidth(value);
    if (name == "HEIGHT") box.setHeight(value);
  }
  return box;
}

TowerWire::TowerWire() {
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  slave_ = ::open(tower_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the tower's terminal " + tower_.slavePath());
}

TowerWire::~TowerWire() {
  if (slave_ >= 0) ::close(slave_);
}

void TowerWire::HangUp() {
  // Packets already sent are queued before the terminal goes, so Take can still return them.
  Drain();
  if (slave_ >= 0) ::close(slave_);
  // Keeps the destructor from closing the same descriptor number again.
  slave_ = -1;
  tower_.CloseMaster();
}

void TowerWire::Drain() {
  const auto bytes = tower_.ReadAvailable();
  for (const StreamEvent& event : stream_.Feed(bytes)) {
    std::ostringstream hex;
    for (std::uint8_t b : event.bytes)
      hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b) << ' ';
    // The serial tower's keep-alive: a lone 0xFF between packets, which starts none.
    if (event.kind != StreamEvent::Kind::Packet &&
        std::all_of(event.bytes.begin(), event.bytes.end(), [](std::uint8_t b) { return b == 0xFF; })) {
      continue;
    }
    if (event.kind != StreamEvent::Kind::Packet) {
      ADD_FAILURE() << "bytes on the tower that make no packet: " << hex.str();
      continue;
    }
    ++total_;
    // The set-message layout, spelled out here rather than taken from the code that builds it.
    const int m = event.message;
    // For message 46 the sum is 247 + 46 = 293, which wraps to 37 (0x25), so the packet reads 55
    // FF 00 F7 08 2E D1 25 DA.
    const int sum = (0xF7 + m) % 256;
    const std::array<int, PacketSize> layout{0x55, 0xFF, 0x00, 0xF7, 0x08, m, 0xFF - m, sum, 0xFF - sum};
    EXPECT_EQ(event.bytes.size(), PacketSize) << hex.str();
    for (std::size_t i = 0; i < PacketSize && i < event.bytes.size(); ++i) {
      EXPECT_EQ(event.bytes[i], layout[i]) << "byte " << i << " of packet " << total_ << ": " << hex.str();
    }
    EXPECT_NE(m, 0) << "packet " << total_ << " carries no command";
    // The fixed-size span requires exactly PacketSize bytes to be there.
    if (event.bytes.size() == PacketSize) {
      EXPECT_EQ(ParsePacket(std::span<const std::uint8_t, PacketSize>(event.bytes.data(), PacketSize)), m);
    }
    // Queued even when a check above failed, so that later counts stay in step with the wire.
    arrived_.push_back(event.message);
  }
}

std::vector<MessageValue> TowerWire::Take(std::size_t count, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Drain();
  while (arrived_.size() < count && Clock::now() < deadline) Drain();
  std::vector<MessageValue> taken;
  while (taken.size() < count && !arrived_.empty()) {
    taken.push_back(arrived_.front());
    arrived_.pop_front();
  }
  return taken;
}

// Packets left over from before the call count as unexpected too, while lone 0xFF keep-alives do
// not, since Drain drops them.
void TowerWire::ExpectQuiet(milliseconds quiet) {
  const auto deadline = Clock::now() + quiet;
  do {
    Drain();
  } while (Clock::now() < deadline);
  if (!arrived_.empty()) {
    std::ostringstream messages;
    for (MessageValue m : arrived_) messages << static_cast<int>(m) << ' ';
    ADD_FAILURE() << arrived_.size() << " unexpected packet(s), message bytes " << messages.str();
    // Emptied so that the next Take does not return packets already reported here.
    arrived_.clear();
  }
  EXPECT_EQ(stream_.pending(), 0u) << "part of a packet is still on the tower";
}

std::string KeptFolder(const std::string& prefix) {
  std::string pattern = std::string(VELLACORDE_E2E_DIR) + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's inside the string's own buffer, so `pattern` then holds the real
  // path. The parent folder must already exist.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t SamplesIn(const std::string& path) {
  std::error_code ignored;
  const auto bytes = std::filesystem::file_size(path, ignored);
  // Half a sample at the end is not counted: 5 bytes make 2 samples. A file that does not exist
  // yet counts as 0.
  return ignored ? 0 : static_cast<std::size_t>(bytes / 2);
}

std::vector<std::int16_t> ReadSamples(const std::string& path, std::size_t fromSample) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples;
  // A start past the end gives an empty result, and an odd last byte is left out.
  for (std::size_t i = fromSample * 2; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<std::uint8_t>(bytes[i]);
    const auto hi = static_cast<std::uint8_t>(bytes[i + 1]);
    // The bytes are joined unsigned, so that a low byte above 0x7F does not spread its sign into
    // the high one; 00 80 becomes -32768.
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
  }
  return samples;
}

std::vector<std::int16_t> ReadClip(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Little-endian, built from the highest byte down: 10 27 00 00 gives 10000. The caller makes
  // sure that four bytes are there.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<std::uint8_t>(raw[at + static_cast<std::size_t>(i)]);
    return v;
  };
  if (raw.size() < 12 || std::memcmp(raw.data(), "RIFF", 4) != 0 ||
      std::memcmp(raw.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error(path + " is no RIFF WAVE file");
  }
  for (std::size_t at = 12; at + 8 <= raw.size();) {
    const std::uint32_t size = u32(at + 4);
    if (std::memcmp(raw.data() + at, "data", 4) == 0) {
      std::vector<std::int16_t> samples;
      // The second bound stops at the end of the file when the chunk claims more than it holds.
      for (std::size_t i = at + 8; i < at + 8 + size && i < raw.size(); ++i) {
        // 8-bit WAVE samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255
        // becomes 32512.
        samples.push_back(static_cast<std::int16_t>((static_cast<std::uint8_t>(raw[i]) - 128) * 256));
      }
      return samples;
    }
    // RIFF pads chunks to an even length, so one of 5 bytes advances by 8 + 5 + 1 = 14; without
    // the pad the next header would be read one byte early.
    at += 8 + size + (size % 2);
  }
  throw std::runtime_error(path + " has no data chunk");
}

}  // namespace vellacorde::e2e
