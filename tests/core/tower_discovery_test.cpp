#include "core/tower_discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vellacorde;
using vellacorde::testing::PseudoTerminal;
using vellacorde::testing::TempDir;
using vellacorde::testing::UniqueFd;
namespace fs = std::filesystem;

void Touch(const fs::path& path, const std::string& text = {}) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A machine of its own: /dev with the devices a tower can be and some it cannot, /sys with what the kernel
// knows of the built-in ports, and a runtime folder with links.
class TowerDiscoveryTest : public ::testing::Test {
 protected:
  TowerDiscoveryTest() {
    search.dev = dir.path() / "dev";
    search.sysClassTty = dir.path() / "sys";
    search.linkFolders = {dir.path() / "runtime"};
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM3", "tty0", "null",
                             "usb/legousbtower0", "usb/hiddev0"}) {
      Touch(search.dev / name);
    }
    Touch(search.sysClassTty / "ttyS0" / "type", "4\n");  // a 16550A answers
    Touch(search.sysClassTty / "ttyS1" / "type", "0\n");  // no UART behind it
    Touch(search.sysClassTty / "ttyS10" / "type", "4\n");
    Touch(search.sysClassTty / "ttyS2" / "type", "4\n");
    fs::create_directories(dir.path() / "runtime");
  }

  std::vector<std::string> Paths(const std::vector<TowerCandidate>& found) const {
    std::vector<std::string> paths;
    for (const auto& c : found)
      paths.push_back(fs::path(c.path).lexically_relative(dir.path()).string() + " " + TowerKindName(c.kind));
    return paths;
  }

  TempDir dir{"vellacorde-towers"};
  TowerSearch search;
};

TEST_F(TowerDiscoveryTest, FindsEveryKindOnceInOrderAndOnlyPortsThatAnswer) {
  PseudoTerminal pty;
  const fs::path link = dir.path() / "runtime" / "vellacorde-tower-1";
  fs::create_symlink(pty.slavePath(), link);
  fs::create_symlink("/nonexistent/pts", dir.path() / "runtime" / "dangling");
  fs::create_symlink(search.dev / "null", dir.path() / "runtime" / "not-a-terminal");
  Touch(dir.path() / "runtime" / "plain-file");
  // A link named on the command line, and the same link named twice.
  PseudoTerminal other;
  const fs::path named = dir.path() / "elsewhere";
  fs::create_symlink(other.slavePath(), named);
  search.links = {named, link};

  const auto found = FindTowers(search);
  EXPECT_EQ(Paths(found), (std::vector<std::string>{
                              "dev/ttyACM3 serial", "dev/ttyS0 serial", "dev/ttyS2 serial",
                              "dev/ttyS10 serial", "dev/ttyUSB0 serial", "dev/usb/legousbtower0 USB tower",
                              "elsewhere virtual", "runtime/vellacorde-tower-1 virtual"}));
  EXPECT_EQ(found.back().target, pty.slavePath());
  for (const auto& c : found) {
    EXPECT_TRUE(c.permitted) << c.path;
    EXPECT_FALSE(c.held) << c.path;
  }
}

TEST_F(TowerDiscoveryTest, TellsAHeldDeviceWithoutDisturbingItsHolder) {
  UniqueFd holder(::open((search.dev / "ttyUSB0").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  PseudoTerminal pty;
  UniqueFd far = pty.OpenSlave();  // the monitor's own hold, so the console's close does not hang up
  fs::create_symlink(pty.slavePath(), dir.path() / "runtime" / "tower");
  SerialPort console((dir.path() / "runtime" / "tower").string());

  for (int round = 0; round < 2; ++round) {  // the probe took nothing: the same answer again
    for (const auto& c : FindTowers(search)) {
      const bool expectHeld = c.path.ends_with("ttyUSB0") || c.kind == TowerKind::Virtual;
      EXPECT_EQ(c.held, expectHeld) << c.path;
    }
  }
  EXPECT_EQ(::flock(holder.get(), LOCK_UN), 0) << "the holder still had its lock";
  const std::array<std::uint8_t, 2> bytes{1, 2};
  console.Write(bytes);
  EXPECT_EQ(pty.Read(2).size(), 2u) << "the console still has its tower";
}

TEST_F(TowerDiscoveryTest, DeniedDevicesSayWhatToDo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open every device";
  fs::permissions(search.dev / "ttyUSB0", fs::perms::none);
  fs::permissions(search.dev / "usb" / "legousbtower0", fs::perms::owner_read);
  const std::string text = DescribeTowers(FindTowers(search));
  EXPECT_NE(text.find("ttyUSB0  serial  access denied: " + AccessAdvice("/dev/ttyUSB0")), std::string::npos)
      << text;
  EXPECT_NE(text.find("legousbtower0  USB tower  access denied: " + AccessAdvice("/dev/usb/legousbtower0")),
            std::string::npos)
      << text;
}

TEST(DescribeTowers, OneLineEachOrAHint) {
  std::vector<TowerCandidate> towers{
      {"/dev/ttyS0", TowerKind::Serial, {}, true, false},
      {"/dev/ttyUSB0", TowerKind::Serial, {}, false, false},
      {"/dev/usb/legousbtower0", TowerKind::UsbTower, {}, false, false},
      {"/run/user/1000/vellacorde-tower", TowerKind::Virtual, "/dev/pts/4", true, true},
  };
  EXPECT_EQ(DescribeTowers(towers),
            "/dev/ttyS0  serial  free\n"
            "/dev/ttyUSB0  serial  access denied: " +
                AccessAdvice("/dev/ttyUSB0") + "\n" + "/dev/usb/legousbtower0  USB tower  access denied: " +
                AccessAdvice("/dev/usb/legousbtower0") + "\n" +
                "/run/user/1000/vellacorde-tower  virtual (/dev/pts/4)  in use by another program\n");
  const std::string none = DescribeTowers({});
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1);
  EXPECT_TRUE(none.starts_with("No tower found")) << none;
  EXPECT_NE(none.find("vellacorde-monitor --virtual"), std::string::npos);
}

TEST(AccessAdvice, NamesTheGroupOrTheRule) {
  for (const char* serial : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    EXPECT_NE(AccessAdvice(serial).find("dialout"), std::string::npos) << serial;
    EXPECT_NE(AccessAdvice(serial).find("log in again"), std::string::npos) << serial;
  }
  EXPECT_NE(AccessAdvice("/dev/usb/legousbtower0").find("udev rule"), std::string::npos);
  EXPECT_NE(AccessAdvice("/dev/legotower").find("udev rule"), std::string::npos);  // the rule's own link
  EXPECT_EQ(AccessAdvice("/tmp/tower"), "");
}

}  // namespace
