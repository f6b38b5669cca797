#include "tests/e2e/desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/packet.h"

extern char** environ;

namespace vellacorde::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  Pipe p;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return p;
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

struct Result {
  int status = -1;
  std::string out;
};

Result Execute(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               milliseconds timeout) {
  Pipe out = MakePipe();
  Process child(argv, env, {.inherit = {{1, out.write.get()}}});
  out.write.Reset();
  Result result;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{out.read.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(out.read.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  const auto left =
      std::max<long long>(0, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count());
  result.status = child.WaitExit(milliseconds(left)).value_or(-2);
  return result;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!overrides.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const Streams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, streams.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, streams.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  for (const auto& [childFd, parentFd] : streams.inherit) {
    posix_spawn_file_actions_adddup2(&actions, parentFd, childFd);
  }
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  const int error = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + Joined(argv) + ": " + std::strerror(error));
  }
}

Process::~Process() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (WaitExit(milliseconds(3000))) return;
  ::kill(pid_, SIGKILL);
  WaitExit(milliseconds(3000));
}

bool Process::Running() {
  return pid_ > 0 && !WaitExit(milliseconds(0));
}

std::optional<int> Process::WaitExit(milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      return status_;
    }
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

std::string RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     milliseconds timeout) {
  const Result result = Execute(argv, env, timeout);
  EXPECT_EQ(result.status, 0) << Joined(argv) << " (status -2: did not end within " << timeout.count()
                              << " ms)";
  return result.out;
}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& screens) {
  // The server writes the number of the display it found free on this descriptor once it takes connections.
  Pipe ready = MakePipe();
  std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp"};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    argv.insert(argv.end(), {"-screen", std::to_string(i), screens[i]});
  }
  server_.emplace(argv, EnvironmentWith({}), Process::Streams{.inherit = {{3, ready.write.get()}}});
  ready.write.Reset();
  std::string number;
  const auto deadline = Clock::now() + milliseconds(20000);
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

std::string Operator::WaitForWindow(const std::string& caption, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    const Result found = Execute({"xdotool", "search", "--onlyvisible", "--name", "^" + caption + "$"}, env_,
                                 milliseconds(5000));
    std::istringstream lines(found.out);
    std::string first;
    if (found.status == 0 && std::getline(lines, first) && !first.empty()) return first;
    std::this_thread::sleep_for(milliseconds(100));
  } while (Clock::now() < deadline);
  return {};
}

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

void Operator::Type(const std::string& text) {
  Xdotool({"type", text});
}

void Operator::Click(const std::string& window, int x, int y) {
  Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

std::pair<int, int> Operator::Size(const std::string& window) {
  std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
  int width = -1;
  int height = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
    if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
  }
  return {width, height};
}

TowerWire::TowerWire() {
  slave_ = ::open(tower_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the tower's terminal " + tower_.slavePath());
}

TowerWire::~TowerWire() {
  if (slave_ >= 0) ::close(slave_);
}

void TowerWire::Drain() {
  const auto bytes = tower_.ReadAvailable();
  for (const StreamEvent& event : stream_.Feed(bytes)) {
    std::ostringstream hex;
    for (std::uint8_t b : event.bytes)
      hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b) << ' ';
    if (event.kind != StreamEvent::Kind::Packet) {
      ADD_FAILURE() << "bytes on the tower that make no packet: " << hex.str();
      continue;
    }
    ++total_;
    // The set-message layout, spelled out here rather than taken from the code that builds it.
    const int m = event.message;
    const int sum = (0xF7 + m) % 256;
    const std::array<int, PacketSize> layout{0x55, 0xFF, 0x00, 0xF7, 0x08, m, 0xFF - m, sum, 0xFF - sum};
    EXPECT_EQ(event.bytes.size(), PacketSize) << hex.str();
    for (std::size_t i = 0; i < PacketSize && i < event.bytes.size(); ++i) {
      EXPECT_EQ(event.bytes[i], layout[i]) << "byte " << i << " of packet " << total_ << ": " << hex.str();
    }
    EXPECT_NE(m, 0) << "packet " << total_ << " carries no command";
    if (event.bytes.size() == PacketSize) {
      EXPECT_EQ(ParsePacket(std::span<const std::uint8_t, PacketSize>(event.bytes.data(), PacketSize)), m);
    }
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

void TowerWire::ExpectQuiet(milliseconds quiet) {
  const auto deadline = Clock::now() + quiet;
  do {
    Drain();
  } while (Clock::now() < deadline);
  if (!arrived_.empty()) {
    std::ostringstream messages;
    for (MessageValue m : arrived_) messages << static_cast<int>(m) << ' ';
    ADD_FAILURE() << arrived_.size() << " unexpected packet(s), message bytes " << messages.str();
    arrived_.clear();
  }
  EXPECT_EQ(stream_.pending(), 0u) << "part of a packet is still on the tower";
}

std::vector<std::int16_t> ReadSamples(const std::string& path, std::size_t fromSample) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples;
  for (std::size_t i = fromSample * 2; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<std::uint8_t>(bytes[i]);
    const auto hi = static_cast<std::uint8_t>(bytes[i + 1]);
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
  }
  return samples;
}

std::vector<std::int16_t> ReadClip(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
      for (std::size_t i = at + 8; i < at + 8 + size && i < raw.size(); ++i) {
        samples.push_back(static_cast<std::int16_t>((static_cast<std::uint8_t>(raw[i]) - 128) * 256));
      }
      return samples;
    }
    at += 8 + size + (size % 2);
  }
  throw std::runtime_error(path + " has no data chunk");
}

}  // namespace vellacorde::e2e
