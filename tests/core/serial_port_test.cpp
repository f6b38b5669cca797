#include "core/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/errors.h"
#include "core/packet.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tower_line.h"

namespace vellacorde {
namespace {

using testing::PseudoTerminal;
using testing::TempDir;
using testing::UniqueFd;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const MessagePacket kPacket = BuildPacket(42);

std::string OpenFailure(const std::string& name) {
  try {
    SerialPort port(name);
  } catch (const IoError& e) {
    return e.what();
  }
  return "opened";
}

TEST(DevicePathFor, MapsComNamesAndKeepsEverythingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM2", "/dev/ttyS1"},
      {"COM10", "/dev/ttyS9"},
      {"COM0", "COM0"},
      {"COM", "COM"},
      {"COM1x", "COM1x"},
      {"COM-1", "COM-1"},
      {"com1", "com1"},
      {"COM99999999999999999999", "COM99999999999999999999"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/usb/legousbtower0", "/dev/usb/legousbtower0"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(DevicePathFor(name), path) << name;
}

TEST(OpenErrorText, NamesTheCauseByErrno) {
  for (int e : {ENOENT, ENXIO, ENODEV}) EXPECT_EQ(OpenErrorText(e), "File not found") << e;
  for (int e : {EACCES, EPERM, EBUSY, EWOULDBLOCK}) EXPECT_EQ(OpenErrorText(e), "File access denied") << e;
  EXPECT_EQ(OpenErrorText(EIO), "I/O error 5");
  EXPECT_EQ(OpenErrorText(EISDIR), "I/O error " + std::to_string(EISDIR));
}

TEST(TowerLineSettings, AreRaw2400EightOddOne) {
  termios start{};
  // Start from a cooked, flow-controlled 9600 7E2 line so that every field has to be set.
  start.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP | INPCK;
  start.c_oflag = OPOST | ONLCR;
  start.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  start.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
  cfsetispeed(&start, B9600);
  cfsetospeed(&start, B9600);
  const termios t = TowerLineSettings(start);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & PARENB);
  EXPECT_TRUE(t.c_cflag & PARODD);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
}

TEST(SerialPort, SetsTheLineOfATerminal) {
  PseudoTerminal tower;
  UniqueFd watch = tower.OpenSlave();
  termios cooked{};
  ASSERT_EQ(tcgetattr(watch.get(), &cooked), 0);
  cfsetospeed(&cooked, B9600);
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(watch.get(), TCSANOW, &cooked), 0);

  SerialPort port(tower.slavePath());
  EXPECT_TRUE(port.isTerminal());
  termios now{};
  ASSERT_EQ(tcgetattr(watch.get(), &now), 0);
  EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B2400));
  // A pseudo-terminal keeps 8 data bits but drops the parity flags; what the link asks for is checked above.
  EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(now.c_oflag & OPOST);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));

  // Raw output: a newline byte must not grow a carriage return on its way.
  const std::array<std::uint8_t, 3> bytes{0x0A, 0x0D, 0x03};
  port.Write(bytes);
  EXPECT_EQ(tower.Read(4, 200ms), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(SerialPort, HoldsATerminalExclusivelyAndLetsGoOnClose) {
  PseudoTerminal tower;
  UniqueFd watch = tower.OpenSlave();
  int exclusive = -1;
  {
    SerialPort first(tower.slavePath());
    ASSERT_EQ(ioctl(watch.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // root passes TIOCEXCL; the lock must still keep the second one out.
    EXPECT_EQ(OpenFailure(tower.slavePath()), "File access denied: " + tower.slavePath());
    first.Write(kPacket);  // and the failed open did not disturb the holder
    EXPECT_EQ(tower.Read(PacketSize).size(), PacketSize);
    ASSERT_EQ(ioctl(watch.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
  }
  ASSERT_EQ(ioctl(watch.get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "closing must clear the exclusive flag while the far end is still held";
  EXPECT_NO_THROW(SerialPort again(tower.slavePath()));
}

TEST(SerialPort, HeldWithoutTheLockIsStillDeniedToOthers) {
  // Any program holding an exclusive lock on the device keeps the console out: root passes TIOCEXCL.
  PseudoTerminal tower;
  const UniqueFd holder = tower.OpenSlave(O_RDONLY);
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  EXPECT_EQ(OpenFailure(tower.slavePath()), "File access denied: " + tower.slavePath());
}

TEST(SerialPort, MissingDevicesAreNotFound) {
  EXPECT_EQ(OpenFailure("/nonexistent/ttyS0"), "File not found: /nonexistent/ttyS0");
  TempDir dir{"vellacorde-core"};
  const fs::path fifo = dir.path() / "fifo";  // a fifo nobody reads is ENXIO, no device behind it
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OpenFailure(fifo.string()), "File not found: " + fifo.string());
}

TEST(SerialPort, ARegularFileOrADirectoryIsNoTower) {
  TempDir dir{"vellacorde-core"};
  const fs::path file = dir.path() / "notes.txt";
  std::ofstream(file) << "the team's notes";
  EXPECT_EQ(OpenFailure(file.string()), file.string() + " is a regular file, not a tower");
  EXPECT_EQ(OpenFailure(dir.path().string()), dir.path().string() + " is a directory, not a tower");
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "the team's notes");
}

// A tower known by a link name, as the virtual tower is, so that a test can pull it out and put another
// device behind the same name.
struct TowerBehindALink {
  TowerBehindALink() { fs::create_symlink(first->slavePath(), link); }
  void PointAt(const std::string& device) {
    fs::remove(link);
    fs::create_symlink(device, link);
  }

  TempDir dir{"vellacorde-core"};
  const fs::path link = dir.path() / "tower";
  std::unique_ptr<PseudoTerminal> first = std::make_unique<PseudoTerminal>();
};

TEST(SerialPort, AReopenLeavesAStrangersTerminalUntouchedAndTakesTheTowerWhenItIsBack) {
  TowerBehindALink tower;
  const fs::path& link = tower.link;
  SerialPort port(link.string());
  port.Write(kPacket);
  tower.first->CloseMaster();
  EXPECT_THROW(port.Write(kPacket), IoError);
  tower.first.reset();

  // A shell's terminal gets the number: canonical, echoing, 38400 baud.
  PseudoTerminal stranger;
  termios before{};
  ASSERT_EQ(::tcgetattr(stranger.master(), &before), 0);
  ASSERT_EQ(::cfgetospeed(&before), B38400);
  tower.PointAt(stranger.slavePath());
  bool firstRefusalShown = false;
  for (int i = 0; i < 3; ++i) {
    try {
      port.Write(kPacket);
      FAIL() << "wrote into a stranger's terminal";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("not a tower"), std::string::npos) << e.what();
      if (i == 0) firstRefusalShown = !e.repeat();
      if (i > 0) {
        EXPECT_TRUE(e.repeat()) << "reported once";
      }
    }
  }
  EXPECT_TRUE(firstRefusalShown);
  EXPECT_TRUE(stranger.Drain().empty()) << "not a byte";
  termios after{};
  ASSERT_EQ(::tcgetattr(stranger.master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  const UniqueFd other = stranger.OpenSlave();
  EXPECT_GE(other.get(), 0) << "and no exclusive hold on it";

  // Checked again at every send: once it is a tower's line, it is taken.
  testing::GiveTowerLine(stranger.master());
  port.Write(kPacket);
  EXPECT_EQ(stranger.Read(PacketSize), std::vector<std::uint8_t>(kPacket.begin(), kPacket.end()));
}

TEST(SerialPort, ATowerNobodyReadsTimesOutInsteadOfHanging) {
  PseudoTerminal tower;
  SerialPort port(tower.slavePath(), 50ms);
  int error = 0;
  for (int i = 0; i < 100'000 && error == 0; ++i) {
    try {
      port.Write(kPacket);
    } catch (const IoError& e) {
      error = e.code();
    }
  }
  EXPECT_EQ(error, ETIMEDOUT);
  EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, AFailedWriteClosesAndTheNextWriteReopensByName) {
  TowerBehindALink tower;
  const fs::path& link = tower.link;
  auto& first = tower.first;
  SerialPort port(link.string());
  port.Write(kPacket);
  EXPECT_EQ(first->Read(PacketSize).size(), PacketSize);

  first->CloseMaster();  // the tower is pulled out
  try {
    port.Write(kPacket);
    FAIL() << "wrote to a hung-up terminal";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), EIO);
    EXPECT_NE(std::string(e.what()).find(link.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(port.isOpen());

  // While it is out, writing fails at the open.
  first.reset();
  fs::remove(link);
  EXPECT_THROW(port.Write(kPacket), IoError);

  // ... and put back in, under the same name.
  PseudoTerminal second;
  testing::GiveTowerLine(second.master());
  tower.PointAt(second.slavePath());
  port.Write(kPacket);
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(second.Read(PacketSize), std::vector<std::uint8_t>(kPacket.begin(), kPacket.end()));
}

}  // namespace
}  // namespace vellacorde
