// Every way the console can end before its window, through the real program: with no display, with a DISPLAY
// whose server is gone, and on a live one. Each ends with one line that says why and status 1 (2 for what the
// operator typed wrong), never with Qt's abort.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;

enum class Display { None, Dead, Live };

struct Start {
  const char* what;
  // "TOWER" stands for a tower that is there.
  std::vector<std::string> args;
  Display display;
  int status;
  std::string firstLine;
  // The line on stderr is all there is, but for usage, which follows its line.
  bool onlyLine = true;
  // On a live display a tower failure also shows its box, which the operator closes.
  bool box = false;
};

// A display number no server has taken (no socket, no lock), high above the ones Xvfb -displayfd hands out.
std::string DeadDisplay() {
  for (int n = 919;; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
        !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
      return ":" + number;
    }
  }
}

// The caller's environment as a desktop user's: no platform chosen, and DISPLAY only when given.
std::vector<std::string> UserEnvironment(const std::string& display) {
  std::vector<std::string> env;
  for (const std::string& entry : EnvironmentWith({})) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") env.push_back(entry);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StartUp, EveryFailureBeforeTheWindowIsOneLineAndAStatus) {
  VirtualDisplay live;
  Operator op(live);
  TowerWire tower;
  const std::string dead = DeadDisplay();
  const std::string missing = "vellacorde: File not found: /nonexistent/tower";
  const std::string noServer =
      "vellacorde: cannot open the display DISPLAY=" + dead + ": no X server answers there";
  const std::vector<Start> starts{
      {"tower missing, no display", {"--tower", "/nonexistent/tower"}, Display::None, 1, missing},
      {"tower missing, stale display", {"--tower", "/nonexistent/tower"}, Display::Dead, 1, missing},
      {"tower missing, live display",
       {"--tower", "/nonexistent/tower"},
       Display::Live,
       1,
       missing,
       true,
       true},
      {"unknown option, stale display",
       {"--no-such-option"},
       Display::Dead,
       2,
       "vellacorde: Unknown option 'no-such-option'.",
       false},
      {"no display",
       {"--tower", "TOWER"},
       Display::None,
       1,
       "vellacorde: no display to show the console on: DISPLAY is not set (start it from a desktop session, "
       "or "
       "under xvfb-run)"},
      {"stale display", {"--tower", "TOWER"}, Display::Dead, 1, noServer},
      {"audience screen, stale display",
       {"--tower", "TOWER", "--audience-screen", "2"},
       Display::Dead,
       1,
       noServer},
      {"audience screen not there",
       {"--tower", "TOWER", "--audience-screen", "2"},
       Display::Live,
       2,
       "vellacorde: there is no screen 2 for the audience display; this display has 1"},
  };
  const std::string dir = KeptFolder("start");
  int run = 0;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    std::vector<std::string> argv{VELLACORDE_CONSOLE};
    for (const std::string& arg : start.args) argv.push_back(arg == "TOWER" ? tower.path() : arg);
    const std::string display = start.display == Display::None   ? ""
                                : start.display == Display::Dead ? dead
                                                                 : live.name();
    const std::string out = dir + "/out-" + std::to_string(run) + ".log";
    const std::string err = dir + "/err-" + std::to_string(run) + ".log";
    ++run;
    ChildProcess console(
        argv, ChildOptions{
                  .env = UserEnvironment(display), .out = Redirect::File(out), .err = Redirect::File(err)});
    if (start.box) {
      const std::string box = op.WaitForWindow("Vellacorde");
      ASSERT_FALSE(box.empty()) << "no box on the live display; stderr:\n" << Contents(err);
      op.Focus(box);
      op.Key("Return");
    }
    EXPECT_EQ(console.WaitExit(20s), start.status) << Contents(err);
    const std::vector<std::string> lines = Lines(Contents(err));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), start.firstLine);
    if (start.onlyLine) {
      EXPECT_EQ(lines.size(), 1u) << Contents(err);
    }
    EXPECT_EQ(Contents(out), "");
  }
  tower.ExpectQuiet(200ms);
}

}  // namespace
}  // namespace vellacorde::e2e
