/*
 * Runs FindTowers against a made-up machine in a temporary folder, and checks both the candidates
 * it returns and the text DescribeTowers makes of them. The fixture lays out the device files and
 * port records and points a TowerSearch at them; a test then adds links, locks or permissions, or
 * changes the search, before it calls FindTowers. Pseudo terminals behind symbolic links play the
 * virtual towers, and file locks or an open SerialPort play another program's hold on a tower. The
 * tests at the end need no folder: they hand made-up candidates to DescribeTowers and paths to
 * AccessAdvice.
 */
#include "core/tower_discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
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

// Creates missing parent folders first, so a nested name such as usb/hiddev0 works. An existing
// file is emptied before the text is written.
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
    // Plain files stand for the device nodes. ttyS10 comes before ttyS2 here, so the order the
    // tests expect cannot be just the order of creation.
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM3", "tty0", "null",
                             "usb/legousbtower0", "usb/hiddev0"}) {
      Touch(search.dev / name);
    }
    // Only the ttyS ports get a record; ttyUSB0 and ttyACM3 have none and are still expected among
    // the towers.
    Touch(search.sysClassTty / "ttyS0" / "type", "4\n");  // a 16550A answers
    Touch(search.sysClassTty / "ttyS1" / "type", "0\n");  // no UART behind it
    Touch(search.sysClassTty / "ttyS10" / "type", "4\n");
    Touch(search.sysClassTty / "ttyS2" / "type", "4\n");
    // Tests put symbolic links straight into this folder, and create_symlink does not create
    // missing parents.
    fs::create_directories(dir.path() / "runtime");
  }

  // Keeps the order of the candidates and cuts off the temporary folder, whose path is not fixed,
  // so expectations can be literals such as "dev/ttyS0 serial".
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
  // None of the next three entries may be listed: a link whose target does not exist, a link to
  // something that is no terminal, and a file that is no link.
  fs::create_symlink("/nonexistent/pts", dir.path() / "runtime" / "dangling");
  fs::create_symlink(search.dev / "null", dir.path() / "runtime" / "not-a-terminal");
  Touch(dir.path() / "runtime" / "plain-file");
  // A link named on the command line, and the same link named twice.
  PseudoTerminal other;
  const fs::path named = dir.path() / "elsewhere";
  fs::create_symlink(other.slavePath(), named);
  // The first path lies outside the link folders, so only this list leads to it. The second is
  // also in the runtime folder and is thus reached twice, yet expected once.
  search.links = {named, link};

  const auto found = FindTowers(search);
  // Serial ports come first, then the USB tower, then the links. Numbers in names count as
  // numbers: ttyS2 precedes ttyS10, which plain text order would reverse. ttyS1 is absent because
  // its type is 0; tty0, null and usb/hiddev0 are no towers.
  EXPECT_EQ(Paths(found), (std::vector<std::string>{
                              "dev/ttyACM3 serial", "dev/ttyS0 serial", "dev/ttyS2 serial",
                              "dev/ttyS10 serial", "dev/ttyUSB0 serial", "dev/usb/legousbtower0 USB tower",
                              "elsewhere virtual", "runtime/vellacorde-tower-1 virtual"}));
  // The path stays the link's own, while the target is the terminal it leads to.
  EXPECT_EQ(found.back().target, pty.slavePath());
  for (const auto& c : found) {
    EXPECT_TRUE(c.permitted) << c.path;
    EXPECT_FALSE(c.held) << c.path;
  }
}

TEST_F(TowerDiscoveryTest, ALinkNamedWithControlCharactersIsOneEscapedLine) {
  PseudoTerminal pty;
  fs::create_symlink(pty.slavePath(), dir.path() / "runtime" / "two\nlines\x1b[2J");
  // This folder does not exist, so the search finds no devices and the link is the whole output.
  search.dev = dir.path() / "empty";

  // The newline and the escape byte must come out as visible text, while the printable "[2J" after
  // them stays as it is. Exactly one real newline is left, the one that ends the line.
  const std::string text = DescribeTowers(FindTowers(search));
  EXPECT_EQ(text, (dir.path() / "runtime").string() + "/two\\nlines\\x1b[2J  virtual (" + pty.slavePath() +
                      ")  free\n");
}

// Every link of a crowded folder is listed, once, however many of them are named on the command line too.
TEST_F(TowerDiscoveryTest, ListsTwentyThousandLinksOnceEach) {
  PseudoTerminal pty;
  constexpr int kLinks = 20'000;
  for (int i = 0; i < kLinks; ++i) {
    const fs::path link = dir.path() / "runtime" / ("tower-" + std::to_string(i));
    fs::create_symlink(pty.slavePath(), link);
    // Every even-numbered link is also named, 10,000 of them. Counting both routes would give
    // 30,000 entries instead of 20,000. All links share one terminal, so duplicates have to be
    // told by the link's path, not by its target.
    if (i % 2 == 0) search.links.push_back(link);
  }
  search.dev = dir.path() / "empty";

  const auto found = FindTowers(search);
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kLinks));
  std::vector<std::string> paths;
  for (const auto& c : found) paths.push_back(c.path);
  // The count alone would miss one link listed twice while another is left out. Sorting brings
  // equal paths together for adjacent_find.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a link listed twice";
}

TEST_F(TowerDiscoveryTest, TellsAHeldDeviceWithoutDisturbingItsHolder) {
  UniqueFd holder(::open((search.dev / "ttyUSB0").c_str(), O_RDONLY | O_CLOEXEC));
  // A flock lock belongs to the open file description, so a second open of the same file conflicts
  // with it even within this one process.
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  PseudoTerminal pty;
  UniqueFd far = pty.OpenSlave();  // the monitor's own hold, so the console's close does not hang up
  fs::create_symlink(pty.slavePath(), dir.path() / "runtime" / "tower");
  SerialPort console((dir.path() / "runtime" / "tower").string());

  for (int round = 0; round < 2; ++round) {  // the probe took nothing: the same answer again
    for (const auto& c : FindTowers(search)) {
      // Two candidates are in use: ttyUSB0 through the lock above and the virtual tower through
      // the open console. The others must be reported as not held.
      const bool expectHeld = c.path.ends_with("ttyUSB0") || c.kind == TowerKind::Virtual;
      EXPECT_EQ(c.held, expectHeld) << c.path;
    }
  }
  EXPECT_EQ(::flock(holder.get(), LOCK_UN), 0) << "the holder still had its lock";
  const std::array<std::uint8_t, 2> bytes{1, 2};
  console.Write(bytes);
  // Two bytes written by the console arrive at the other end, so the searches have not cut its
  // connection.
  EXPECT_EQ(pty.Read(2).size(), 2u) << "the console still has its tower";
}

// A search that opens no device (the start window's) still tells the virtual towers a console holds, and of
// the devices only what their names and permissions say: not even a port without a UART record is opened.
TEST_F(TowerDiscoveryTest, ASearchThatOpensNoDeviceLeavesTheDevicesAlone) {
  UniqueFd holder(::open((search.dev / "ttyUSB0").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  PseudoTerminal pty;
  UniqueFd far = pty.OpenSlave();
  fs::create_symlink(pty.slavePath(), dir.path() / "runtime" / "tower");
  SerialPort console((dir.path() / "runtime" / "tower").string());
  // ttyS1 now has a device entry but no type record, in place of the type 0 that ruled it out, so
  // it counts as a tower in this test.
  fs::create_directories(search.sysClassTty / "ttyS1" / "device");
  fs::remove(search.sysClassTty / "ttyS1" / "type");
  search.openDevices = false;
  // Every open of a device shows here.
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  // The watches are added after the holder's own open of ttyUSB0, so that open raises no event.
  for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0", "ttyACM3", "usb/legousbtower0"}) {
    ASSERT_GE(::inotify_add_watch(watch.get(), (search.dev / name).c_str(), IN_OPEN), 0) << name;
  }

  const auto found = FindTowers(search);
  std::array<char, 4096> events{};
  // With IN_NONBLOCK, a read with no event queued fails at once instead of waiting, so a negative
  // result means that no watched file was opened.
  EXPECT_LT(::read(watch.get(), events.data(), events.size()), 0) << "a device was opened";
  // The seven watched devices, ttyS1 among them, and the one link make eight.
  EXPECT_EQ(found.size(), 8u) << "every tower is found all the same";
  for (const auto& c : found) {
    if (c.kind == TowerKind::Virtual) {
      EXPECT_TRUE(c.heldChecked);
      EXPECT_TRUE(c.held) << "the console has it";
    } else {
      // ttyUSB0 is locked, yet held is false here: without heldChecked, held says nothing about
      // whether the device is in use.
      EXPECT_FALSE(c.heldChecked) << c.path;
      EXPECT_FALSE(c.held) << c.path;
    }
  }
  const std::string text = DescribeTowers(FindTowers(search));
  // An unchecked device reads "access ok" rather than "free", since the search cannot tell whether
  // someone has it.
  EXPECT_NE(text.find("dev/ttyUSB0  serial  access ok\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dev/ttyS1  serial  access ok\n"), std::string::npos)
      << "a port the kernel says less of";
  EXPECT_EQ(::flock(holder.get(), LOCK_UN), 0);
}

TEST_F(TowerDiscoveryTest, DeniedDevicesSayWhatToDo) {
  // Permission bits do not stop root, so nothing would be denied.
  if (::geteuid() == 0) GTEST_SKIP() << "root may open every device";
  fs::permissions(search.dev / "ttyUSB0", fs::perms::none);
  // Read permission alone is not enough: a tower that cannot be written to counts as denied.
  fs::permissions(search.dev / "usb" / "legousbtower0", fs::perms::owner_read);
  const std::string text = DescribeTowers(FindTowers(search));
  EXPECT_NE(text.find("ttyUSB0  serial  access denied: " + AccessAdvice("/dev/ttyUSB0")), std::string::npos)
      << text;
  EXPECT_NE(text.find("legousbtower0  USB tower  access denied: " + AccessAdvice("/dev/usb/legousbtower0")),
            std::string::npos)
      << text;
}

TEST(DescribeTowers, OneLineEachOrAHint) {
  // The three flags are permitted, held and heldChecked, in that order. The last row differs from
  // the first only in heldChecked, which turns "free" into "access ok".
  std::vector<TowerCandidate> towers{
      {"/dev/ttyS0", TowerKind::Serial, {}, true, false, true},
      {"/dev/ttyUSB0", TowerKind::Serial, {}, false, false, true},
      {"/dev/usb/legousbtower0", TowerKind::UsbTower, {}, false, false, true},
      {"/run/user/1000/vellacorde-tower", TowerKind::Virtual, "/dev/pts/4", true, true, true},
      {"/dev/ttyS1", TowerKind::Serial, {}, true, false, false},
  };
  EXPECT_EQ(DescribeTowers(towers),
            "/dev/ttyS0  serial  free\n"
            "/dev/ttyUSB0  serial  access denied: " +
                AccessAdvice("/dev/ttyUSB0") + "\n" + "/dev/usb/legousbtower0  USB tower  access denied: " +
                AccessAdvice("/dev/usb/legousbtower0") + "\n" +
                "/run/user/1000/vellacorde-tower  virtual (/dev/pts/4)  in use by another program\n"
                "/dev/ttyS1  serial  access ok\n");
  // An empty list still gives one complete line, a hint that names a command to try.
  const std::string none = DescribeTowers({});
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1);
  EXPECT_TRUE(none.starts_with("No tower found")) << none;
  EXPECT_NE(none.find("vellacorde-monitor --virtual"), std::string::npos);
}

// Nothing of a name reaches the terminal raw: each control character or byte of no character is an escape,
// and a backslash is doubled so that an escape cannot be the name's own text. Other characters pass as they
// are.
TEST(DescribeTowers, EscapesWhatATerminalWouldActOn) {
  // The NUL case passes its length, 8 characters plus 4 control bytes, because the string would
  // otherwise end at the NUL. The c1 literal is split so that the 2 is not read as part of the hex
  // escape. Bytes c2 9b are valid UTF-8 but encode a control character, so both are escaped;
  // cut-off, overlong, surrogate and too-high sequences are escaped byte by byte too.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"/tmp/tower", "/tmp/tower"},
      {"/tmp/a\nb\tc\rd", "/tmp/a\\nb\\tc\\rd"},
      {"/tmp/\x1b[31mred\x1b[0m", "/tmp/\\x1b[31mred\\x1b[0m"},
      {std::string("/tmp/nul\0\x01\x1f\x7f", 12), "/tmp/nul\\x00\\x01\\x1f\\x7f"},
      {"/tmp/back\\slash", "/tmp/back\\\\slash"},
      {"/tmp/tour-\u00e9t\u00e9-\u30bf\u30ef\u30fc-\U0001F916",
       "/tmp/tour-\u00e9t\u00e9-\u30bf\u30ef\u30fc-\U0001F916"},
      {"/tmp/c1-\xc2\x9b"
       "2J-\xc2\x85",
       "/tmp/c1-\\xc2\\x9b2J-\\xc2\\x85"},
      {"/tmp/bad-\xff\xfe", "/tmp/bad-\\xff\\xfe"},
      {"/tmp/cut-\xe3\x82", "/tmp/cut-\\xe3\\x82"},
      {"/tmp/overlong-\xc0\xaf", "/tmp/overlong-\\xc0\\xaf"},
      {"/tmp/surrogate-\xed\xa0\x80", "/tmp/surrogate-\\xed\\xa0\\x80"},
      {"/tmp/too-high-\xf4\x90\x80\x80", "/tmp/too-high-\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    // The target holds a newline as well, since it needs the same escaping as the path.
    // heldChecked is left to its default, which has to be true for the line to say "free".
    const std::string text = DescribeTowers({{c.name, TowerKind::Virtual, "/dev/pts/\n3", true, false}});
    EXPECT_EQ(text, c.shown + "  virtual (/dev/pts/\\n3)  free\n") << c.shown;
  }
}

TEST(AccessAdvice, NamesTheGroupOrTheRule) {
  for (const char* serial : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
    EXPECT_NE(AccessAdvice(serial).find("dialout"), std::string::npos) << serial;
    EXPECT_NE(AccessAdvice(serial).find("log in again"), std::string::npos) << serial;
  }
  EXPECT_NE(AccessAdvice("/dev/usb/legousbtower0").find("udev rule"), std::string::npos);
  EXPECT_NE(AccessAdvice("/dev/legotower").find("udev rule"), std::string::npos);  // the rule's own link
  // A path that is no known kind of device gets an empty string, not general advice.
  EXPECT_EQ(AccessAdvice("/tmp/tower"), "");
}

}  // namespace
