// The monitor as teams run it: the real binary, fed through the core's own link or raw bytes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <poll.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

#include "console/record/record_format.h"
#include "core/infrared_link.h"
#include "core/packet.h"
#include "core/serial_port.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace vellacorde {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PseudoTerminal;
using testing::Redirect;
using testing::TempDir;
using testing::UniqueFd;
namespace fs = std::filesystem;

// The monitor binary, its standard output and error on pipes for the test to read.
ChildProcess StartMonitor(const std::vector<std::string>& args) {
  // The binary's own path goes first, as argv[0]; the caller's arguments follow in their order.
  std::vector<std::string> argv{VELLACORDE_MONITOR};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, {.out = Redirect::Pipe(), .err = Redirect::Pipe()});
}

// CPU time a process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name, field 2, stands in parentheses and may itself hold spaces or a closing
  // parenthesis, so the split starts after the last one. Skipping that character and the space
  // behind it makes field 3 the first one read.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 are the user and system time; 3 to 13 are read only to get past them.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// One packet line of the monitor's output, taken apart. The words keep their "LowBot: " start, so
// they compare directly with what DescribeCommand returns.
struct PacketLine {
  std::string alliance;
  int message = 0;
  int command = 0;
  std::string words;
};

// The whole line must fit, or nothing is returned. A line such as "   0.120  Alliance Two  message
// 4  command 3  LowBot: ..." gives Alliance Two, 4 and 3, and everything from "LowBot:" to the end
// of the line becomes the words. A negative time does not match.
std::optional<PacketLine> ParsePacketLine(const std::string& line) {
  static const std::regex format(
      R"(^ *\d+\.\d{3}  (Alliance One|Alliance Two)  message (\d+)  command (\d+)  (LowBot: .*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, format)) return std::nullopt;
  return PacketLine{m[1], std::stoi(m[2]), std::stoi(m[3]), m[4]};
}

// The bytes of a bad-bytes line, or nothing when the line is something else.
std::optional<std::vector<std::uint8_t>> ParseBadLine(const std::string& line) {
  static const std::regex format(R"(^ *\d+\.\d{3}  bad bytes  ([0-9A-F]{2}( [0-9A-F]{2})*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, format)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::istringstream hex(m[1]);
  // Reads one hexadecimal number per blank-separated group, so "55 FF" gives 0x55 and 0xFF; the
  // loop ends when no group is left. The pattern above allows two digits a group, so each value
  // fits a byte.
  for (unsigned value; hex >> std::hex >> value;) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

// Gives each test a monitor of its own on a fresh virtual tower. The order of the members matters:
// the link's path is built from the directory and the monitor's arguments from the link, and on
// the way out the monitor goes first and the directory last.
class VirtualTowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reading the first line doubles as the wait for startup: the link is expected to be in place
    // once the line is out, so tests may open it straight away.
    const auto first = monitor.out().ReadLine();
    ASSERT_TRUE(first) << monitor.err().ReadAvailable();
    // rfind from position 0 matches only at the start of the line; the terminal's number after it
    // differs from run to run.
    ASSERT_EQ(first->rfind("listening on " + link.string() + " (pty /dev/pts/", 0), 0u) << *first;
    ASSERT_TRUE(fs::is_symlink(link));
  }

  // Takes exactly one line of output, so calls must follow the order of sending. The message is
  // the command plus one: command 0 travels as message 1. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
  void ExpectPacket(const char* alliance, int command) {
    const auto line = monitor.out().ReadLine();
    ASSERT_TRUE(line) << "no line for command " << command;
    const auto packet = ParsePacketLine(*line);
    ASSERT_TRUE(packet) << *line;
    EXPECT_EQ(packet->alliance, alliance) << *line;
    EXPECT_EQ(packet->message, command + 1) << *line;
    EXPECT_EQ(packet->command, command) << *line;
    EXPECT_EQ(packet->words, DescribeCommand(static_cast<CommandValue>(command))) << *line;
  }

  TempDir dir{"vellacorde-monitor"};
  fs::path link = dir.path() / "tower";
  ChildProcess monitor = StartMonitor({"--virtual", link.string()});
};

// The alliance follows from a packet's place in the sequence and not from its command: five
// packets must read One, Two, One, Two, One. Command 254 is message 255, the largest that a byte
// holds.
TEST_F(VirtualTowerTest, DecodesWhatTheLinkSendsInOrder) {
  InfraredLink tower = InfraredLink::Open(link.string());
  for (CommandValue c : {0, 224, 254, 17, 3}) tower.SendCommand(c);
  ExpectPacket("Alliance One", 0);
  ExpectPacket("Alliance Two", 224);
  ExpectPacket("Alliance One", 254);
  ExpectPacket("Alliance Two", 17);
  ExpectPacket("Alliance One", 3);
}

// The monitor has to keep its terminal through a close and a second open, and carry on its count:
// command 5 went to Alliance One, so command 6 after the reopening belongs to Alliance Two.
TEST_F(VirtualTowerTest, OutlivesTheConsoleClosingAndReopeningWithoutSpinning) {
  {
    InfraredLink tower = InfraredLink::Open(link.string());
    tower.SendCommand(5);
    ExpectPacket("Alliance One", 5);
  }
  // With the tower closed, a monitor that polled a hung-up terminal would burn a whole processor.
  const long before = CpuTicks(monitor.pid());
  std::this_thread::sleep_for(500ms);
  // At the usual 100 ticks a second, a processor kept busy for these 500 ms would use about 50
  // ticks, so fewer than 10 tells waiting from spinning with room for a slow machine.
  EXPECT_LT(CpuTicks(monitor.pid()) - before, 10);

  InfraredLink again = InfraredLink::Open(link.string());
  again.SendCommand(6);
  ExpectPacket("Alliance Two", 6);
}

// Three stray bytes and a packet with one bit flipped come before a good packet, all in a single
// write. The monitor must report each of the bad bytes and lose none of the good packet behind
// them.
TEST_F(VirtualTowerTest, FlagsCorruptBytesAndPicksUpAtTheNextPacket) {
  MessagePacket broken = BuildPacket(20);
  broken[7] ^= 0x10;  // checksum
  const MessagePacket good = BuildPacket(21);
  std::vector<std::uint8_t> bytes{0x00, 0x0A, 0xFF};
  bytes.insert(bytes.end(), broken.begin(), broken.end());
  bytes.insert(bytes.end(), good.begin(), good.end());
  {
    // Opened as a plain file and not through InfraredLink, so that bytes which form no packet can
    // be sent.
    UniqueFd raw(::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(raw.get(), 0);
    ASSERT_EQ(::write(raw.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::uint8_t> flagged;
  std::optional<std::string> line;
  // The bad bytes may be spread over several lines, so the runs are joined in the order they come.
  // The first line of another kind ends the loop and stays in `line` for the packet checks below.
  while ((line = monitor.out().ReadLine()) && ParseBadLine(*line)) {
    const auto run = *ParseBadLine(*line);
    flagged.insert(flagged.end(), run.begin(), run.end());
  }
  ASSERT_TRUE(line) << "no packet after the bad bytes";
  std::vector<std::uint8_t> expected{0x00, 0x0A, 0xFF};
  // The broken packet is expected back whole, its intact bytes included, and not just the changed
  // one.
  expected.insert(expected.end(), broken.begin(), broken.end());
  EXPECT_EQ(flagged, expected);
  const auto packet = ParsePacketLine(*line);
  ASSERT_TRUE(packet) << *line;
  EXPECT_EQ(packet->alliance, "Alliance One");  // bad bytes take no place in the sequence
  EXPECT_EQ(packet->command, 21);
}

// Runs of packets written as a console writes them: each run back to back in one write, a pause between
// runs. A stranger's packet shifts the count; the next even run is where the monitor finds the pairs again.
TEST_F(VirtualTowerTest, FindsThePairsAgainAfterAStrangersPacket) {
  // labels[i] is the alliance expected for commands[i], so both lists need the same length.
  struct Run {
    std::vector<CommandValue> commands;
    std::vector<const char*> labels;
  };
  // The count carries over from run to run. After 1 and 2 it stands at Alliance One, which 100
  // takes, so 3 goes to Two and 4 to One. Plain alternation would now give 5 to Two; the monitor
  // starts the pair at One instead, and from there on the labels are right again.
  const Run runs[] = {
      {{1, 2}, {"Alliance One", "Alliance Two"}},
      {{100}, {"Alliance One"}},  // the stranger's
      // Not yet told from a manual send to one alliance, which leaves the console's next packet for the
      // other.
      {{3, 4}, {"Alliance Two", "Alliance One"}},
      {{5, 6}, {"Alliance One", "Alliance Two"}},
      // Manual sends one at a time: the console alternates, and so does the monitor.
      {{7}, {"Alliance One"}},
      {{8}, {"Alliance Two"}},
      {{9, 10}, {"Alliance One", "Alliance Two"}},
  };
  UniqueFd console(::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(console.get(), 0);
  for (const Run& run : runs) {
    std::vector<std::uint8_t> bytes;
    for (const CommandValue c : run.commands) {
      const MessagePacket packet = BuildPacket(c);
      bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    // One write for the whole run keeps its packets back to back; a write for each packet could
    // leave a gap inside the run that looks like its end.
    ASSERT_EQ(::write(console.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    for (std::size_t i = 0; i < run.commands.size(); ++i) ExpectPacket(run.labels[i], run.commands[i]);
    // Counted from the monitor's report of the run, so that the pause it hears is at least this long.
    std::this_thread::sleep_for(150ms);
  }
}

TEST_F(VirtualTowerTest, RemovesItsLinkWhenStopped) {
  // SetUp has already read the listening line, so the signal reaches a monitor that is up and has
  // a link to remove.
  monitor.Signal(SIGTERM);
  EXPECT_EQ(monitor.WaitExit(5s), 0);
  // Asks for the status of the link itself. Following the link would also report nothing once the
  // terminal behind it had gone, and a link left behind would pass unnoticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// The link put in place beforehand points at a terminal that does not exist. The monitor has to
// take over the path and, on SIGINT as on SIGTERM, remove its own link and exit with 0.
TEST(VirtualTower, ReplacesAStaleLink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  fs::create_symlink("/dev/pts/does-not-exist", link);
  ChildProcess monitor = StartMonitor({"--virtual", link.string()});
  ASSERT_TRUE(monitor.out().ReadLine());
  EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
  // The stale target starts with /dev/pts/ too, so the prefix check alone would pass on a link
  // that had never been replaced.
  EXPECT_NE(fs::read_symlink(link), "/dev/pts/does-not-exist");
  monitor.Signal(SIGINT);
  EXPECT_EQ(monitor.WaitExit(5s), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VirtualTower, RefusesToReplaceAnythingButALink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path file = dir.path() / "tower";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the monitor starts.
  std::ofstream(file) << "keep me";
  ChildProcess monitor = StartMonitor({"--virtual", file.string()});
  EXPECT_EQ(monitor.WaitExit(5s), 1);
  EXPECT_NE(monitor.err().ReadAvailable().find("not a symbolic link"), std::string::npos);
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  // A single entry shows that the refusal left nothing of its own beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// What comes back to a console that wrote `bytes` to the virtual tower at `link`, within `wait`.
std::vector<std::uint8_t> WriteAndHear(const fs::path& link, std::span<const std::uint8_t> bytes,
                                       std::chrono::milliseconds wait = 500ms) {
  // Returns as soon as as many bytes came back as were sent, so an echo costs only the time it
  // takes, while silence costs the whole wait.
  SerialPort port(link.string());
  port.Write(bytes);
  std::vector<std::uint8_t> heard;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (heard.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    // Each wait lasts at most 20 ms, so the deadline is looked at again even when nothing arrives.
    // The read follows whatever poll said, and a read of zero bytes adds nothing.
    pollfd p{port.ReadDescriptor(), POLLIN, 0};
    ::poll(&p, 1, 20);
    std::uint8_t buffer[256];
    const TowerRead read = port.Read(buffer);
    heard.insert(heard.end(), buffer, buffer + read.bytes);
  }
  return heard;
}

TEST_F(VirtualTowerTest, EchoesWhatItHearsAndShowsKeepAlivesAsSuch) {
  const MessagePacket packet = BuildPacket(12);
  EXPECT_EQ(WriteAndHear(link, packet), std::vector<std::uint8_t>(packet.begin(), packet.end()));
  ExpectPacket("Alliance One", 12);
  // Here the 0xFF comes alone after a complete packet and must be shown as a keep-alive; in the
  // corrupt bytes test the same value, in the middle of other bad bytes, is flagged.
  const std::uint8_t keepAlive[] = {0xFF};
  EXPECT_EQ(WriteAndHear(link, keepAlive), std::vector<std::uint8_t>{0xFF});
  const auto line = monitor.out().ReadLine();
  ASSERT_TRUE(line);
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(^ *\d+\.\d{3}  keep-alive$)"))) << *line;
}

// The first monitor hears but does not answer, the second answers with errors. They use the same
// link path, so the first one sits in a scope of its own that ends before the second starts.
TEST(VirtualTower, RehearsesADeadTowerAndANoisyRoom) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  const MessagePacket packet = BuildPacket(40);
  {
    ChildProcess silent = StartMonitor({"--virtual", link.string(), "--no-echo"});
    ASSERT_TRUE(silent.out().ReadLine()) << silent.err().ReadAvailable();
    // With no echo the full wait always runs out, hence 300 ms here in place of the default 500.
    EXPECT_TRUE(WriteAndHear(link, packet, 300ms).empty());
    // Turning the echo off must not stop the decoding: the packet still has to appear in the
    // output.
    const auto line = silent.out().ReadLine();
    ASSERT_TRUE(line && ParsePacketLine(*line)) << line.value_or("nothing");
  }
  ChildProcess noisy = StartMonitor({"--virtual", link.string(), "--noise", "1"});
  ASSERT_TRUE(noisy.out().ReadLine()) << noisy.err().ReadAvailable();
  const auto heard = WriteAndHear(link, packet);
  ASSERT_EQ(heard.size(), packet.size());
  for (std::size_t i = 0; i < packet.size(); ++i) {
    // XOR leaves a one for each bit that differs: 0x55 heard as 0x54 gives 0x01, a count of 1. At
    // a noise rate of 1 no byte may come through unchanged, and none may differ in more than one
    // bit.
    EXPECT_EQ(std::popcount(static_cast<unsigned>(heard[i] ^ packet[i])), 1) << "byte " << i;
  }
}

TEST(VirtualTower, RefusesANoiseRateOutsideZeroToOne) {
  TempDir dir{"vellacorde-monitor"};
  // One rate above the range, one below it, one that is no number and one that is empty; each must
  // be refused before the monitor starts listening, with status 2 as for any wrong command line.
  for (const char* rate : {"2", "-0.1", "lots", ""}) {
    ChildProcess monitor = StartMonitor({"--virtual", (dir.path() / "tower").string(), "--noise", rate});
    EXPECT_EQ(monitor.WaitExit(5s), 2) << rate;
  }
}

// Options in any order, each with the mode it belongs to; anything else is the usage and status 2.
TEST(MonitorCommandLine, TakesOptionsInAnyOrderAndRefusesWhatNoModeTakes) {
  TempDir dir{"vellacorde-monitor"};
  // An event the console has not made yet: the standings mode says so, whatever order its options come in.
  const std::string results = (dir.path() / "e.csv").string();
  std::ofstream{results} << "match,one,one,two,two\n1,Owls,,Herons,\n";
  const std::string link = (dir.path() / "tower").string();
  // Points the state directory into the temporary one, so the result does not depend on what the
  // user running the tests keeps in their own.
  const std::vector<std::string> env =
      testing::EnvironmentWith({{"XDG_STATE_HOME", (dir.path() / "state").string()}});
  // Unlike StartMonitor, this passes the environment above and hands back the collected result, so
  // it suits command lines that end by themselves.
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{VELLACORDE_MONITOR};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunCollecting(argv, env, 10s);
  };
  const auto csv = run({"--standings", results, "--csv"});
  EXPECT_EQ(csv.status, 1)
      << "taken as the standings of an event not made yet, not refused as a command line";
  // The other order has to end the same way; a parser that wanted --csv last would give 2 here.
  EXPECT_EQ(run({"--csv", "--standings", results}).status, csv.status);

  // Both orders put options on either side of --virtual, so each must be remembered until the mode
  // is known. The rounds share one link path: the first monitor has to exit, and take its link
  // away, before the second starts.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--robots", "--noise", "0.5", "--virtual", link, "--no-echo"},
           {"--no-echo", "--virtual", link, "--robots"},
       }) {
    ChildProcess monitor = StartMonitor(args);
    bool linked = false;
    // Looks up to 100 times, 50 ms apart, so a monitor gets about 5 seconds to make its link.
    // `linked` keeps the last answer for the check below.
    for (int i = 0; i < 100 && !(linked = fs::is_symlink(link)); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(linked) << args.front();
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitExit(5s), 0) << args.front();
  }

  // Among these are no arguments at all, a mode without its file, an option of another mode, an
  // option given twice, two devices, a missing value and an unknown option. Status 2 tells them
  // from a valid command line whose work fails, which gives 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {},
           {"--csv"},
           {"--standings"},
           {"--csv", "--read-record", results},
           {"--no-echo", "--standings", results},
           {"--noise", "0.5", "/dev/null"},
           {"--robots", "--read-record", results},
           {"--standings", results, "--standings", results},
           {"--standings", results, "--csv", "--csv"},
           {"/dev/null", "/dev/zero"},
           {"--virtual", link, "--noise"},
           {"--virtual", link, "--bogus"},
       }) {
    // Joined only to name the case when its check fails.
    std::string shown;
    for (const auto& arg : args) shown += arg + " ";
    EXPECT_EQ(run(args).status, 2) << shown;
  }
}

TEST(DeviceMonitor, ReadsAnExistingTerminal) {
  PseudoTerminal line;
  ChildProcess monitor = StartMonitor({line.slavePath()});
  const auto first = monitor.out().ReadLine();
  ASSERT_TRUE(first) << monitor.err().ReadAvailable();
  // A device is announced by its path alone, without the "(pty ...)" that follows a virtual
  // tower's link, so the whole line can be compared.
  EXPECT_EQ(*first, "listening on " + line.slavePath());
  // What arrives at the device, here written into the terminal's near end, with a newline byte that a cooked
  // line would have turned into something else.
  const MessagePacket packet = BuildPacket(9);  // message 0x0A
  ASSERT_EQ(::write(line.master(), packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
  const auto got = monitor.out().ReadLine();
  ASSERT_TRUE(got);
  const auto parsed = ParsePacketLine(*got);
  ASSERT_TRUE(parsed) << *got;
  EXPECT_EQ(parsed->command, 9);
}

// The capture holds one whole packet and the first four bytes of a second. A regular file has an
// end, unlike a terminal, so the monitor must report what is left over and exit with 0 without a
// signal.
TEST(DeviceMonitor, ReportsAnUnfinishedPacketAtTheEndOfACapture) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path capture = dir.path() / "capture";
  const MessagePacket packet = BuildPacket(1);
  {
    std::ofstream out(capture, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packet.data()), packet.size());
    out.write(reinterpret_cast<const char*>(packet.data()), 4);
  }
  ChildProcess monitor = StartMonitor({capture.string()});
  ASSERT_TRUE(monitor.out().ReadLine());
  const auto first = monitor.out().ReadLine();
  ASSERT_TRUE(first && ParsePacketLine(*first)) << first.value_or("nothing");
  const auto last = monitor.out().ReadLine();
  ASSERT_TRUE(last && ParseBadLine(*last)) << last.value_or("nothing");
  // The four bytes are a correct start of a packet, yet they are reported as bad, since the file
  // ends before the rest.
  EXPECT_EQ(*ParseBadLine(*last), (std::vector<std::uint8_t>{0x55, 0xFF, 0x00, 0xF7}));
  EXPECT_EQ(monitor.WaitExit(5s), 0);
}

// The command line is in order and only the device is absent, so the status is 1 and not 2, and
// the message names the path.
TEST(DeviceMonitor, AMissingDeviceIsNotFound) {
  ChildProcess monitor = StartMonitor({"/nonexistent/tower"});
  EXPECT_EQ(monitor.WaitExit(5s), 1);
  EXPECT_NE(monitor.err().ReadAvailable().find("File not found: /nonexistent/tower"), std::string::npos);
}

struct ReaderRun {
  std::vector<std::string> out;
  std::string err;
  std::optional<int> status;
};

ReaderRun ReadRecord(const fs::path& file) {
  ChildProcess monitor = StartMonitor({"--read-record", file.string()});
  ReaderRun run;
  while (const auto line = monitor.out().ReadLine()) run.out.push_back(*line);
  // The wait comes after the output has been read to its end: a child blocked on a full pipe would
  // never exit.
  run.status = monitor.WaitExit(5s);
  run.err = monitor.err().ReadToEnd(2s);
  return run;
}

// Writes the bytes as they are and adds nothing between them, so each entry has to bring its own
// newline.
void WriteLines(const fs::path& file, const std::vector<QByteArray>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const QByteArray& line : lines) out.write(line.constData(), line.size());
}

// Fills in the fields that the tests vary and leaves the others zero or empty. A packet that was
// not written needs an error text, because the reader refuses a failed packet line without one.
PacketReport Report(PacketOrigin origin, Alliance target, CommandValue command, bool written,
                    std::string error = {}) {
  return {origin, {target, command, origin, written, 0, std::move(error)}, {}};
}

// Lines as the console writes them, made by the record's own builders.
std::vector<QByteArray> EveryKindOfLine() {
  using namespace record;
  // A fixed offset of 3600 seconds, and not the local zone, keeps the expected "+01:00" the same
  // on every machine.
  const QDateTime wall(QDate(2026, 12, 18), QTime(14, 3, 7), Qt::OffsetFromUTC, 3600);
  // The times are milliseconds from the start of the match, negative before it.
  // ReadsEveryKindOfRecordLineBackWhole expects one output line for each entry in this order, so a
  // change here needs one there. record::PacketLine is written out because the bare name means
  // this file's own struct.
  return {
      Serialised(StartLine(wall, "1.0", {"/dev/ttyS0", "serial"})),
      Serialised(record::PacketLine(-3500, Report(PacketOrigin::StartBurst, Alliance::One, 0, true), 1,
                                    std::nullopt)),
      Serialised(record::PacketLine(42000, Report(PacketOrigin::Traffic, Alliance::Two, 45, true), 2,
                                    "echoed whole")),
      Serialised(record::PacketLine(
          42100, Report(PacketOrigin::Traffic, Alliance::One, 3, false, "I/O error 5"), {}, {})),
      Serialised(record::PacketLine(42150, Report(PacketOrigin::Manual, Alliance::One, 255, false, "range"),
                                    {}, {})),
      Serialised(EchoLine(42200, 2, "garbled")),
      Serialised(ErrorLine(42300, "a \"quoted\" text\n\x1b[2Jforged")),
      Serialised(ErrorLine(42350, "I/O error 5", 27)),
      Serialised(HoldLine(42400, Robot::AllianceOneHighBot, true)),
      Serialised(HoldLine(42500, Robot::AllianceTwoLowBot, false)),
      Serialised(StopLine(120000, StopReason::EmergencyStop)),
      Serialised(EndLine(120100, {2, 1, 0, 900, {{"echoed whole", 1}, {"garbled", 1}}})),
      Serialised(EchoTotalsLine(
          120200, EchoCounts{.written = 2, .whole = 1, .garbled = 1, .unechoed = 0, .foreignBytes = 9})),
  };
}

TEST(RecordReader, ReadsEveryKindOfRecordLineBackWhole) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path file = dir.path() / "match.jsonl";
  WriteLines(file, EveryKindOfLine());
  const ReaderRun run = ReadRecord(file);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Times come out as seconds in eight columns, so -3500 is "  -3.500" and 120000 is " 120.000". A
  // failed packet shows "failed" where a written one has its message number. The echo totals are
  // listed alphabetically, not in the order in which EchoCounts was filled.
  const std::vector<std::string> expected = {
      "   0.000  start  2026-12-18T14:03:07.000+01:00  vellacorde 1.0  tower /dev/ttyS0 (serial)",
      "  -3.500  Alliance One  message 1  command 0  " + DescribeCommand(0) + "  start burst  packet 1",
      "  42.000  Alliance Two  message 46  command 45  " + DescribeCommand(45) +
          "  traffic  packet 2  echo echoed whole",
      "  42.100  Alliance One  failed  command 3  " + DescribeCommand(3) + "  traffic  I/O error 5",
      "  42.150  Alliance One  failed  command 255  " + DescribeCommand(255) + "  manual  range",
      "  42.200  echo  packet 2  garbled",
      // A text of the file can neither end the line early nor command the terminal.
      "  42.300  error  a \"quoted\" text\\n\\x1b[2Jforged",
      "  42.350  error  I/O error 5  (27 times)",
      "  42.400  hold  Alliance One HighBot",
      "  42.500  release  Alliance Two LowBot",
      " 120.000  stop  emergency stop",
      " 120.100  end  packets 2 written, 1 failed, 0 manual  longest gap between pairs 900 ms  echo echoed "
      "whole 1, garbled 1",
      " 120.200  echo totals  echoed whole 1, foreign bytes 9, garbled 1, not echoed 0, written 2",
  };
  EXPECT_EQ(run.out, expected);
  // A written packet's line starts as the live monitor's own.
  const auto packet = ParsePacketLine(run.out[2]);
  ASSERT_TRUE(packet);
  // Only the front of the line is compared: the pattern puts all that follows the command into the
  // words, here the origin, packet number and echo as well.
  EXPECT_EQ(packet->message, 46);
}

// A good packet line with one field replaced (or removed, for an undefined value).
QByteArray PacketWith(const char* key, QJsonValue value) {
  // The line to start from has time 100, Alliance One, command 0, message 1 and packet number 7.
  // Setting "t" to 100 therefore gives back the good line unchanged.
  QJsonObject line = record::PacketLine(100, Report(PacketOrigin::Traffic, Alliance::One, 0, true), 7, {});
  if (value.isUndefined()) {
    line.remove(QLatin1StringView(key));
  } else {
    line[QLatin1StringView(key)] = value;
  }
  return record::Serialised(line);
}

// A refused 255 as the console writes it, but with the message byte it cannot have.
QByteArray Message256() {
  QJsonObject line =
      record::PacketLine(100, Report(PacketOrigin::Manual, Alliance::One, 255, false, "range"), {}, {});
  // 256 is command 255 plus one, so a reader that checked only this sum would accept it; the
  // message has to fit a byte as well.
  line["message"] = 256;
  return record::Serialised(line);
}

TEST(RecordReader, ShowsNothingOfALineThatIsNoRecordLine) {
  // Each entry has a name for the failure message and one line to refuse. Those from PacketWith
  // differ from a good line in a single field: message 3, for instance, fails only because command
  // 0 calls for message 1. An entry must hold exactly one newline, or the line numbers expected
  // below shift.
  const std::vector<std::pair<std::string, QByteArray>> bad = {
      {"not JSON", "a line of text\n"},
      {"cut short", R"({"event":"packet","t":1)"
                    "\n"},
      {"blank", "\n"},
      {"an array", "[1,2]\n"},
      {"a number", "42\n"},
      {"no fields", "{}\n"},
      {"an unknown event", R"({"event":"restart","t":1})"
                           "\n"},
      {"an event that is no text", R"({"event":1,"t":1})"
                                   "\n"},
      {"a stop without its reason", R"({"event":"stop","t":1})"
                                    "\n"},
      {"a stop for no known reason", R"({"event":"stop","t":1,"reason":"boredom"})"
                                     "\n"},
      {"a field more", R"({"event":"stop","t":1,"reason":"time","extra":1})"
                       "\n"},
      {"a packet and nothing else", R"({"event":"packet"})"
                                    "\n"},
      {"message 0", PacketWith("message", 0)},
      {"message 256 for command 255", Message256()},
      {"a message that is not the command's", PacketWith("message", 3)},
      {"a packet without its message", PacketWith("message", QJsonValue::Undefined)},
      {"a packet without its time", PacketWith("t", QJsonValue::Undefined)},
      {"a time as text", PacketWith("t", "100")},
      {"a time with a fraction", PacketWith("t", 100.5)},
      {"a command out of range", PacketWith("command", 300)},
      {"written as text", PacketWith("written", "yes")},
      {"a negative packet number", PacketWith("n", -1)},
      {"another command's words", PacketWith("words", QString::fromStdString(DescribeCommand(1)))},
      {"a third alliance", PacketWith("alliance", "Alliance Three")},
      {"an unknown origin", PacketWith("origin", "somebody")},
      {"a failed write without its error", PacketWith("written", false)},
      {"end totals missing a count", R"({"event":"end","t":1,"packets":{"written":1,"failed":0}})"
                                     "\n"},
      {"echo totals as text", R"({"event":"echo totals","t":1,"echo":{"written":"two"}})"
                              "\n"},
      {"negative echo totals", R"({"event":"echo totals","t":1,"echo":{"written":-2}})"
                               "\n"},
      {"a start without a date", R"({"event":"start","wall":"today","version":"1.0",)"
                                 R"("tower":{"device":"/dev/ttyS0","kind":"serial"}})"
                                 "\n"},
      {"an echo of packet 0", R"({"event":"echo","t":1,"n":0,"echo":"garbled"})"
                              "\n"},
      {"a hold of no known robot", R"({"event":"hold","robot":"Alliance Three LowBot","held":true,"t":1})"
                                   "\n"},
      {"a hold without its word", R"({"event":"hold","robot":"Alliance One LowBot","t":1})"
                                  "\n"},
      {"a hold held as text", R"({"event":"hold","robot":"Alliance One LowBot","held":"yes","t":1})"
                              "\n"},
  };
  TempDir dir{"vellacorde-monitor"};
  const fs::path file = dir.path() / "match.jsonl";
  // Each bad line between two good ones: the good ones still read, the bad one not at all.
  const QByteArray good = PacketWith("t", 100);
  std::vector<QByteArray> lines{good};
  for (const auto& [why, line] : bad) {
    lines.push_back(line);
    lines.push_back(good);
  }
  WriteLines(file, lines);
  const ReaderRun run = ReadRecord(file);
  // One bad line is enough for status 1, although the good lines around it are still printed.
  EXPECT_EQ(run.status, 1);
  const std::string goodOut =
      "   0.100  Alliance One  message 1  command 0  " + DescribeCommand(0) + "  traffic  packet 7";
  // There is a good line before the first bad one and one after each, hence one more than there
  // are bad lines. Comparing the whole output also shows that no part of a bad line was printed.
  EXPECT_EQ(run.out, std::vector<std::string>(bad.size() + 1, goodOut));
  std::string expectedErr;
  for (std::size_t i = 0; i < bad.size(); ++i)
    expectedErr += file.string() + ":" + std::to_string(2 * i + 2) + ": not a record line\n";
  EXPECT_EQ(run.err, expectedErr);
  // Which case a wrong line number belongs to, should the comparison above fail.
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_NE(run.err.find(":" + std::to_string(2 * i + 2) + ": "), std::string::npos) << bad[i].first;
  }
}

TEST(RecordReader, SaysWhyAFileGivesNoRecord) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path empty = dir.path() / "empty.jsonl";
  // Creates the file and closes it at once, with no bytes in it.
  std::ofstream{empty};
  // Linux lets a directory be opened for reading and fails only at the read, so this case needs an
  // error from later on than the missing file does. The empty file reads without an error but
  // still counts as no record.
  const struct {
    fs::path file;
    std::string message;
  } cases[] = {
      {dir.path() / "missing.jsonl",
       "cannot read " + (dir.path() / "missing.jsonl").string() + ": No such file or directory"},
      {dir.path(), "cannot read " + dir.path().string() + ": Is a directory"},
      {empty, empty.string() + ": empty, no record lines"},
  };
  for (const auto& c : cases) {
    const ReaderRun run = ReadRecord(c.file);
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_TRUE(run.out.empty()) << c.file;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace vellacorde

namespace vellacorde {
namespace {

// The next line that the robots view printed, skipping packet lines.
std::optional<std::string> NextRobotsLine(testing::ChildProcess& monitor) {
  // Lines passed over on the way are consumed and cannot be read again. Nothing is returned when
  // the output gives no further line.
  for (auto line = monitor.out().ReadLine(); line; line = monitor.out().ReadLine()) {
    if (line->find("  robots  ") != std::string::npos) return line;
  }
  return std::nullopt;
}

// Three writes share one monitor and one open terminal: a pair, a lone packet and a burst of
// zeros. What the view reports depends on how many packets make up a run, so the time between
// writes matters as much as their bytes.
TEST(RobotsView, SaysWhatEachAllianceTakesAndWhatItIgnores) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  ChildProcess monitor = StartMonitor({"--virtual", link.string(), "--robots"});
  ASSERT_TRUE(monitor.out().ReadLine()) << monitor.err().ReadAvailable();
  UniqueFd console(::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(console.get(), 0);
  // Joins the packets into a single write so that they arrive as one run. A failed ASSERT in here
  // leaves only the lambda.
  const auto write = [&](std::vector<CommandValue> commands) {
    std::vector<std::uint8_t> bytes;
    for (const CommandValue c : commands) {
      const MessagePacket packet = BuildPacket(c);
      bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    ASSERT_EQ(::write(console.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  // A pair written as the console writes it: both halves at once.
  write({3, 224});
  // The first packet of the pair is for One and the second for Two: commands 3 and 224 are
  // reported as messages 4 and 225.
  auto line = NextRobotsLine(monitor);
  ASSERT_TRUE(line);
  EXPECT_NE(
      line->find("run of 2  One takes message 4 (LowBot forward, effector off; HighBot stop, effector off)"
                 "  Two takes message 225 (LowBot right, effector reverse; HighBot right, effector reverse)"),
      std::string::npos)
      << *line;
  // A single packet, as a manual send: nobody's. A burst of all-stops: everybody stops. The pair was taken
  // as soon as its second half came, before the quiet that ends its run: the packet waits for that quiet,
  // as the console's next write would (more than the 140 ms that end a run), so that it opens a run of its
  // own.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  write({50});
  line = NextRobotsLine(monitor);
  ASSERT_TRUE(line);
  // That a packet stayed alone is known only once the quiet has passed, so having this line means
  // that its run is over, and the next write needs no pause before it.
  EXPECT_NE(line->find("run of 1  ignored"), std::string::npos) << *line;
  // Two all-stops back to back stop everybody as the second comes, whatever follows in their run.
  write({0, 0, 0});
  line = NextRobotsLine(monitor);
  ASSERT_TRUE(line);
  // Three zeros were sent, but the count reads 2: the report is made at the second one and does
  // not wait for the end of the run.
  EXPECT_NE(line->find("run of 2  all stop"), std::string::npos) << *line;
}

}  // namespace
}  // namespace vellacorde
