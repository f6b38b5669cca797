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
  std::vector<std::string> argv{VELLACORDE_MONITOR};
  argv.insert(argv.end(), args.begin(), args.end());
  return ChildProcess(argv, {.out = Redirect::Pipe(), .err = Redirect::Pipe()});
}

// CPU time a process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

struct PacketLine {
  std::string alliance;
  int message = 0;
  int command = 0;
  std::string words;
};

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
  for (unsigned value; hex >> std::hex >> value;) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

class VirtualTowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto first = monitor.out().ReadLine();
    ASSERT_TRUE(first) << monitor.err().ReadAvailable();
    ASSERT_EQ(first->rfind("listening on " + link.string() + " (pty /dev/pts/", 0), 0u) << *first;
    ASSERT_TRUE(fs::is_symlink(link));
  }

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

TEST_F(VirtualTowerTest, DecodesWhatTheLinkSendsInOrder) {
  InfraredLink tower = InfraredLink::Open(link.string());
  for (CommandValue c : {0, 224, 254, 17, 3}) tower.SendCommand(c);
  ExpectPacket("Alliance One", 0);
  ExpectPacket("Alliance Two", 224);
  ExpectPacket("Alliance One", 254);
  ExpectPacket("Alliance Two", 17);
  ExpectPacket("Alliance One", 3);
}

TEST_F(VirtualTowerTest, OutlivesTheConsoleClosingAndReopeningWithoutSpinning) {
  {
    InfraredLink tower = InfraredLink::Open(link.string());
    tower.SendCommand(5);
    ExpectPacket("Alliance One", 5);
  }
  // With the tower closed, a monitor that polled a hung-up terminal would burn a whole processor.
  const long before = CpuTicks(monitor.pid());
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(CpuTicks(monitor.pid()) - before, 10);

  InfraredLink again = InfraredLink::Open(link.string());
  again.SendCommand(6);
  ExpectPacket("Alliance Two", 6);
}

TEST_F(VirtualTowerTest, FlagsCorruptBytesAndPicksUpAtTheNextPacket) {
  MessagePacket broken = BuildPacket(20);
  broken[7] ^= 0x10;  // checksum
  const MessagePacket good = BuildPacket(21);
  std::vector<std::uint8_t> bytes{0x00, 0x0A, 0xFF};
  bytes.insert(bytes.end(), broken.begin(), broken.end());
  bytes.insert(bytes.end(), good.begin(), good.end());
  {
    UniqueFd raw(::open(link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(raw.get(), 0);
    ASSERT_EQ(::write(raw.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<std::uint8_t> flagged;
  std::optional<std::string> line;
  while ((line = monitor.out().ReadLine()) && ParseBadLine(*line)) {
    const auto run = *ParseBadLine(*line);
    flagged.insert(flagged.end(), run.begin(), run.end());
  }
  ASSERT_TRUE(line) << "no packet after the bad bytes";
  std::vector<std::uint8_t> expected{0x00, 0x0A, 0xFF};
  expected.insert(expected.end(), broken.begin(), broken.end());
  EXPECT_EQ(flagged, expected);
  const auto packet = ParsePacketLine(*line);
  ASSERT_TRUE(packet) << *line;
  EXPECT_EQ(packet->alliance, "Alliance One");  // bad bytes take no place in the sequence
  EXPECT_EQ(packet->command, 21);
}

TEST_F(VirtualTowerTest, RemovesItsLinkWhenStopped) {
  monitor.Signal(SIGTERM);
  EXPECT_EQ(monitor.WaitExit(5s), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VirtualTower, ReplacesAStaleLink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  fs::create_symlink("/dev/pts/does-not-exist", link);
  ChildProcess monitor = StartMonitor({"--virtual", link.string()});
  ASSERT_TRUE(monitor.out().ReadLine());
  EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
  EXPECT_NE(fs::read_symlink(link), "/dev/pts/does-not-exist");
  monitor.Signal(SIGINT);
  EXPECT_EQ(monitor.WaitExit(5s), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VirtualTower, RefusesToReplaceAnythingButALink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path file = dir.path() / "tower";
  std::ofstream(file) << "keep me";
  ChildProcess monitor = StartMonitor({"--virtual", file.string()});
  EXPECT_EQ(monitor.WaitExit(5s), 1);
  EXPECT_NE(monitor.err().ReadAvailable().find("not a symbolic link"), std::string::npos);
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// What comes back to a console that wrote `bytes` to the virtual tower at `link`, within `wait`.
std::vector<std::uint8_t> WriteAndHear(const fs::path& link, std::span<const std::uint8_t> bytes,
                                       std::chrono::milliseconds wait = 500ms) {
  SerialPort port(link.string());
  port.Write(bytes);
  std::vector<std::uint8_t> heard;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (heard.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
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
  const std::uint8_t keepAlive[] = {0xFF};
  EXPECT_EQ(WriteAndHear(link, keepAlive), std::vector<std::uint8_t>{0xFF});
  const auto line = monitor.out().ReadLine();
  ASSERT_TRUE(line);
  EXPECT_TRUE(std::regex_match(*line, std::regex(R"(^ *\d+\.\d{3}  keep-alive$)"))) << *line;
}

TEST(VirtualTower, RehearsesADeadTowerAndANoisyRoom) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  const MessagePacket packet = BuildPacket(40);
  {
    ChildProcess silent = StartMonitor({"--virtual", link.string(), "--no-echo"});
    ASSERT_TRUE(silent.out().ReadLine()) << silent.err().ReadAvailable();
    EXPECT_TRUE(WriteAndHear(link, packet, 300ms).empty());
    const auto line = silent.out().ReadLine();
    ASSERT_TRUE(line && ParsePacketLine(*line)) << line.value_or("nothing");
  }
  ChildProcess noisy = StartMonitor({"--virtual", link.string(), "--noise", "1"});
  ASSERT_TRUE(noisy.out().ReadLine()) << noisy.err().ReadAvailable();
  const auto heard = WriteAndHear(link, packet);
  ASSERT_EQ(heard.size(), packet.size());
  for (std::size_t i = 0; i < packet.size(); ++i) {
    EXPECT_EQ(std::popcount(static_cast<unsigned>(heard[i] ^ packet[i])), 1) << "byte " << i;
  }
}

TEST(VirtualTower, RefusesANoiseRateOutsideZeroToOne) {
  TempDir dir{"vellacorde-monitor"};
  for (const char* rate : {"2", "-0.1", "lots", ""}) {
    ChildProcess monitor = StartMonitor({"--virtual", (dir.path() / "tower").string(), "--noise", rate});
    EXPECT_EQ(monitor.WaitExit(5s), 2) << rate;
  }
}

TEST(DeviceMonitor, ReadsAnExistingTerminal) {
  PseudoTerminal line;
  ChildProcess monitor = StartMonitor({line.slavePath()});
  const auto first = monitor.out().ReadLine();
  ASSERT_TRUE(first) << monitor.err().ReadAvailable();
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
  EXPECT_EQ(*ParseBadLine(*last), (std::vector<std::uint8_t>{0x55, 0xFF, 0x00, 0xF7}));
  EXPECT_EQ(monitor.WaitExit(5s), 0);
}

TEST(DeviceMonitor, AMissingDeviceIsNotFound) {
  ChildProcess monitor = StartMonitor({"/nonexistent/tower"});
  EXPECT_EQ(monitor.WaitExit(5s), 1);
  EXPECT_NE(monitor.err().ReadAvailable().find("File not found: /nonexistent/tower"), std::string::npos);
}

TEST(RecordReader, PrintsARecordInTheMonitorsLines) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path record = dir.path() / "match.jsonl";
  {
    std::ofstream out(record);
    out << R"({"event":"start","wall":"2026-12-18T14:03:07.000+01:00","version":"1.0","tower":{"device":"/dev/ttyS0","kind":"serial"}})"
        << "\n"
        << R"({"event":"packet","t":-3500,"origin":"start burst","alliance":"Alliance One","command":0,"message":1,"words":"x","written":true,"n":1})"
        << "\n"
        << R"({"event":"packet","t":42000,"origin":"traffic","alliance":"Alliance Two","command":45,"message":46,"words":"x","written":true,"n":2,"echo":"matched"})"
        << "\n"
        << R"({"event":"packet","t":42100,"origin":"traffic","alliance":"Alliance One","command":3,"words":"x","written":false,"error":"I/O error 5"})"
        << "\n"
        << R"({"event":"error","t":42100,"text":"a \"quoted\" text"})"
        << "\n"
        << R"({"event":"stop","t":120000,"reason":"emergency stop"})"
        << "\n"
        << R"({"event":"end","t":120100,"packets":{"written":2,"failed":1,"manual":0},"longestPairGapMs":900,"echo":{"matched":1}})"
        << "\n"
        << R"({"event":"packet","t":1)";
  }
  ChildProcess monitor = StartMonitor({"--read-record", record.string()});
  std::vector<std::string> lines;
  while (const auto line = monitor.out().ReadLine()) lines.push_back(*line);
  EXPECT_EQ(monitor.WaitExit(5s), 1) << "the cut last line";
  EXPECT_NE(monitor.err().ReadToEnd(2s).find("line 8 is not a record line"), std::string::npos);
  const std::vector<std::string> expected = {
      "   0.000  start  2026-12-18T14:03:07.000+01:00  vellacorde 1.0  tower /dev/ttyS0 (serial)",
      "  -3.500  Alliance One  message 1  command 0  " + DescribeCommand(0),
      "  42.000  Alliance Two  message 46  command 45  " + DescribeCommand(45) + "  echo matched",
      "  42.100  Alliance One  failed  command 3  " + DescribeCommand(3) + "  I/O error 5",
      "  42.100  error  a \"quoted\" text",
      " 120.000  stop  emergency stop",
      " 120.100  end  packets 2 written, 1 failed, 0 manual  longest gap between pairs 900 ms  echo matched "
      "1",
  };
  EXPECT_EQ(lines, expected);
  // A written packet's line is the live monitor's own.
  const auto packet = ParsePacketLine(lines[2]);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->message, 46);
}

}  // namespace
}  // namespace vellacorde
