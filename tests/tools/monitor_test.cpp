// The monitor as teams run it: the real binary, fed through the core's own link or raw bytes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/infrared_link.h"
#include "core/packet.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vellacorde {
namespace {

using namespace std::chrono_literals;
using testing::PseudoTerminal;
using testing::TempDir;
using testing::UniqueFd;
namespace fs = std::filesystem;

// The monitor binary running with its standard output and error on pipes.
class MonitorProcess {
 public:
  explicit MonitorProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    out_.reset(out[0]);
    err_.reset(err[0]);
    UniqueFd outWrite(out[1]), errWrite(err[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    std::vector<std::string> all{VELLACORDE_MONITOR};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the monitor");
  }
  ~MonitorProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The next line of standard output, without its newline; nothing when none comes in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[1024];
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits for the exit and returns the status code; -1 when it did not end in time or was killed.
  int Wait(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  std::string Errors() {
    std::string text;
    char chunk[1024];
    ssize_t n;
    ::fcntl(err_.get(), F_SETFL, O_NONBLOCK);
    while ((n = ::read(err_.get(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

  // CPU time the monitor has used so far, in clock ticks.
  long CpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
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

  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  UniqueFd out_, err_;
  std::string buffer_;
};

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
    const auto first = monitor.ReadLine();
    ASSERT_TRUE(first) << monitor.Errors();
    ASSERT_EQ(first->rfind("listening on " + link.string() + " (pty /dev/pts/", 0), 0u) << *first;
    ASSERT_TRUE(fs::is_symlink(link));
  }

  void ExpectPacket(const char* alliance, int command) {
    const auto line = monitor.ReadLine();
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
  MonitorProcess monitor{{"--virtual", link.string()}};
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
  const long before = monitor.CpuTicks();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(monitor.CpuTicks() - before, 10);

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
  while ((line = monitor.ReadLine()) && ParseBadLine(*line)) {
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
  EXPECT_EQ(monitor.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VirtualTower, ReplacesAStaleLink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path link = dir.path() / "tower";
  fs::create_symlink("/dev/pts/does-not-exist", link);
  MonitorProcess monitor{{"--virtual", link.string()}};
  ASSERT_TRUE(monitor.ReadLine());
  EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
  EXPECT_NE(fs::read_symlink(link), "/dev/pts/does-not-exist");
  monitor.Signal(SIGINT);
  EXPECT_EQ(monitor.Wait(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(VirtualTower, RefusesToReplaceAnythingButALink) {
  TempDir dir{"vellacorde-monitor"};
  const fs::path file = dir.path() / "tower";
  std::ofstream(file) << "keep me";
  MonitorProcess monitor{{"--virtual", file.string()}};
  EXPECT_EQ(monitor.Wait(), 1);
  EXPECT_NE(monitor.Errors().find("not a symbolic link"), std::string::npos);
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DeviceMonitor, ReadsAnExistingTerminal) {
  PseudoTerminal line;
  MonitorProcess monitor{{line.slavePath()}};
  const auto first = monitor.ReadLine();
  ASSERT_TRUE(first) << monitor.Errors();
  EXPECT_EQ(*first, "listening on " + line.slavePath());
  // What arrives at the device, here written into the terminal's near end, with a newline byte that a cooked
  // line would have turned into something else.
  const MessagePacket packet = BuildPacket(9);  // message 0x0A
  ASSERT_EQ(::write(line.master(), packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
  const auto got = monitor.ReadLine();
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
  MonitorProcess monitor{{capture.string()}};
  ASSERT_TRUE(monitor.ReadLine());
  const auto first = monitor.ReadLine();
  ASSERT_TRUE(first && ParsePacketLine(*first)) << first.value_or("nothing");
  const auto last = monitor.ReadLine();
  ASSERT_TRUE(last && ParseBadLine(*last)) << last.value_or("nothing");
  EXPECT_EQ(*ParseBadLine(*last), (std::vector<std::uint8_t>{0x55, 0xFF, 0x00, 0xF7}));
  EXPECT_EQ(monitor.Wait(), 0);
}

TEST(DeviceMonitor, AMissingDeviceIsNotFound) {
  MonitorProcess monitor{{"/nonexistent/tower"}};
  EXPECT_EQ(monitor.Wait(), 1);
  EXPECT_NE(monitor.Errors().find("File not found: /nonexistent/tower"), std::string::npos);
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
  MonitorProcess monitor{{"--read-record", record.string()}};
  std::vector<std::string> lines;
  while (const auto line = monitor.ReadLine()) lines.push_back(*line);
  EXPECT_EQ(monitor.Wait(), 1) << "the cut last line";
  EXPECT_NE(monitor.Errors().find("line 8 is not a record line"), std::string::npos);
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
