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

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/monitor/record_lines.h"
#include "tools/monitor/standings.h"
#include "tools/monitor/towers.h"

namespace {

using namespace vellacorde::monitor;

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
        return PrintStandings(line->path, line->csv);
      case CommandLine::Mode::Device:
        return RunDevice(line->path, line->robots);
    }
    return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellacorde-monitor: %s\n", e.what());
    return 1;
  }
}
