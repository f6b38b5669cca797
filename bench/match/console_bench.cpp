// Runs the real console under the X display it is given, drives it as an operator would (xdotool), reads its
// tower as a tower would (a pseudo-terminal), takes its CPU and memory from the kernel's accounting of it,
// and prints one table with the in-process tick figures beside them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/match/bench_support.h"
#include "core/echo_check.h"
#include "core/packet.h"
#include "tests/robots/air_model.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using vellacorde::bench::Now;
using vellacorde::bench::Percentile;
using vellacorde::testing::ChildProcess;
using vellacorde::testing::PseudoTerminal;
using vellacorde::testing::Redirect;
using namespace std::chrono_literals;

// The console writes to the far end; the bench reads the near end, raw, as a tower's reader would set it.
constexpr auto kTowerLine = PseudoTerminal::Master::Raw;

constexpr const char* kConsoleTitle = "Vellacorde Control Centre";
constexpr const char* kPlainTitle = "Vellacorde Bench Window";

struct Options {
  std::string console;
  std::string plainWindow;
  std::string tick;
  std::string robots;
  std::string audience;
  std::string results;
  std::string logs = ".";
  int ticks = 400;
  // Side by side, alternating: a bare window alone varies by a third from one run to the next.
  int startRuns = 21;
  int presses = 100;
  double idleSeconds = 30;
  double matchSeconds = 30;
  // The match on the default traffic, as the robots hear it.
  int robotPresses = 100;
  double stillSeconds = 10;
  double busySeconds = 10;
  // A device that floods the echo: idle, then a match.
  double floodSeconds = 10;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vellacorde-bench: %s\n", what.c_str());
  std::exit(1);
}

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A program the bench started, writing to the end of `log`; stopped by its own id when it is still running at
// the end.
ChildProcess StartLogged(const std::vector<std::string>& argv, const std::string& log) {
  return ChildProcess(argv, {.out = Redirect::AppendTo(log), .err = Redirect::SameAsStdout(), .grace = 5s});
}

// Runs xdotool to its end; returns when it was started and when it had finished.
std::pair<double, double> Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const double started = Now();
  ChildProcess xdotool(argv);
  const auto status = xdotool.WaitExit(10s);
  const double finished = Now();
  if (status != 0) Fail("xdotool failed");
  return {started, finished};
}

// Windows of earlier runs may be gone by the time their map event is read; that is no error here.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

std::string WindowTitle(Display* display, Window window) {
  XTextProperty text{};
  std::string title;
  if (XGetWMName(display, window, &text) != 0 && text.value) {
    title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
  }
  return title;
}

// Keep-alive bytes stand between packets (one to keep the tower awake, nine to keep runs apart) and start
// none: a packet starts with 0x55.
constexpr std::uint8_t kKeepAlive = vellacorde::KeepAliveByte;

// What the console wrote since the last drain, given back to it as a healthy serial tower's echo, so that
// the console runs as it does on a tower that works. Keep-alive bytes are echoed too, then left out.
std::vector<std::uint8_t> DrainEchoing(PseudoTerminal& tower, int* keepAlives = nullptr) {
  auto bytes = tower.Drain();
  if (!bytes.empty() && ::write(tower.master(), bytes.data(), bytes.size()) < 0) Fail("cannot echo");
  std::vector<std::uint8_t> packets;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // Packets come whole from one write, so a keep-alive can only stand where a packet would start.
    if (bytes[at] == kKeepAlive && packets.size() % vellacorde::PacketSize == 0) {
      if (keepAlives) ++*keepAlives;
      continue;
    }
    packets.push_back(bytes[at]);
  }
  return packets;
}

// Waits for a top-level window with this title to be mapped; its id and the time the server said so.
// `meanwhile`, when given, runs whenever the tower has bytes, or every 20 ms.
std::optional<std::pair<Window, double>> WaitForMap(Display* display, const std::string& title,
                                                    ChildProcess& child, double seconds,
                                                    const std::function<void()>& meanwhile = {},
                                                    int tower = -1) {
  const double until = Now() + seconds;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && WindowTitle(display, event.xmap.window) == title) {
        return std::make_pair(event.xmap.window, Now());
      }
    }
    if (!child.Running() || Now() >= until) return std::nullopt;
    pollfd p[2] = {{ConnectionNumber(display), POLLIN, 0}, {tower, POLLIN, 0}};
    ::poll(p, tower < 0 ? 1 : 2, 20);
    if (meanwhile) meanwhile();
  }
}

// What the kernel has counted for the process, over all its threads.
struct Accounting {
  double cpuSeconds = 0;     // utime + stime from /proc/<pid>/stat, in clock ticks
  double runSeconds = 0;     // time on a CPU from each thread's schedstat, in nanoseconds
  long contextSwitches = 0;  // voluntary and involuntary, summed over the threads now alive
  int threads = 0;
};

Accounting ReadAccounting(pid_t pid) {
  Accounting a;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream statFile(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) Fail("cannot read " + dir + "/stat");
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  // After the name: state is field 3, utime 14, stime 15.
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  a.cpuSeconds = (std::stod(f.at(11)) + std::stod(f.at(12))) / ticks;
  for (const auto& task : std::filesystem::directory_iterator(dir + "/task")) {
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) a.runSeconds += nanoseconds * 1e-9;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
        a.contextSwitches += std::stol(line.substr(line.find(':') + 1));
      }
    }
    ++a.threads;
  }
  return a;
}

// A field of /proc/<pid>/status in kB, such as VmHWM.
long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

struct CpuWindow {
  double seconds = 0;
  double percent = 0;  // of one core
  double runPercent = 0;
  double wakeupsPerSecond = 0;
  int threads = 0;
};

// `meanwhile` runs whenever the tower has bytes, or every 100 ms.
CpuWindow MeasureCpu(pid_t pid, double seconds, const std::function<void()>& meanwhile, int tower) {
  const Accounting before = ReadAccounting(pid);
  const double start = Now();
  for (double left = seconds; left > 0; left = start + seconds - Now()) {
    pollfd p{tower, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min(left, 0.1) * 1e3) + 1);
    meanwhile();
  }
  const Accounting after = ReadAccounting(pid);
  CpuWindow w;
  w.seconds = Now() - start;
  w.percent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / w.seconds;
  w.runPercent = 100.0 * (after.runSeconds - before.runSeconds) / w.seconds;
  w.wakeupsPerSecond = static_cast<double>(after.contextSwitches - before.contextSwitches) / w.seconds;
  w.threads = after.threads;
  return w;
}

// Reads the tower until `count` bytes have come or `seconds` have passed; the time of the first byte.
std::pair<std::vector<std::uint8_t>, double> ReadTower(PseudoTerminal& tower, std::size_t count,
                                                       double seconds) {
  std::vector<std::uint8_t> bytes;
  double first = 0;
  const double until = Now() + seconds;
  while (bytes.size() < count) {
    const double left = until - Now();
    if (left <= 0) break;
    pollfd p{tower.master(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1e3) + 1) <= 0) continue;
    const double at = Now();
    const auto fresh = DrainEchoing(tower);
    if (!fresh.empty() && bytes.empty()) first = at;
    bytes.insert(bytes.end(), fresh.begin(), fresh.end());
  }
  return {bytes, first};
}

// The message bytes of whole packets; a malformed packet reads as 0.
std::vector<int> Messages(const std::vector<std::uint8_t>& bytes) {
  std::vector<int> messages;
  for (std::size_t at = 0; at + vellacorde::PacketSize <= bytes.size(); at += vellacorde::PacketSize) {
    const auto parsed = vellacorde::ParsePacket(
        std::span<const std::uint8_t, vellacorde::PacketSize>(bytes.data() + at, vellacorde::PacketSize));
    messages.push_back(parsed ? *parsed : 0);
  }
  return messages;
}

using Figures = std::map<std::string, std::string>;

// Reads the key=value lines a bench program prints; empty when it failed.
Figures ReadFigures(FILE* out) {
  Figures values;
  char line[256];
  while (std::fgets(line, sizeof line, out)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto eq = s.find('=');
    if (eq != std::string::npos) values[s.substr(0, eq)] = s.substr(eq + 1);
  }
  if (::pclose(out) != 0) values.clear();
  return values;
}

// The console's tick and, at the same time, a bare Qt timer of the same period, so that what the machine
// itself does to timers shows beside it.
struct TickFigures {
  Figures console;
  Figures bare;
  Figures withoutPadPolling;
  Figures hearingTower;
};

TickFigures RunTickBench(const Options& o) {
  const std::string common = "'" + o.tick + "' --ticks " + std::to_string(o.ticks);
  FILE* console = ::popen((common + " 2>>'" + o.logs + "/tick.log'").c_str(), "r");
  FILE* bare = ::popen((common + " --bare 2>>'" + o.logs + "/tick-bare.log'").c_str(), "r");
  // And the console once more with its joystick polling stopped, to show what that polling costs with no pad.
  FILE* noPads = ::popen((common + " --no-pad-polling 2>>'" + o.logs + "/tick-no-pads.log'").c_str(), "r");
  // And hearing the tower, as the program does, on a pseudo-terminal that echoes every byte.
  FILE* heard = ::popen((common + " --hear-tower 2>>'" + o.logs + "/tick-heard.log'").c_str(), "r");
  if (!console || !bare || !noPads || !heard) Fail("cannot run " + o.tick);
  TickFigures figures{ReadFigures(console), ReadFigures(bare), ReadFigures(noPads), ReadFigures(heard)};
  for (const auto* f : {&figures.console, &figures.bare, &figures.withoutPadPolling, &figures.hearingTower}) {
    if (!f->contains("tick_count")) Fail("the tick bench failed; see " + o.logs + "/tick*.log");
  }
  return figures;
}

// The robots' side in simulated time (robots_bench.cpp): the real match's traffic heard by both firmwares.
Figures RunRobotsBench(const Options& o) {
  FILE* out = ::popen(("'" + o.robots + "' 2>>'" + o.logs + "/robots.log'").c_str(), "r");
  if (!out) Fail("cannot run " + o.robots);
  Figures figures = ReadFigures(out);
  if (!figures.contains("killed_runs")) Fail("the robots bench failed; see " + o.logs + "/robots.log");
  return figures;
}

// The audience display and F9 with the largest list the console takes (audience_bench.cpp), in-process.
Figures RunAudienceBench(const Options& o) {
  if (o.audience.empty()) return {};
  FILE* out = ::popen(("'" + o.audience + "' 2>>'" + o.logs + "/audience.log'").c_str(), "r");
  if (!out) Fail("cannot run " + o.audience);
  Figures figures = ReadFigures(out);
  if (!figures.contains("teams")) Fail("the audience bench failed; see " + o.logs + "/audience.log");
  return figures;
}

struct StartUp {
  std::vector<double> console;
  std::vector<double> plain;
};

double TimeToMap(Display* display, const Options& o, bool console) {
  std::optional<PseudoTerminal> tower;
  std::vector<std::string> argv{console ? o.console : o.plainWindow};
  if (console) {
    tower.emplace(kTowerLine);
    argv.insert(argv.end(), {"--tower", tower->slavePath()});
  }
  XSync(display, True);  // drop what earlier runs left in the queue
  const double started = Now();
  ChildProcess child = StartLogged(argv, o.logs + "/startup.log");
  const auto mapped = WaitForMap(display, console ? kConsoleTitle : kPlainTitle, child, 30);
  if (!mapped) Fail(std::string("no window from ") + argv[0]);
  return (mapped->second - started) * 1e3;
}

StartUp MeasureStartUp(Display* display, const Options& o) {
  StartUp s;
  // One run of each first, unrecorded, so that both are measured with the libraries in the page cache.
  TimeToMap(display, o, true);
  TimeToMap(display, o, false);
  for (int i = 0; i < o.startRuns; ++i) {
    s.console.push_back(TimeToMap(display, o, true));
    Sleep(0.2);
    s.plain.push_back(TimeToMap(display, o, false));
    Sleep(0.2);
  }
  return s;
}

struct Session {
  CpuWindow idle;
  CpuWindow match;
  CpuWindow matchWithKeys;
  long peakRssKb = 0;
  long maxRssKb = 0;  // from wait4 at the end, as a cross-check
  double totalCpuSeconds = 0;
  double burstMs = 0;  // F9 to the first all-stop byte
  int burstPackets = 0;
  bool burstAllStops = false;
  bool quietAtStart = false;
  int keepAlives = 0;                   // lone 0xFF bytes the console wrote to keep the tower awake
  std::vector<double> latencyMs;        // from the server's key event to the first byte of the pair
  std::vector<double> launchLatencyMs;  // from launching xdotool to the first byte of the pair
  std::vector<double> xdotoolMs;        // from launching xdotool to its key event
  int unseenKeys = 0;                   // pairs whose key event the bench did not see
  int lost = 0;                         // presses whose pair did not come within a second
  int wrongPairs = 0;                   // pairs that came but were not the expected commands
  int exitStatus = -1;
  int exitPackets = 0;
};

Session RunSession(Display* display, const Options& o) {
  Session s;
  PseudoTerminal tower(kTowerLine);
  XSync(display, True);
  // The plain traffic, every change at the next tick and nothing else, which the key-to-wire target is for.
  ChildProcess console =
      StartLogged({o.console, "--tower", tower.slavePath(), "--pair-spacing", "0", "--refresh", "0"},
                  o.logs + "/console.log");
  // The tower is read and echoed from the start, as a serial tower would, so that the console sees a healthy
  // tower; before F9 it may only keep the tower awake.
  s.quietAtStart = true;
  const auto beforeMatch = [&] {
    if (!DrainEchoing(tower, &s.keepAlives).empty()) s.quietAtStart = false;
  };
  const auto mapped = WaitForMap(display, kConsoleTitle, console, 30, beforeMatch, tower.master());
  if (!mapped) Fail("the console did not open its window; see " + o.logs + "/console.log");
  // No window manager on a bare server: the bench gives the window the keyboard itself.
  XSetInputFocus(display, mapped->first, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  MeasureCpu(console.pid(), 1.0, beforeMatch, tower.master());

  s.idle = MeasureCpu(console.pid(), o.idleSeconds, beforeMatch, tower.master());

  const double f9 = Xdotool({"key", "F9"}).first;
  const auto [burst, firstByte] = ReadTower(tower, 6 * vellacorde::PacketSize, 3.0);
  s.burstMs = (firstByte - f9) * 1e3;
  const auto burstMessages = Messages(burst);
  s.burstPackets = static_cast<int>(burstMessages.size());
  s.burstAllStops = s.burstPackets == 6 && burst.size() == 6 * vellacorde::PacketSize;
  for (int m : burstMessages) s.burstAllStops = s.burstAllStops && m == vellacorde::MessageFor(0);
  // The start cue holds the window for about 3.5 s; the clock starts after it.
  for (const double until = Now() + 5.0; Now() < until;) ReadTower(tower, 1, until - Now());

  s.match = MeasureCpu(
      console.pid(), o.matchSeconds, [&] { DrainEchoing(tower); }, tower.master());

  // Alternating press and release of R: each gives a pair, Alliance One's command 45 and then back to 0. The
  // bench takes the key events on the console's window too, so a press is timed from the moment the server
  // handed it out, not from when xdotool was launched.
  XSelectInput(display, mapped->first, KeyPressMask | KeyReleaseMask);
  XSync(display, True);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> gap(0.12, 0.32);
  const Accounting before = ReadAccounting(console.pid());
  const double keysStart = Now();
  for (int i = 0; i < o.presses; ++i) {
    const bool down = i % 2 == 0;
    XSync(display, True);
    const double launched = Now();
    ChildProcess xdotool({"xdotool", down ? "keydown" : "keyup", "r"});
    double keyAt = 0;
    double wireAt = 0;
    std::vector<std::uint8_t> pair;
    const double until = launched + 1.5;
    while (pair.size() < 2 * vellacorde::PacketSize && Now() < until) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (keyAt == 0 && event.type == (down ? KeyPress : KeyRelease)) keyAt = Now();
      }
      pollfd p[2] = {{ConnectionNumber(display), POLLIN, 0}, {tower.master(), POLLIN, 0}};
      if (::poll(p, 2, 10) <= 0) continue;
      if (p[1].revents & POLLIN) {
        const double at = Now();
        const auto fresh = DrainEchoing(tower);
        if (!fresh.empty() && pair.empty()) wireAt = at;
        pair.insert(pair.end(), fresh.begin(), fresh.end());
      }
    }
    if (xdotool.WaitExit(10s) != 0) Fail("xdotool failed");
    if (pair.empty()) {
      ++s.lost;
    } else {
      s.launchLatencyMs.push_back((wireAt - launched) * 1e3);
      if (keyAt > 0 && keyAt <= wireAt) {
        s.latencyMs.push_back((wireAt - keyAt) * 1e3);
        s.xdotoolMs.push_back((keyAt - launched) * 1e3);
      } else {
        ++s.unseenKeys;
      }
      const auto m = Messages(pair);
      const int wanted = vellacorde::MessageFor(down ? 45 : 0);
      if (pair.size() != 2 * vellacorde::PacketSize || m.size() != 2 || m[0] != wanted ||
          m[1] != vellacorde::MessageFor(0)) {
        ++s.wrongPairs;
      }
    }
    Sleep(gap(random));
  }
  const Accounting after = ReadAccounting(console.pid());
  s.matchWithKeys.seconds = Now() - keysStart;
  s.matchWithKeys.percent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / s.matchWithKeys.seconds;
  s.matchWithKeys.runPercent = 100.0 * (after.runSeconds - before.runSeconds) / s.matchWithKeys.seconds;
  s.matchWithKeys.wakeupsPerSecond =
      static_cast<double>(after.contextSwitches - before.contextSwitches) / s.matchWithKeys.seconds;
  s.matchWithKeys.threads = after.threads;

  s.peakRssKb = StatusKilobytes(console.pid(), "VmHWM");
  Xdotool({"key", "F4"});
  s.exitStatus = console.WaitExit(10s).value_or(-1);
  s.maxRssKb = console.usage().ru_maxrss;
  s.totalCpuSeconds =
      static_cast<double>(console.usage().ru_utime.tv_sec + console.usage().ru_stime.tv_sec) +
      static_cast<double>(console.usage().ru_utime.tv_usec + console.usage().ru_stime.tv_usec) * 1e-6;
  s.exitPackets = static_cast<int>(Messages(ReadTower(tower, 4 * vellacorde::PacketSize, 1.0).first).size());
  return s;
}

std::string Fixed(double value, int decimals);

// What the tower received and the key events the console's window got, each with the time the bench saw it.
struct Timeline {
  double base = 0;
  std::vector<std::pair<double, std::vector<std::uint8_t>>> writes;
  std::vector<std::pair<double, bool>> keys;  // true for a press
};

// Reads the X events and the tower (echoing it) until `until`.
void Pump(Display* display, PseudoTerminal& tower, Timeline& t, double until) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease)
        t.keys.push_back({Now(), event.type == KeyPress});
    }
    const double left = until - Now();
    if (left <= 0) return;
    pollfd p[2] = {{ConnectionNumber(display), POLLIN, 0}, {tower.master(), POLLIN, 0}};
    ::poll(p, 2, std::min(10, static_cast<int>(left * 1e3) + 1));
    if (p[1].revents & POLLIN) {
      const double at = Now();
      auto bytes = tower.Drain();
      if (!bytes.empty() && ::write(tower.master(), bytes.data(), bytes.size()) < 0) Fail("cannot echo");
      if (!bytes.empty()) t.writes.push_back({at, std::move(bytes)});
    }
  }
}

// The writes on a 2400 baud line, in ms from the timeline's base: each packet completes at the later of its
// write and the line's free time, plus its 41.25 ms.
vellacorde::robots::Air OnTheLine(const Timeline& t) {
  vellacorde::robots::Air air;
  std::vector<std::uint8_t> partial;
  for (const auto& [at, bytes] : t.writes) {
    const double ms = (at - t.base) * 1e3;
    for (std::uint8_t byte : bytes) {
      if (partial.empty() && byte == kKeepAlive) {
        air.KeepAlive(ms);
        continue;
      }
      partial.push_back(byte);
      if (partial.size() < vellacorde::PacketSize) continue;
      const int message = Messages(partial).front();
      air.Wire(ms, {{static_cast<unsigned char>(message), vellacorde::robots::For::Nobody}});
      partial.clear();
    }
  }
  return air;
}

// The pairs brickOS's framing takes, each with the time it takes it (ms) and Alliance One's command.
std::vector<std::pair<double, int>> TakenPairs(const std::vector<vellacorde::robots::Transmission>& heard) {
  vc_framing framing;
  vc_framing_init(&framing, {VC_BRICKOS_GAP_MS, VC_BRICKOS_ADJACENT_MS, 1});
  std::vector<std::pair<double, int>> taken;
  const auto take = [&](vc_run run, vc_time now) {
    // Two all-stops back to back are One's release with Two at rest: command 0, there and then.
    if (run.verdict == VC_RUN_PAIR) taken.push_back({static_cast<double>(now), run.one - 1});
    if (run.verdict == VC_RUN_STOP) taken.push_back({static_cast<double>(now), 0});
  };
  if (heard.empty()) return taken;
  std::size_t next = 0;
  const auto until = static_cast<vc_time>(heard.back().end) + 1000;
  for (vc_time now = 0; now <= until; ++now) {
    while (next < heard.size() && heard[next].end <= static_cast<double>(now)) {
      take(vc_framing_hear(&framing, now, heard[next++].message), now);
    }
    take(vc_framing_quiet(&framing, now), now);
  }
  return taken;
}

// The share of [from, to] (ms) that the console's packets were on the air.
double AirShare(const std::vector<vellacorde::robots::Transmission>& heard, double from, double to) {
  double busy = 0;
  for (const auto& t : heard) busy += std::max(0.0, std::min(t.end, to) - std::max(t.begin, from));
  return 100.0 * busy / (to - from);
}

struct RobotSession {
  double stillShare = 0;
  double busyShare = 0;
  double stillSeconds = 0;
  double busySeconds = 0;
  int busyChanges = 0;
  std::vector<double> keyToRobotMs;  // key event to brickOS taking the pair that carries it
  int unseenKeys = 0;
  int untaken = 0;  // key changes that no pair brought to the robot
  // The same changes under the standard firmware at 2 ms a byte code: key event to the NQC program's outputs.
  std::vector<double> keyToNqcMs;
  int nqcUntaken = 0;
  int nqcAfterNext = 0;  // of them shown only after the key's next change
};

RobotSession RunRobotSession(Display* display, const Options& o) {
  RobotSession r;
  PseudoTerminal tower(kTowerLine);
  Timeline t;
  XSync(display, True);
  t.base = Now();
  ChildProcess console =
      StartLogged({o.console, "--tower", tower.slavePath()}, o.logs + "/console-robots.log");
  const auto mapped = WaitForMap(
      display, kConsoleTitle, console, 30, [&] { DrainEchoing(tower); }, tower.master());
  if (!mapped) Fail("the console did not open its window; see " + o.logs + "/console-robots.log");
  XSetInputFocus(display, mapped->first, RevertToPointerRoot, CurrentTime);
  XSelectInput(display, mapped->first, KeyPressMask | KeyReleaseMask);
  XSync(display, False);
  Pump(display, tower, t, Now() + 1.0);
  std::deque<ChildProcess> xdotools;
  const auto key = [&](bool down) {
    xdotools.emplace_back(std::vector<std::string>{"xdotool", down ? "keydown" : "keyup", "r"});
  };

  xdotools.emplace_back(std::vector<std::string>{"xdotool", "key", "F9"});
  // The burst and the start cue; the clock starts after it.
  Pump(display, tower, t, Now() + 5.0);
  t.keys.clear();

  const double stillFrom = Now();
  Pump(display, tower, t, stillFrom + o.stillSeconds);
  const double stillTo = Now();

  // R pressed and released in turn on a 100 ms grid.
  const double busyFrom = Now();
  for (int i = 0; i * 0.1 < o.busySeconds; ++i) {
    Pump(display, tower, t, busyFrom + i * 0.1);
    key(i % 2 == 0);
    ++r.busyChanges;
  }
  Pump(display, tower, t, busyFrom + o.busySeconds);
  const double busyTo = Now();
  if (r.busyChanges % 2 == 1) key(false);
  Pump(display, tower, t, Now() + 1.0);

  // Presses and releases a driver's pace apart, each timed from the key event the window got.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> gap(0.35, 0.65);
  std::vector<std::pair<double, int>> changes;  // key event, and the command it makes
  for (int i = 0; i < o.robotPresses; ++i) {
    const bool down = i % 2 == 0;
    const std::size_t seen = t.keys.size();
    key(down);
    Pump(display, tower, t, Now() + gap(random));
    const auto event = std::find_if(t.keys.begin() + static_cast<std::ptrdiff_t>(seen), t.keys.end(),
                                    [&](const auto& k) { return k.second == down; });
    if (event == t.keys.end()) {
      ++r.unseenKeys;
      continue;
    }
    changes.push_back({(event->first - t.base) * 1e3, down ? 45 : 0});
  }
  Pump(display, tower, t, Now() + 1.0);
  for (ChildProcess& x : xdotools) x.WaitExit(10s);
  xdotools.clear();
  xdotools.emplace_back(std::vector<std::string>{"xdotool", "key", "F4"});
  console.WaitExit(10s);

  const auto heard = OnTheLine(t).Heard();
  const auto ms = [&](double at) { return (at - t.base) * 1e3; };
  r.stillSeconds = stillTo - stillFrom;
  r.busySeconds = busyTo - busyFrom;
  r.stillShare = AirShare(heard, ms(stillFrom), ms(stillTo));
  r.busyShare = AirShare(heard, ms(busyFrom), ms(busyTo));
  const auto taken = TakenPairs(heard);
  // The whole timeline, for reading a figure back: key changes, packets on the modelled line, pairs taken.
  std::ofstream timeline(o.logs + "/robots-timeline.txt");
  std::vector<std::pair<double, std::string>> lines;
  for (const auto& [at, command] : changes) lines.push_back({at, "key, command " + std::to_string(command)});
  for (const auto& h : heard) {
    lines.push_back(
        {h.begin, "on the air until " + Fixed(h.end, 1) + ", message " + std::to_string(h.message)});
  }
  for (const auto& [at, command] : taken)
    lines.push_back({at, "taken, Alliance One's command " + std::to_string(command)});
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, text] : lines) timeline << Fixed(at, 1) << "  " << text << "\n";
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto [at, command] = changes[i];
    const double before = i + 1 < changes.size() ? changes[i + 1].first : 1e300;
    const auto pair = std::find_if(taken.begin(), taken.end(),
                                   [&](const auto& p) { return p.first >= at && p.second == command; });
    if (pair == taken.end() || pair->first > before) {
      ++r.untaken;
      continue;
    }
    r.keyToRobotMs.push_back(pair->first - at);
  }
  // The standard firmware at 2 ms a byte code: the compiled NQC program in the interpreter, Alliance One's
  // HighBot (R drives it forward), from the key event to its outputs showing the change.
  if (!heard.empty()) {
    const auto nqc =
        vellacorde::robots::RunRcx(heard, VC_ALLIANCE_ONE, VC_HIGH_BOT, heard.back().end + 1500, {2.0, 3.7});
    // A change is looked for from when the one before it showed: a key released before its robot showed the
    // press shows the press late, then the release. It counts as never shown when its robot has not shown it
    // by the key event after the next.
    double previousShown = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const auto [at, command] = changes[i];
      const double before = i + 1 < changes.size() ? changes[i + 1].first : 1e300;
      const double bound = i + 2 < changes.size() ? changes[i + 2].first : 1e300;
      const double from = std::max(at, previousShown);
      const vc_state want = vc_decode(VC_HIGH_BOT, static_cast<unsigned char>(command));
      if (vellacorde::robots::Same(vellacorde::robots::StateAt(nqc, from), want)) continue;
      const auto shown = std::find_if(nqc.states.begin(), nqc.states.end(), [&](const auto& s) {
        return s.first >= from && vellacorde::robots::Same(s.second, want);
      });
      if (shown == nqc.states.end() || shown->first > bound) {
        ++r.nqcUntaken;
        continue;
      }
      if (shown->first > before) ++r.nqcAfterNext;
      previousShown = shown->first;
      r.keyToNqcMs.push_back(shown->first - at);
    }
  }
  return r;
}

// The console on a device that never runs dry, /dev/zero: every read of its echo brings a full buffer of
// bytes nobody wrote. It is read at the watch's pace, not the CPU's, and shown once as foreign traffic.
struct FloodSession {
  CpuWindow idle;
  CpuWindow match;
  int towerLines = 0;  // "tower: ..." lines on stderr
  std::string lastTowerLine;
};

FloodSession RunFloodSession(Display* display, const Options& o) {
  FloodSession f;
  XSync(display, True);
  const std::string log = o.logs + "/console-flood.log";
  ChildProcess console = StartLogged({o.console, "--tower", "/dev/zero", "--no-start-check"}, log);
  const auto mapped = WaitForMap(display, kConsoleTitle, console, 30);
  if (!mapped) Fail("the console did not open its window on /dev/zero; see " + log);
  XSetInputFocus(display, mapped->first, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  Sleep(1.0);
  const auto nothing = [] {};
  f.idle = MeasureCpu(console.pid(), o.floodSeconds, nothing, -1);
  Xdotool({"key", "F9"});
  // The start cue holds the window for about 3.5 s; the clock starts after it.
  Sleep(5.0);
  f.match = MeasureCpu(console.pid(), o.floodSeconds, nothing, -1);
  Xdotool({"key", "F4"});
  if (console.WaitExit(10s) != 0) Fail("the console on /dev/zero did not end with status 0; see " + log);
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("vellacorde: tower: ")) {
      ++f.towerLines;
      f.lastTowerLine = line.substr(std::string("vellacorde: ").size());
    }
  }
  return f;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Yes(bool met) {
  return met ? "yes" : "**no**";
}

std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("model name")) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// The rows of the audience bench: each view's paint with the largest list, and F9 against a small list.
std::string AudienceRows(const Figures& a) {
  if (a.empty()) return {};
  const auto v = [&](const std::string& key) { return std::stod(a.at(key)); };
  const std::vector<std::pair<std::string, std::string>> views{
      {"next_match", "next match"}, {"get_ready", "get ready"}, {"clock", "clock"},
      {"ended", "ended"},           {"result", "result"},       {"standings", "standings"},
      {"break", "break"},           {"message", "message"},     {"blank", "blank"}};
  constexpr double frame = 1000.0 / 60;
  std::ostringstream t;
  for (const std::string at : {"", "4k_"}) {
    double worst = 0;
    std::ostringstream cells;
    for (const auto& [key, name] : views) {
      if (!cells.str().empty()) cells << "; ";
      cells << name << " " << Fixed(v("paint_" + at + key + "_median_ms"), 1) << " / "
            << Fixed(v("paint_" + at + key + "_worst_ms"), 1);
      worst = std::max(worst, v("paint_" + at + key + "_worst_ms"));
    }
    worst = std::max(worst, v("paint_" + at + "new_second_worst_ms"));
    t << "| Audience display, each view's paint with the largest list (9,999 matches, "
      << Fixed(v("teams"), 0) << " teams), " << (at.empty() ? "1920 x 1080" : "3840 x 2160")
      << ", offscreen, median / worst of 30 (ms) | " << cells.str() << "; a new second of the clock "
      << Fixed(v("paint_" + at + "new_second_median_ms"), 1) << " / "
      << Fixed(v("paint_" + at + "new_second_worst_ms"), 1) << " | every paint within a frame ("
      << Fixed(frame, 1) << " ms) | " << Yes(worst <= frame) << " |\n";
  }
  t << "| F9 to the first packet of the start burst, right behind Ctrl+N, in-process: largest list against a "
       "list of 20 | median "
    << Fixed(v("burst_large_median_ms"), 2) << " ms, worst " << Fixed(v("burst_large_worst_ms"), 2)
    << " ms against median " << Fixed(v("burst_small_median_ms"), 2) << " ms, worst "
    << Fixed(v("burst_small_worst_ms"), 2) << " ms | as soon as with the small list (within 1 ms) | "
    << Yes(v("burst_large_median_ms") <= v("burst_small_median_ms") + 1) << " |\n";
  t << "| Between matches on the largest list: Ctrl+N (the current match kept on the disk); a result "
       "confirmed "
       "(kept, then every team's standing computed once); the standings alone | "
    << Fixed(v("next_large_median_ms"), 0) << " ms; " << Fixed(v("confirm_large_ms"), 0) << " ms; "
    << Fixed(v("standings_compute_ms"), 0) << " ms | - | - |\n";
  return t.str();
}

std::string Table(const TickFigures& ticks, const StartUp& start, const Session& s, const RobotSession& r,
                  const FloodSession& flood, const Figures& robots, const Figures& audience) {
  const Figures& tick = ticks.console;
  const auto value = [&](const char* key) { return std::stod(tick.at(key)); };
  const auto reference = [&](const char* key) { return std::stod(ticks.bare.at(key)); };
  std::ostringstream t;
  const std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
  utsname host{};
  ::uname(&host);
  t << "Measured " << date << " on " << std::thread::hardware_concurrency() << " cores (" << CpuModel()
    << "), " << host.sysname << " " << host.release << ", Release build, Xvfb without a window manager.\n\n";

  const double tickP99 = value("tick_dev_p99_ms");
  const double latP99 = Percentile(s.latencyMs, 99);
  const double consoleStart = Percentile(start.console, 50);
  const double plainStart = Percentile(start.plain, 50);
  constexpr double kByteBits = 1 + 8 + 1 + 1;  // start, data, odd parity, stop
  const double packetMs = 9 * kByteBits / 2400.0 * 1e3;

  t << "| Measure | Result | Target or reference | Met |\n";
  t << "|---|---|---|---|\n";
  t << "| Match tick, deviation of each interval from 100 ms (" << tick.at("tick_count")
    << " ticks, in-process, real clock) | median " << Fixed(value("tick_dev_median_ms"), 2) << " ms, p99 "
    << Fixed(tickP99, 2) << " ms, worst " << Fixed(value("tick_dev_worst_ms"), 2)
    << " ms (a bare Qt 100 ms timer at the same time: median " << Fixed(reference("tick_dev_median_ms"), 2)
    << " ms, p99 " << Fixed(reference("tick_dev_p99_ms"), 2) << " ms, worst "
    << Fixed(reference("tick_dev_worst_ms"), 2) << " ms) | p99 under 5 ms | " << Yes(tickP99 < 5) << " |\n";
  t << "| Match tick, lateness against a perfect 100 ms clock through its earliest tick; handler time | "
       "median "
    << Fixed(value("tick_late_median_ms"), 2) << " ms, worst " << Fixed(value("tick_late_worst_ms"), 2)
    << " ms, last " << Fixed(value("tick_late_last_ms"), 2) << " ms"
    << (value("tick_late_last_ms") < 5 ? " (no drift)" : "") << "; handler median "
    << Fixed(value("tick_handler_median_us"), 0) << " us, worst " << Fixed(value("tick_handler_worst_us"), 0)
    << " us | - | - |\n";
  const auto cpu = [&](const CpuWindow& w) {
    return Fixed(w.percent, 2) + " % of one core (scheduler's own count: " + Fixed(w.runPercent, 3) +
           " %), " + Fixed(w.wakeupsPerSecond, 0) + " context switches/s";
  };
  t << "| CPU, running match (" << Fixed(s.match.seconds, 0) << " s, no input) | " << cpu(s.match) << ", "
    << s.match.threads << " threads | under 1 % (an idle-driven timer: 100 %) | " << Yes(s.match.percent < 1)
    << " |\n";
  t << "| CPU, running match with a key event every ~0.25 s (" << Fixed(s.matchWithKeys.seconds, 0)
    << " s) | " << cpu(s.matchWithKeys) << " | under 1 % | " << Yes(s.matchWithKeys.percent < 1) << " |\n";
  t << "| CPU, idle (" << Fixed(s.idle.seconds, 0) << " s) | " << cpu(s.idle) << " | - | - |\n";
  t << "| CPU in-process, match with keys every 0.23 s, no pad attached | "
    << Fixed(value("tick_process_cpu_percent"), 2) << " % as built; "
    << Fixed(std::stod(ticks.withoutPadPolling.at("tick_process_cpu_percent")), 2)
    << " % with the 30 ms joystick poll stopped | - | - |\n";
  const Figures& heard = ticks.hearingTower;
  t << "| CPU in-process, the same match with echo checking on (the tower echoes every byte) | "
    << Fixed(std::stod(heard.at("tick_process_cpu_percent")), 2)
    << " % (tower: " << (heard.contains("tick_tower") ? heard.at("tick_tower") : "?") << "), against "
    << Fixed(value("tick_process_cpu_percent"), 2) << " % without; handler median "
    << Fixed(std::stod(heard.at("tick_handler_median_us")), 0) << " us against "
    << Fixed(value("tick_handler_median_us"), 0) << " us | - | - |\n";
  const bool floodOnce = flood.towerLines == 1 && flood.lastTowerLine == "tower: foreign traffic";
  t << "| CPU, tower that floods its echo (`--tower /dev/zero`), idle and running match ("
    << Fixed(flood.idle.seconds, 0) << " s each) | idle " << Fixed(flood.idle.percent, 2) << " %, match "
    << Fixed(flood.match.percent, 2) << " % of one core; "
    << (floodOnce ? "`tower: foreign traffic` once"
                  : std::to_string(flood.towerLines) + " tower lines, the last `" + flood.lastTowerLine + "`")
    << " | under 5 % and one tower line (read whenever it has bytes: 97 %) | "
    << Yes(flood.idle.percent < 5 && flood.match.percent < 5 && floodOnce) << " |\n";
  t << "| Peak RSS (VmHWM) | " << Fixed(static_cast<double>(s.peakRssKb) / 1024.0, 1) << " MiB | - | - |\n";
  t << "| Key-to-wire, key event to first byte of its pair, console started with `--pair-spacing 0 --refresh "
       "0` ("
    << s.latencyMs.size() << " presses, " << s.lost << " lost, " << s.wrongPairs << " wrong, " << s.unseenKeys
    << " unseen) | median " << Fixed(Percentile(s.latencyMs, 50), 1) << " ms, p99 " << Fixed(latP99, 1)
    << " ms, worst " << Fixed(Percentile(s.latencyMs, 100), 1)
    << " ms | p99 under 110 ms; floor: uniform 0..100 ms within a tick, "
    << "plus the write | " << Yes(latP99 < 110 && s.lost == 0 && s.wrongPairs == 0) << " |\n";
  t << "| Key-to-wire counted from launching xdotool (its own start-up: median "
    << Fixed(Percentile(s.xdotoolMs, 50), 1) << " ms) | median "
    << Fixed(Percentile(s.launchLatencyMs, 50), 1) << " ms, p99 "
    << Fixed(Percentile(s.launchLatencyMs, 99), 1) << " ms, worst "
    << Fixed(Percentile(s.launchLatencyMs, 100), 1) << " ms | - | - |\n";
  const double robotMedian = Percentile(r.keyToRobotMs, 50);
  const double robotP99 = Percentile(r.keyToRobotMs, 99);
  t << "| Key-to-robot, key event to the brickOS framing taking the pair that carries it, default traffic on "
       "the "
       "modelled 2400 baud line ("
    << r.keyToRobotMs.size() << " changes, " << r.untaken << " never taken, " << r.unseenKeys
    << " unseen) | median " << Fixed(robotMedian, 1) << " ms, p99 " << Fixed(robotP99, 1) << " ms, worst "
    << Fixed(Percentile(r.keyToRobotMs, 100), 1)
    << " ms | median under 200 ms, p99 under 350 ms; floor: uniform 0..100 ms to the tick, the pair's "
    << Fixed(2 * packetMs, 1) << " ms on the air and the " << VC_BRICKOS_ADJACENT_MS + 1
    << " ms without a third packet after it | "
    << Yes(robotMedian <= 200 && robotP99 <= 350 && r.untaken == 0) << " |\n";
  const double nqcMedian = Percentile(r.keyToNqcMs, 50);
  const double nqcP99 = Percentile(r.keyToNqcMs, 99);
  t << "| Key-to-robot under the standard firmware at 2 ms a byte code, key event to the compiled NQC "
       "program's "
       "outputs in the byte-code interpreter, the same session ("
    << r.keyToNqcMs.size() << " changes, " << r.nqcAfterNext << " of them shown after the key's next change, "
    << r.nqcUntaken << " never shown) | median " << Fixed(nqcMedian, 1) << " ms, p99 " << Fixed(nqcP99, 1)
    << " ms, worst " << Fixed(Percentile(r.keyToNqcMs, 100), 1)
    << " ms | median at most 320 ms, p99 at most 550 ms; floor about 250 ms: the tick, the pair's 82.5 ms, "
       "the quiet that makes it a pair | "
    << Yes(nqcMedian <= 320 && nqcP99 <= 550 && r.nqcUntaken == 0) << " |\n";
  const auto figure = [&](const std::string& key) { return std::stod(robots.at(key)); };
  const auto percent = [&](const std::string& key) { return Fixed(figure(key), 2) + " %"; };
  const auto stopped = [&](const std::string& pattern, const char* cost) {
    return std::string(cost) + " ms: " + percent(pattern + "_nqc" + cost + "_stopped") +
           " (5 % lost: " + percent(pattern + "_nqc" + cost + "_stopped_loss") + ")";
  };
  const bool every400 = figure("change400_nqc2.0_stopped") <= 1 && figure("change400_nqc3.2_stopped") <= 1 &&
                        figure("change400_nqc2.0_stopped_loss") <= 3 &&
                        figure("change400_nqc3.2_stopped_loss") <= 3;
  t << "| Standard firmware, Alliance One's LowBot and HighBot stopped while they should drive: the real "
       "match's "
       "traffic (110 s, simulated), One's command changing every 400 ms between two drive commands, Two at "
       "rest "
       "| "
    << stopped("change400", "2.0") << "; " << stopped("change400", "3.2") << "; "
    << stopped("change400", "1.0") << "; " << stopped("change400", "4.0")
    << " | at most 1 % without loss, 3 % at 5 % loss, at 2.0 and 3.2 ms a byte code | " << Yes(every400)
    << " |\n";
  t << "| The same, One's command changing every 200 ms | " << stopped("change200", "2.0") << "; "
    << stopped("change200", "3.2") << "; " << stopped("change200", "1.0") << "; "
    << stopped("change200", "4.0") << " | shown; aim at most 5 % at 2.0 ms a byte code | "
    << Yes(figure("change200_nqc2.0_stopped") <= 5) << " |\n";
  t << "| brickOS, the same robots, every 400 ms / every 200 ms, Two at rest | without loss "
    << percent("change400_brickos_stopped") << " / " << percent("change200_brickos_stopped") << "; 5 % lost "
    << percent("change400_brickos_stopped_loss") << " / " << percent("change200_brickos_stopped_loss")
    << " | at most 0.5 % at 5 % loss | "
    << Yes(figure("change400_brickos_stopped_loss") <= 0.5 && figure("change200_brickos_stopped_loss") <= 0.5)
    << " |\n";
  t << "| Another alliance's command taken, every loss of one or two packets of 4 s of each pattern, all "
       "four "
       "robots, brickOS and the standard firmware at 2.0 and 3.2 ms | "
    << Fixed(figure("other_alliance_wrong"), 0) << " of " << Fixed(figure("other_alliance_runs"), 0)
    << " runs | none | " << Yes(figure("other_alliance_wrong") == 0) << " |\n";
  const bool stopsObeyed = figure("stop_nqc2.0_obeyed") == figure("stop_nqc2.0_tried") &&
                           figure("stop_nqc3.2_obeyed") == figure("stop_nqc3.2_tried") &&
                           figure("stop_brickos_obeyed") == figure("stop_brickos_tried");
  t << "| Stop Game right behind the last pair: standard firmware with any one of the stop's packets lost (a "
       "damaged byte loses its packet), stopped sooner than its dead-man would; brickOS with any one byte of "
       "the last pair or the stop read as any other value, unreadable or missing, stopped within 0.5 s | "
    << "standard firmware " << Fixed(figure("stop_nqc2.0_obeyed"), 0) << " of "
    << Fixed(figure("stop_nqc2.0_tried"), 0) << " at 2.0 ms, " << Fixed(figure("stop_nqc3.2_obeyed"), 0)
    << " of " << Fixed(figure("stop_nqc3.2_tried"), 0) << " at 3.2 ms; brickOS "
    << Fixed(figure("stop_brickos_obeyed"), 0) << " of " << Fixed(figure("stop_brickos_tried"), 0)
    << " | every one | " << Yes(stopsObeyed) << " |\n";
  const double killedWorst = std::max({figure("killed_nqc2.0_worst_ms"), figure("killed_nqc3.2_worst_ms"),
                                       figure("killed_brickos_worst_ms")});
  t << "| Stopped after a killed console, Alliance One's robots driving, killed at "
    << Fixed(figure("killed_runs") / 2, 0) << " moments of a match | worst: standard firmware "
    << Fixed(figure("killed_nqc2.0_worst_ms"), 0) << " ms at 2.0, "
    << Fixed(figure("killed_nqc3.2_worst_ms"), 0) << " ms at 3.2; brickOS "
    << Fixed(figure("killed_brickos_worst_ms"), 0) << " ms | within 1.5 s | " << Yes(killedWorst <= 1500)
    << " |\n";
  t << "| Air time used, running match with the drivers still, default traffic (" << Fixed(r.stillSeconds, 0)
    << " s) | " << Fixed(r.stillShare, 1) << " % | - | - |\n";
  t << "| Air time used, running match with a key change every 100 ms, default traffic ("
    << Fixed(r.busySeconds, 0) << " s, " << r.busyChanges << " changes) | " << Fixed(r.busyShare, 1)
    << " % | - | - |\n";
  t << "| F9 to the first byte of the start burst | " << Fixed(s.burstMs, 1) << " ms, " << s.burstPackets
    << " packets" << (s.burstAllStops ? ", all stop" : ", NOT six all-stops") << " | - | - |\n";
  t << AudienceRows(audience);
  t << "| Start-up, exec to window mapped (median of " << start.console.size() << " runs) | console "
    << Fixed(consoleStart, 1) << " ms, plain Qt window " << Fixed(plainStart, 1) << " ms: ratio "
    << Fixed(consoleStart / plainStart, 2) << " | within 1.5 times the plain window | "
    << Yes(consoleStart <= 1.5 * plainStart) << " |\n";
  t << "| Physical limit, 2400 baud 8O1 (11 bits a byte) | a 9-byte packet " << Fixed(packetMs, 2)
    << " ms on the air, a pair " << Fixed(2 * packetMs, 1) << " ms, the start burst of six "
    << Fixed(6 * packetMs, 1) << " ms | one pair per 100 ms tick fits | " << Yes(2 * packetMs < 100)
    << " |\n";
  t << "\nThe pseudo-terminal has no line rate, so the key-to-wire latencies end where a real tower's line "
       "begins: on a 2400 baud tower the pair's last byte leaves "
    << Fixed(2 * packetMs, 1)
    << " ms after its first. The key-to-robot and air-time rows put the console's writes on a modelled 2400 "
       "baud 8O1 line instead (each packet on the air from the later of its write and the end of the one "
       "before, for 41.25 ms) and hand the messages to the reference robots' own framing code under "
       "brickOS's "
       "1 ms clock, and to the compiled NQC program in the standard firmware's byte-code interpreter, with "
       "nothing lost. The robots' rows on the match's traffic run the real match in-process on a clock of "
       "the "
       "bench's own (ticks 98 to 102 ms apart) and put its writes on the same modelled line, brickOS heard "
       "through the model of its kernel's receiver; they are simulated, and the same on any machine.";
  t << " The bench echoed every byte back, as a healthy serial tower does.";
  if (s.quietAtStart) {
    t << " Before F9 the console wrote nothing but " << s.keepAlives << " keep-alive bytes.";
  } else {
    t << " **The console wrote packets to the tower before the match.**";
  }
  t << " F4 closed the console with status " << s.exitStatus << " after " << s.exitPackets
    << " all-stop packets (it was mid-match).";
  t << "\n";
  return t.str();
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string v = argv[i + 1];
    if (key == "--console")
      o.console = v;
    else if (key == "--window")
      o.plainWindow = v;
    else if (key == "--tick")
      o.tick = v;
    else if (key == "--robots")
      o.robots = v;
    else if (key == "--audience")
      o.audience = v;
    else if (key == "--results")
      o.results = v;
    else if (key == "--logs")
      o.logs = v;
    else if (key == "--ticks")
      o.ticks = std::stoi(v);
    else if (key == "--start-runs")
      o.startRuns = std::stoi(v);
    else if (key == "--presses")
      o.presses = std::stoi(v);
    else if (key == "--idle")
      o.idleSeconds = std::stod(v);
    else if (key == "--match")
      o.matchSeconds = std::stod(v);
    else if (key == "--robot-presses")
      o.robotPresses = std::stoi(v);
    else if (key == "--still")
      o.stillSeconds = std::stod(v);
    else if (key == "--busy")
      o.busySeconds = std::stod(v);
    else if (key == "--flood")
      o.floodSeconds = std::stod(v);
    else
      Fail("unknown option " + key);
  }
  if (o.console.empty() || o.plainWindow.empty() || o.tick.empty() || o.robots.empty()) {
    Fail(
        "usage: vellacorde-bench --console PATH --window PATH --tick PATH --robots PATH [--results FILE] "
        "[--logs DIR]");
  }
  // Idle, F9, the cue, the match sample and the presses must all fit in one 120 s match after F9.
  if (5 + o.matchSeconds + 0.5 * o.presses > 110) Fail("--match and --presses do not fit in one match");
  if (7 + o.stillSeconds + o.busySeconds + 0.65 * o.robotPresses > 110) {
    Fail("--still, --busy and --robot-presses do not fit in one match");
  }
  return o;
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (!std::getenv("DISPLAY")) Fail("no DISPLAY: run under an X server (./benchmark starts one)");
  // What every program started from here sees: the X display, no sound card, a private runtime directory, and
  // settings and match records of its own: the console runs as at an event, without writing the user's.
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string runtime = o.logs + "/runtime";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (o.logs + "/config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (o.logs + "/state").c_str(), 1);

  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) Fail("cannot open the X display");
  XSetErrorHandler(IgnoreXError);
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);

  std::fprintf(stderr, "bench: match tick, in-process (%d ticks)...\n", o.ticks);
  const auto tick = RunTickBench(o);
  std::fprintf(stderr, "bench: the robots on the match's traffic, simulated...\n");
  const auto robots = RunRobotsBench(o);
  std::fprintf(stderr, "bench: start-up (%d runs each)...\n", o.startRuns);
  const auto start = MeasureStartUp(display.get(), o);
  std::fprintf(stderr, "bench: the console: %.0f s idle, F9, %.0f s of match, %d key events...\n",
               o.idleSeconds, o.matchSeconds, o.presses);
  const auto session = RunSession(display.get(), o);
  std::fprintf(stderr,
               "bench: the robots' side: %.0f s still, %.0f s of a change every 100 ms, %d key events...\n",
               o.stillSeconds, o.busySeconds, o.robotPresses);
  const auto robotSession = RunRobotSession(display.get(), o);
  std::fprintf(stderr, "bench: a tower that floods its echo (/dev/zero): %.0f s idle, %.0f s of match...\n",
               o.floodSeconds, o.floodSeconds);
  const auto flood = RunFloodSession(display.get(), o);

  std::fprintf(stderr, "bench: the audience display and F9 with the largest list, in-process...\n");
  const auto audience = RunAudienceBench(o);

  const std::string table = Table(tick, start, session, robotSession, flood, robots, audience);
  std::fputs(table.c_str(), stdout);
  if (!o.results.empty()) {
    std::ofstream out(o.results);
    out << "# Benchmark results\n\n"
           "Written by `./benchmark` (bench/match/); the latest run. The match tick is measured inside a "
           "program "
           "that "
           "runs the real main window with the real clock and a pseudo-terminal tower; everything else on "
           "the "
           "real `vellacorde` binary under Xvfb, driven by xdotool, with its tower a pseudo-terminal the "
           "bench "
           "reads and its CPU and memory taken from /proc. Percentiles are nearest-rank. Timings are never "
           "asserted in tests.\n\n"
        << table;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A program that will not start or a tower that will not open ends the run with its reason, once the
  // programs already started have been stopped.
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
