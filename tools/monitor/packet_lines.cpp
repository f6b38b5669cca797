#include "tools/monitor/packet_lines.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/command.h"
#include "core/echo_check.h"
#include "core/packet_stream.h"
#include "tools/monitor/io.h"
#include "tools/monitor/robots_view.h"

namespace vellacorde::monitor {
namespace {

// Which alliance a packet is meant for. Packets carry no alliance, so it follows from their place on the
// line, One, Two, One, Two; but a single stranger's packet (another console in the hall) would shift that
// count for good. The console writes the two halves of a pair back to back, so they arrive together or
// without a break, and writes pairs at most every 100 ms. Silence longer than `Pause` therefore falls only
// between writes of the console, never inside a pair; when the packets heard since the last such silence are
// an even number, the line is between pairs and the next packet opens one, for Alliance One. After an odd
// number nothing is known (a manual send to one alliance is odd too, and the console then goes on with the
// other) and the count simply goes on. So after a stranger's packet at most the next run of packets is
// labelled wrong, and the first even run afterwards puts the count right. The one even run of the console's
// that ends mid-pair is Shut Off after a single manual send; what follows it is labelled wrong up to the
// next even run in the same way.
class PairPlace {
 public:
  static constexpr std::chrono::milliseconds Pause{60};

  // Bytes arrived at `at`.
  void Heard(std::chrono::steady_clock::time_point at) {
    if (last_ && at - *last_ > Pause) {
      if (run_ > 0 && run_ % 2 == 0) next_ = Alliance::One;
      run_ = 0;
    }
    last_ = at;
  }

  // The alliance of the packet that has just been read.
  Alliance Take() {
    ++run_;
    return std::exchange(next_, Other(next_));
  }

 private:
  Alliance next_ = Alliance::One;
  // Packets since the last pause.
  int run_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

class Printer {
 public:
  explicit Printer(bool robots = false) : start_(std::chrono::steady_clock::now()) {
    if (robots) robots_.emplace(start_);
  }

  void Heard(std::chrono::steady_clock::time_point at) {
    place_.Heard(at);
    heardAt_ = at;
  }

  // Runs the robots' clock on: a run ends in quiet.
  void Tick(std::chrono::steady_clock::time_point now) {
    if (robots_) Write(robots_->Quiet(now));
  }

  void Print(const StreamEvent& event) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line;
    char head[32];
    std::snprintf(head, sizeof head, "%8.3f  ", seconds);
    line += head;
    if (event.kind == StreamEvent::Kind::BadBytes && IsKeepAlive(event.bytes)) {
      for (std::size_t i = 0; i < event.bytes.size(); ++i) Write(line + "keep-alive\n");
      return;
    }
    if (event.kind == StreamEvent::Kind::Packet) {
      if (robots_) Write(robots_->Hear(heardAt_, event.message));
      const std::string_view name = NameOf(place_.Take());
      line += name.substr(0, name.find_last_not_of(' ') + 1);
      line += "  message " + std::to_string(event.message);
      line += "  command " + std::to_string(event.message - 1);
      line += "  " + DescribeCommand(static_cast<CommandValue>(event.message - 1));
    } else {
      line += "bad bytes ";
      for (const auto byte : event.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
      }
    }
    line += '\n';
    Write(line);
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point heardAt_;
  PairPlace place_;
  std::optional<RobotsView> robots_;
};

}  // namespace

void Monitor(int source, int signals, bool robots, const HeardBytes& heard) {
  Printer printer(robots);
  PacketStream stream;
  pollfd fds[2] = {{source, POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    // With the robots shown, woken every few ms to end runs by their quiet.
    if (::poll(fds, 2, robots ? 5 : -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    if (fds[1].revents != 0) return;
    printer.Tick(std::chrono::steady_clock::now());
    if (fds[0].revents == 0) continue;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the end of a file, or a device that hung up (EIO)
      for (const auto& event : stream.Finish()) printer.Print(event);
      printer.Tick(std::chrono::steady_clock::now() + std::chrono::hours(1));
      return;
    }
    const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
    printer.Heard(std::chrono::steady_clock::now());
    if (heard) heard(source, got);
    for (const auto& event : stream.Feed(got)) {
      printer.Print(event);
    }
  }
}

}  // namespace vellacorde::monitor
