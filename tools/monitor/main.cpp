// vellacorde-monitor: shows what a console sends, one line per packet, as it arrives.
//
//   vellacorde-monitor [--robots] DEVICE             read an existing device (a serial line, a receiving
//                                                    tower, a capture file)
//   vellacorde-monitor --virtual LINK [--no-echo] [--noise RATE] [--robots]
//                                                    be the tower: open a pseudo-terminal and make LINK a
//                                                    symbolic link to its far end, for a console to open as
//                                                    its tower (--tower LINK)
//
// As the virtual tower it echoes every byte back to the console, as a serial tower hears its own infrared.
// --no-echo rehearses a tower that is off, flat or unplugged; --noise RATE (0 to 1) flips one bit in that
// share of the echoed bytes, as sunlight or another transmitter would.
//
// Output, on standard output, flushed line by line (tests and scripts read it; keep it stable):
//
//   listening on LINK (pty /dev/pts/N)             first line in virtual mode
//   listening on DEVICE                            first line when reading a device
//   <seconds>  <alliance>  message <m>  command <c>  <words>
//   <seconds>  keep-alive
//   <seconds>  bad bytes  <hex bytes>
//   <seconds>  robots  run of <n>  One takes message <m> (<LowBot>; <HighBot>)  Two takes message <m> (...)
//   <seconds>  robots  run of <n>  all stop
//   <seconds>  robots  run of <n>  ignored
//
// The robots lines (--robots) say, for every run of packets, what the four reference robots make of it,
// with their own framing code on brickOS's clock and the read times as arrival times; a run is reported
// when its quiet has ended it, before the packet line that ends it if a packet does, or as soon as its
// first two are taken for a pair or two all-stops back to back stop everybody (<n> counts the run so far).
//
// <seconds> is the time since the monitor started, with three decimals, right-aligned in eight columns.
// <alliance> is "Alliance One" or "Alliance Two": packets carry no alliance, so it is counted from the place
// of the packet among the good packets seen, the first going to Alliance One, and after a silence of more
// than 60 ms that follows an even number of packets the next one opens a pair again (see PairPlace), so that
// a stranger's packet does not shift every label after it. <m> is the message byte and <c> = m - 1 the
// command, both in decimal; <words> is the core's description of the command, exactly, with its
// blanks (it starts with "LowBot: " and ends with a blank). A keep-alive is a 0xFF byte on its own between
// packets, one line each. Bytes that belong to no well-formed packet are shown in upper-case hexadecimal,
// separated by blanks; reading picks up at the next 55 FF 00 header, and a run of bad bytes may be reported
// over more than one line. Fields are separated by two blanks. For example:
//
//      1.234  Alliance One  message 4  command 3  LowBot: effector off  drive  HighBot: effector off stop
//      1.240  bad bytes  55 FF 00 F7 08 04 FB F8 06
//
// A match record (--read-record) is printed in the same packet lines, <seconds> then being the time since
// the match clock started (the start burst goes before it, negative), followed by the packet's origin, its
// number as the console counted it ("packet <n>") and "echo <verdict>" when the tower judged it. A packet the
// tower did not take reads "failed" instead of its message, with the error at the end; the record's other
// lines read
//
//      0.000  start  <wall clock>  vellacorde <version>  tower <device> (<kind>)
//     42.000  echo  packet <n>  <verdict>
//     42.000  stop  <reason>
//      0.000  stop  <reason>  in the start cue: no match ran
//     42.000  error  <text>
//     42.100  end  packets <w> written, <f> failed, <m> manual  longest gap between pairs <g> ms  echo <v>
//     <n>, <v> <n>
//     42.200  echo totals  <v> <n>, <v> <n>
//
// Control characters in the record's texts are shown escaped (\n, \x1B), so that one record line stays one
// line. Only a line as the console writes it is shown; any other (not JSON, another shape, a field missing,
// of the wrong type or out of range, an unknown event) is reported on standard error as "FILE:LINE: not a
// record line" and the status is then 1. An empty file ("FILE: empty, no record lines") and a file that
// cannot be read (with the reason) are status 1 too.
//
// --standings reads an event (EVENT as the console's --event takes it: its match list or its database, even
// while a console runs it) and prints its standings (tools/monitor/standings.h): each team's rank, matches,
// wins, losses, ties, points for and against and their difference, best first, as a table or with --csv as
// CSV under a header line. An event that cannot be read is said on standard error, and the status is 1.
//
// Errors go to standard error. Exit status: 0 after SIGINT, SIGTERM, SIGHUP or the end of a device; 1 when
// the monitor cannot start (LINK exists and is not a symbolic link, the device cannot be opened, ...); 2 for
// a wrong command line. In virtual mode LINK is removed on exit, if it still points to this monitor's
// terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <QFile>

extern "C" {
#include "framing.h"
#include "robot.h"
}

#include "console/record/record_format.h"
#include "core/command.h"
#include "core/echo_check.h"
#include "core/packet_stream.h"
#include "core/serial_port.h"
#include "core/terminal_text.h"
#include "tools/monitor/standings.h"

namespace {

using namespace vellacorde;
namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// The link to our terminal, removed again when the monitor ends, unless someone has pointed it elsewhere
// since.
class TowerLink {
 public:
  TowerLink(fs::path link, std::string target) : link_(std::move(link)), target_(std::move(target)) {
    struct stat st {};
    if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      throw std::runtime_error("refusing to replace " + link_.string() +
                               ": it exists and is not a symbolic link");
    }
    // Made under a name of its own and renamed over the old link, so the name is never missing or half made.
    const fs::path temporary = link_.string() + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target_.c_str(), temporary.c_str()) != 0) Fail("cannot create " + temporary.string());
    // Checked once more just before: a file that appeared meanwhile must not be replaced either.
    if (::lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      ::unlink(temporary.c_str());
      throw std::runtime_error("refusing to replace " + link_.string() +
                               ": it exists and is not a symbolic link");
    }
    if (::rename(temporary.c_str(), link_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      Fail("cannot create " + link_.string(), error);
    }
  }
  ~TowerLink() {
    std::error_code ec;
    if (fs::read_symlink(link_, ec) == fs::path(target_) && !ec) ::unlink(link_.c_str());
  }
  TowerLink(const TowerLink&) = delete;
  TowerLink& operator=(const TowerLink&) = delete;

 private:
  fs::path link_;
  std::string target_;
};

void MakeRaw(int fd, bool towerLine) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;  // not a terminal: read as it is
  if (towerLine) {
    t = TowerLineSettings(t);
  } else {
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // A pseudo-terminal refuses parity; what it takes of the rest is all a monitor needs.
  ::tcsetattr(fd, TCSANOW, &t);
}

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

// What the four reference robots make of the air, with their own framing code and brickOS's clock: the
// read time of the bytes that complete a packet stands for the time the packet completed.
class RobotsView {
 public:
  explicit RobotsView(std::chrono::steady_clock::time_point start) : start_(start) {
    vc_framing_init(&framing_, {VC_BRICKOS_GAP_MS, VC_BRICKOS_ADJACENT_MS, 1});
  }

  // Lines for a run that the quiet up to `now` has ended, or that `message` heard at `now` ends.
  std::string Quiet(std::chrono::steady_clock::time_point now) {
    return Line(vc_framing_quiet(&framing_, Ms(now)), now);
  }
  std::string Hear(std::chrono::steady_clock::time_point now, std::uint8_t message) {
    return Line(vc_framing_hear(&framing_, Ms(now), message), now);
  }

 private:
  vc_time Ms(std::chrono::steady_clock::time_point t) const {
    return static_cast<vc_time>(std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count());
  }
  static std::string Half(vc_role role, std::uint8_t message) {
    static const char* const drives[] = {"stop", "forward", "reverse", "left", "right"};
    static const char* const effectors[] = {"effector off", "effector forward", "effector reverse"};
    const vc_state state = vc_decode(role, static_cast<unsigned char>(message - 1));
    return std::string(drives[state.drive]) + ", " + effectors[state.effector];
  }
  std::string Line(vc_run run, std::chrono::steady_clock::time_point now) const {
    if (run.verdict == VC_RUN_NONE) return {};
    char head[32];
    std::snprintf(head, sizeof head, "%8.3f  ", std::chrono::duration<double>(now - start_).count());
    std::string line = head + std::string("robots  run of ") + std::to_string(run.length) + "  ";
    if (run.verdict == VC_RUN_PAIR) {
      line += "One takes message " + std::to_string(run.one) + " (LowBot " + Half(VC_LOW_BOT, run.one) +
              "; HighBot " + Half(VC_HIGH_BOT, run.one) + ")  Two takes message " + std::to_string(run.two) +
              " (LowBot " + Half(VC_LOW_BOT, run.two) + "; HighBot " + Half(VC_HIGH_BOT, run.two) + ")";
    } else if (run.verdict == VC_RUN_STOP) {
      line += "all stop";
    } else {
      line += "ignored";
    }
    return line + "\n";
  }

  std::chrono::steady_clock::time_point start_;
  vc_framing framing_{};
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

  static void Write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      throw std::runtime_error("cannot write the output");
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point heardAt_;
  PairPlace place_;
  std::optional<RobotsView> robots_;
};

// Blocks the stop signals and hands them over as a descriptor, read in the same poll as the tower.
Fd StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) Fail("sigprocmask");
  Fd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (fd.get() < 0) Fail("signalfd");
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is reported as a failed write instead
  return fd;
}

// What the virtual tower sends back of what it heard.
struct EchoOptions {
  bool echo = false;
  double noise = 0;
};

class Echo {
 public:
  explicit Echo(EchoOptions options) : options_(options), random_(std::random_device{}()) {}

  // Sent back as it came, unless the line is full: a tower's echo into a receiver nobody reads is lost too.
  void Back(int fd, std::span<const std::uint8_t> bytes) {
    if (!options_.echo) return;
    std::vector<std::uint8_t> echo(bytes.begin(), bytes.end());
    std::bernoulli_distribution garble(options_.noise);
    std::uniform_int_distribution<int> bit(0, 7);
    for (auto& byte : echo) {
      if (options_.noise > 0 && garble(random_))
        byte = static_cast<std::uint8_t>(byte ^ (1u << bit(random_)));
    }
    std::size_t done = 0;
    while (done < echo.size()) {
      const ssize_t n = ::write(fd, echo.data() + done, echo.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }

 private:
  EchoOptions options_;
  std::mt19937 random_;
};

// Reads `source` until a stop signal or its end, printing what it finds.
void Monitor(int source, int signals, bool robots, Echo* echo = nullptr) {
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
    if (echo) echo->Back(source, got);
    for (const auto& event : stream.Feed(got)) {
      printer.Print(event);
    }
  }
}

int RunDevice(const std::string& name, bool robots) {
  const std::string path = DevicePathFor(name);
  Fd signals = StopSignals();
  // No lock and no exclusivity: the monitor watches and must never keep a console from its tower.
  Fd device(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (device.get() < 0) {
    const int error = errno;
    throw std::runtime_error(OpenErrorText(error) + ": " + path);
  }
  MakeRaw(device.get(), true);
  Printer::Write("listening on " + path + "\n");
  Monitor(device.get(), signals.get(), robots);
  return 0;
}

int RunVirtual(const fs::path& link, EchoOptions options, bool robots) {
  Fd signals = StopSignals();
  Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0) Fail("cannot open a pseudo-terminal");
  // Never blocked by an echo that the console does not read.
  ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
    Fail("cannot unlock the pseudo-terminal");
  char name[128];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) Fail("cannot name the pseudo-terminal");
  // Our own hold on the far end: without it the console closing its tower would hang the terminal up, and the
  // master would read as endlessly ready.
  Fd far(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (far.get() < 0) Fail(std::string("cannot open ") + name);
  // Raw at 2400 baud, as a tower's line is: a console reconnecting by the link's name takes a pseudo-terminal
  // only when it looks like that, so that a stranger's terminal that got the same number is left alone.
  MakeRaw(far.get(), true);
  TowerLink tower(link, name);
  Printer::Write("listening on " + link.string() + " (pty " + name + ")\n");
  Echo echo(options);
  Monitor(master.get(), signals.get(), robots, &echo);
  return 0;
}

std::string Seconds(std::int64_t t) {
  char head[32];
  std::snprintf(head, sizeof head, "%8.3f  ", static_cast<double>(t) / 1000.0);
  return head;
}

// A text from the file as one line of ours: a newline in it would forge a line of its own, and control bytes
// would reach the terminal as its commands.
std::string Text(const QString& value) {
  return TerminalText(value.toStdString());
}

std::string Counts(const std::map<QString, std::uint64_t>& counts) {
  std::string out;
  for (const auto& [name, count] : counts) {
    if (!out.empty()) out += ", ";
    out += Text(name) + " " + std::to_string(count);
  }
  return out;
}

// "One: Gearbox Owls, Rust Buckets  Two: Tin Herons".
std::string Teams(const std::array<QStringList, 2>& teams) {
  return "One: " + Text(teams[0].join(", ")) + "  Two: " + Text(teams[1].join(", "));
}

struct RecordPrinter {
  std::string operator()(const record::Start& s) const {
    std::string out = Seconds(0) + "start  " + Text(s.wall) + "  vellacorde " + Text(s.version) + "  tower " +
                      Text(QString::fromStdString(s.tower.device)) + " (" +
                      Text(QString::fromStdString(s.tower.kind)) + ")";
    if (s.match) out += "  match " + std::to_string(s.match->number) + "  " + Teams(s.match->teams);
    return out;
  }
  std::string operator()(const MatchResult& r) const {
    // Entered after the match, on no clock of its own: the seconds column stays empty.
    return std::string(10, ' ') + "result  match " + std::to_string(r.match.number) + "  " +
           std::to_string(r.score[0]) + " to " + std::to_string(r.score[1]) + "  " + Teams(r.match.teams) +
           "  entered " + Text(r.wall);
  }
  std::string operator()(const record::Packet& p) const {
    const std::string_view name = NameOf(p.alliance);
    std::string out = Seconds(p.t) + std::string(name.substr(0, name.find_last_not_of(' ') + 1));
    out += p.written ? "  message " + std::to_string(p.command + 1) : std::string("  failed");
    out += "  command " + std::to_string(p.command) + "  " + DescribeCommand(p.command);
    out += std::string("  ") + NameOf(p.origin);
    if (p.number) out += "  packet " + std::to_string(*p.number);
    if (p.echo) out += "  echo " + Text(*p.echo);
    if (!p.written) out += "  " + Text(p.error);
    return out;
  }
  std::string operator()(const record::Echo& e) const {
    return Seconds(e.t) + "echo  packet " + std::to_string(e.number) + "  " + Text(e.verdict);
  }
  std::string operator()(const record::Stop& s) const {
    return Seconds(s.t) + "stop  " + NameOf(s.reason) +
           (s.startAbandoned ? "  in the start cue: no match ran" : "");
  }
  std::string operator()(const record::Error& e) const {
    return Seconds(e.t) + "error  " + Text(e.text) +
           (e.times > 1 ? "  (" + std::to_string(e.times) + " times)" : "");
  }
  std::string operator()(const record::Hold& h) const {
    return Seconds(h.t) + (h.held ? "hold  " : "release  ") + std::string(NameOf(h.robot));
  }
  std::string operator()(const record::End& e) const {
    std::string out = Seconds(e.t) + "end  packets " + std::to_string(e.totals.written) + " written, " +
                      std::to_string(e.totals.failed) + " failed, " + std::to_string(e.totals.manual) +
                      " manual";
    if (e.totals.longestPairGapMs) {
      out += "  longest gap between pairs " + std::to_string(*e.totals.longestPairGapMs) + " ms";
    }
    if (!e.totals.echo.empty()) out += "  echo " + Counts(e.totals.echo);
    return out;
  }
  std::string operator()(const record::EchoTotals& e) const {
    return Seconds(e.t) + "echo totals  " + (e.counts.empty() ? std::string("none") : Counts(e.counts));
  }
};

int ReadRecord(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot read " + path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail("cannot read " + path);
  if (S_ISDIR(st.st_mode)) Fail("cannot read " + path, EISDIR);
  QFile file;
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
  }
  int status = 0;
  int number = 0;
  while (!file.atEnd()) {
    const QByteArray text = file.readLine();
    if (file.error() != QFileDevice::NoError) {
      throw std::runtime_error("cannot read " + path + ": " + file.errorString().toStdString());
    }
    ++number;
    // Nothing of a line that is not wholly a record line is shown: a half-understood line would read as
    // something it is not.
    const auto line = record::Parse(text);
    if (!line) {
      std::fprintf(stderr, "%s:%d: not a record line\n", path.c_str(), number);
      status = 1;
      continue;
    }
    Printer::Write(std::visit(RecordPrinter{}, *line) + "\n");
  }
  if (number == 0) {
    // The console writes its start line as the match begins: an empty file is no match's record.
    std::fprintf(stderr, "%s: empty, no record lines\n", path.c_str());
    return 1;
  }
  return status;
}

int Usage() {
  std::fputs(
      "usage: vellacorde-monitor [--robots] DEVICE\n"
      "       vellacorde-monitor --virtual LINK [--no-echo] [--noise RATE] [--robots]\n"
      "       vellacorde-monitor --read-record FILE\n"
      "       vellacorde-monitor --standings EVENT [--csv]\n",
      stderr);
  return 2;
}

std::optional<double> Rate(std::string_view text) {
  try {
    std::size_t used = 0;
    const double rate = std::stod(std::string(text), &used);
    if (used != text.size() || !(rate >= 0 && rate <= 1)) return std::nullopt;
    return rate;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The command line, options in any order: one of the modes (a device, --virtual, --read-record, --standings)
// and the options that go with it. Nothing when it is not one the usage shows.
struct CommandLine {
  enum class Mode { Device, Virtual, ReadRecord, Standings };
  Mode mode = Mode::Device;
  std::string path;
  bool robots = false;
  bool csv = false;
  EchoOptions echo{true, 0};
};

std::optional<CommandLine> ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::optional<CommandLine::Mode> mode;
  bool noEcho = false;
  std::optional<double> noise;
  // Each mode and each option once: a second one is a mistake, not a choice.
  const auto setMode = [&](CommandLine::Mode m, const char* path) {
    if (mode || path == nullptr) return false;
    mode = m;
    line.path = path;
    return true;
  };
  const std::array<std::pair<std::string_view, CommandLine::Mode>, 3> modeOptions{{
      {"--virtual", CommandLine::Mode::Virtual},
      {"--read-record", CommandLine::Mode::ReadRecord},
      {"--standings", CommandLine::Mode::Standings},
  }};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    const auto named = std::find_if(modeOptions.begin(), modeOptions.end(),
                                    [&](const auto& option) { return option.first == arg; });
    bool ok = false;
    if (named != modeOptions.end()) {
      ok = setMode(named->second, next);
      ++i;
    } else if (arg == "--noise") {
      ok = !noise && next != nullptr && (noise = Rate(next)).has_value();
      ++i;
    } else if (arg == "--robots") {
      ok = !std::exchange(line.robots, true);
    } else if (arg == "--csv") {
      ok = !std::exchange(line.csv, true);
    } else if (arg == "--no-echo") {
      ok = !std::exchange(noEcho, true);
    } else if (!arg.empty() && arg[0] != '-') {
      ok = setMode(CommandLine::Mode::Device, argv[i]);
    }
    if (!ok) return std::nullopt;
  }
  if (!mode) return std::nullopt;
  line.mode = *mode;
  // Each option belongs to its modes: --csv to the standings, the echo's to the virtual tower, --robots to
  // what reads packets.
  if (line.csv && line.mode != CommandLine::Mode::Standings) return std::nullopt;
  if ((noEcho || noise) && line.mode != CommandLine::Mode::Virtual) return std::nullopt;
  if (line.robots && line.mode != CommandLine::Mode::Device && line.mode != CommandLine::Mode::Virtual)
    return std::nullopt;
  line.echo = EchoOptions{!noEcho, noise.value_or(0)};
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto line = ParseCommandLine(argc, argv);
    if (!line) return Usage();
    switch (line->mode) {
      case CommandLine::Mode::Virtual:
        return RunVirtual(line->path, line->echo, line->robots);
      case CommandLine::Mode::ReadRecord:
        return ReadRecord(line->path);
      case CommandLine::Mode::Standings:
        return monitor::PrintStandings(line->path, line->csv);
      case CommandLine::Mode::Device:
        return RunDevice(line->path, line->robots);
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellacorde-monitor: %s\n", e.what());
    return 1;
  }
}
