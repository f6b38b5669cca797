// The console started as the menu entry starts it: the start window first, before any tower is opened. The
// virtual tower chosen with the keys brings the main window up on a tower of the console's own, with nothing
// opened for writing on the first serial port; the choice is offered again next time; Escape ends the
// program having opened nothing; a tower that cannot be opened offers the window again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* StartCaption = "Vellacorde: Start";
constexpr const char* MainCaption = "Vellacorde Control Centre";

// The menu entry's command line, the console as built in place of the installed one.
std::vector<std::string> MenuEntryCommand() {
  std::ifstream entry(VELLACORDE_DESKTOP_ENTRY);
  std::string line;
  while (std::getline(entry, line) && !line.starts_with("Exec=")) {
  }
  std::istringstream words(line.substr(std::string("Exec=").size()));
  std::vector<std::string> argv;
  for (std::string word; words >> word;) argv.push_back(word);
  if (argv.empty() || argv.front() != "vellacorde") return {};
  argv.front() = VELLACORDE_CONSOLE;
  return argv;
}

// Whether strace can follow a program here: a container may refuse ptrace.
bool CanTrace() {
  const testing::Completed traced = testing::RunCollecting(
      {"strace", "-qq", "-e", "trace=openat", "-o", "/dev/null", "true"}, EnvironmentWith({}), 10s);
  return traced.status == 0;
}

// Every text `log` holds by `timeout`, once `wanted` is in it.
bool WaitForText(const std::string& log, const std::string& wanted, milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Contents(log).find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// An operator's own folders, so that what one test keeps is no other test's business.
class StartWindow : public ::testing::Test {
 protected:
  StartWindow() : dir(KeptFolder("start-window")), op(display) {
    for (const char* sub : {"config", "state", "runtime"}) fs::create_directories(dir + "/" + sub);
    ::chmod((dir + "/runtime").c_str(), 0700);
  }

  std::vector<std::string> Env() const {
    return EnvironmentWith({{"DISPLAY", display.name()},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"XDG_CONFIG_HOME", dir + "/config"},
                            {"XDG_STATE_HOME", dir + "/state"},
                            {"XDG_RUNTIME_DIR", dir + "/runtime"},
                            // A sanitized console cannot check its leaks under strace.
                            {"ASAN_OPTIONS", "detect_leaks=0"}});
  }

  ChildProcess Start(std::vector<std::string> argv, const std::string& err) {
    return ChildProcess(argv,
                        ChildOptions{.env = Env(), .out = Redirect::Discard(), .err = Redirect::File(err)});
  }

  std::string dir;
  VirtualDisplay display;
  Operator op;
};

TEST_F(StartWindow, TheMenuEntryStartsOnTheVirtualTowerChosenWithNothingOpenedOnTheSerialPort) {
  std::vector<std::string> argv = MenuEntryCommand();
  ASSERT_FALSE(argv.empty()) << "the menu entry does not start vellacorde";
  ASSERT_NE(std::find(argv.begin(), argv.end(), "--start-window"), argv.end())
      << "the menu entry shows no start window";
  const std::string trace = dir + "/trace.log";
  const bool traced = CanTrace();
  if (traced)
    argv.insert(argv.begin(), {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace});
  const std::string err = dir + "/first.log";
  ChildProcess console = Start(argv, err);

  const std::string start = op.WaitForWindow(StartCaption, 30s);
  ASSERT_FALSE(start.empty()) << "no start window; stderr:\n" << Contents(err);
  EXPECT_TRUE(op.WaitForWindow(MainCaption, 1s).empty()) << "the main window before the start";
  op.Focus(start);
  // The virtual tower is the last line of the towers.
  op.Key("End");
  op.Key("Return");
  const std::string main = op.WaitForWindow(MainCaption, 30s);
  ASSERT_FALSE(main.empty()) << "no main window; stderr:\n" << Contents(err);
  EXPECT_TRUE(WaitForText(err, "tower: echo ok")) << "the virtual tower does not echo; stderr:\n"
                                                  << Contents(err);
  EXPECT_NE(Contents(err).find("rehearsing on a virtual tower at " + dir + "/runtime/vellacorde-tower-"),
            std::string::npos)
      << Contents(err);
  op.Focus(main);
  op.Key("F4");
  EXPECT_EQ(console.WaitExit(30s), 0) << Contents(err);
  EXPECT_EQ(Contents(err).find("ttyS0"), std::string::npos) << Contents(err);

  if (traced) {
    // Not even the towers' list opened it: a serial port's modem lines move on every open.
    std::istringstream lines(Contents(trace));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.find("\"/dev/ttyS0\""), std::string::npos) << line;
    }
  } else {
    std::cout << "strace cannot follow a program here: the serial port's opens are not watched\n";
  }
  // The monitor went with the console, and took its link along.
  for (const auto& entry : fs::directory_iterator(dir + "/runtime")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("vellacorde-tower-")) << entry.path();
  }

  // The next start offers the virtual tower again: Return alone starts on it.
  const std::string again = dir + "/second.log";
  ChildProcess second = Start(MenuEntryCommand(), again);
  const std::string window = op.WaitForWindow(StartCaption, 30s);
  ASSERT_FALSE(window.empty()) << Contents(again);
  op.Focus(window);
  op.Key("Return");
  const std::string main2 = op.WaitForWindow(MainCaption, 30s);
  ASSERT_FALSE(main2.empty()) << Contents(again);
  EXPECT_TRUE(WaitForText(again, "rehearsing on a virtual tower")) << Contents(again);
  op.Focus(main2);
  op.Key("F4");
  EXPECT_EQ(second.WaitExit(30s), 0) << Contents(again);
}

TEST_F(StartWindow, EscapeEndsWithStatusZeroHavingOpenedNothing) {
  TowerWire tower;
  const std::string err = dir + "/escape.log";
  ChildProcess console = Start({VELLACORDE_CONSOLE, "--start-window", "--tower", tower.path()}, err);
  const std::string start = op.WaitForWindow(StartCaption, 30s);
  ASSERT_FALSE(start.empty()) << Contents(err);
  op.Focus(start);
  op.Key("Escape");
  EXPECT_EQ(console.WaitExit(20s), 0) << Contents(err);
  tower.ExpectQuiet(300ms);
  EXPECT_EQ(Contents(err).find("tower"), std::string::npos) << Contents(err);
  EXPECT_FALSE(fs::exists(dir + "/config/Vellacorde/Vellacorde.conf")) << "a start that ended keeps nothing";
}

TEST_F(StartWindow, ATowerThatCannotBeOpenedIsTheSameErrorAndTheWindowIsOfferedAgain) {
  // A file that is there and may be opened, but is no tower.
  const std::string file = dir + "/not-a-tower";
  std::ofstream(file) << "x";
  std::vector<std::string> headless;
  for (const std::string& entry : Env()) {
    if (!entry.starts_with("DISPLAY=")) headless.push_back(entry);
  }
  const std::string plainErr = dir + "/plain.log";
  ChildProcess plain(
      {VELLACORDE_CONSOLE, "--tower", file},
      ChildOptions{.env = headless, .out = Redirect::Discard(), .err = Redirect::File(plainErr)});
  ASSERT_EQ(plain.WaitExit(20s), 1);
  const std::string said = Contents(plainErr).substr(0, Contents(plainErr).find('\n'));
  ASSERT_NE(said.find("not a tower"), std::string::npos) << Contents(plainErr);

  const std::string err = dir + "/refused.log";
  ChildProcess console = Start({VELLACORDE_CONSOLE, "--start-window", "--tower", file}, err);
  const std::string start = op.WaitForWindow(StartCaption, 30s);
  ASSERT_FALSE(start.empty()) << Contents(err);
  op.Focus(start);
  op.Key("Return");
  ASSERT_TRUE(WaitForText(err, said)) << "not the command line's words; stderr:\n" << Contents(err);
  // Offered again, with the towers looked at again: the virtual tower starts.
  const std::string again = op.WaitForWindow(StartCaption, 15s);
  ASSERT_FALSE(again.empty()) << "the start window is not offered again; stderr:\n" << Contents(err);
  EXPECT_TRUE(console.Running());
  op.Focus(again);
  op.Key("End");
  op.Key("Return");
  const std::string main = op.WaitForWindow(MainCaption, 30s);
  ASSERT_FALSE(main.empty()) << Contents(err);
  op.Focus(main);
  op.Key("F4");
  EXPECT_EQ(console.WaitExit(30s), 0) << Contents(err);
}

// A screen asked for by its name that is not connected is no reason not to start.
TEST_F(StartWindow, ANamedAudienceScreenNotConnectedIsAWarning) {
  TowerWire tower;
  const std::string err = dir + "/screen.log";
  ChildProcess console =
      Start({VELLACORDE_CONSOLE, "--tower", tower.path(), "--audience-screen", "HDMI-9"}, err);
  const std::string main = op.WaitForWindow(MainCaption, 30s);
  ASSERT_FALSE(main.empty()) << Contents(err);
  EXPECT_NE(Contents(err).find("vellacorde: the audience screen HDMI-9 is not connected: the console starts "
                               "without the audience display on it"),
            std::string::npos)
      << Contents(err);
  EXPECT_TRUE(op.WaitForWindow("Vellacorde Audience Display", 1s).empty())
      << "an audience display was opened";
  op.Focus(main);
  op.Key("F4");
  EXPECT_EQ(console.WaitExit(30s), 0) << Contents(err);
}

}  // namespace
}  // namespace vellacorde::e2e
