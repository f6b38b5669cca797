// The whole console on a display of two X screens: the audience display full screen on the second while the
// drivers drive on the first, and the record the console leaves behind when it is killed mid-match.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Messages = std::vector<MessageValue>;

constexpr int ProjectorWidth = 1280;
constexpr int ProjectorHeight = 720;

bool Dark(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 128;
}

// The box of the tallest run of rows with dark pixels: the countdown, between the thin bands of the names
// and the state.
QRect DigitsBox(const QImage& image) {
  QRect best;
  int start = -1;
  for (int y = 0; y <= image.height(); ++y) {
    bool dark = false;
    for (int x = 0; y < image.height() && x < image.width() && !dark; ++x) dark = Dark(image, x, y);
    if (dark && start < 0) start = y;
    if (!dark && start >= 0) {
      if (y - start > best.height()) {
        int left = image.width(), right = -1;
        for (int r = start; r < y; ++r) {
          for (int x = 0; x < image.width(); ++x) {
            if (Dark(image, x, r)) {
              left = std::min(left, x);
              right = std::max(right, x);
            }
          }
        }
        best = QRect(QPoint(left, start), QPoint(right, y - 1));
      }
      start = -1;
    }
  }
  return best;
}

QImage ShootSecondScreen(const VirtualDisplay& display, const std::string& path) {
  RunToEnd({"import", "-window", "root", "png:" + path},
           EnvironmentWith({{"DISPLAY", display.name() + ".1"}}));
  return QImage(QString::fromStdString(path));
}

// The console on `display`'s tower with the audience options `extra`, on the plain traffic these tests count,
// everything it says in `log`.
ChildProcess StartConsole(const VirtualDisplay& display, const TowerWire& tower,
                          const std::vector<std::string>& extra, const std::string& log) {
  std::vector<std::string> argv{VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0",
                                "--refresh",        "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return ChildProcess(
      argv, ChildOptions{.env = EnvironmentWith({{"DISPLAY", display.name()}, {"SDL_AUDIODRIVER", "dummy"}}),
                         .out = Redirect::File(log),
                         .err = Redirect::SameAsStdout()});
}

TEST(Audience, FullScreenOnTheSecondScreenWhileTheDriversDriveAndTheRecordSurvivesAKill) {
  VirtualDisplay display(
      {"1024x768x24", std::to_string(ProjectorWidth) + "x" + std::to_string(ProjectorHeight) + "x24"});
  Operator op(display);
  TowerWire tower;
  const std::string dir = KeptFolder("audience");
  const std::string records = dir + "/records";
  const std::string log = dir + "/console.log";
  ChildProcess console =
      StartConsole(display, tower, {"--audience-screen", "2", "--record-dir", records}, log);
  const std::string main = op.WaitForWindow("Vellacorde Control Centre");
  ASSERT_FALSE(main.empty()) << "no main window; console said:\n" << Contents(log);
  op.Focus(main);
  op.Key("F9");
  ASSERT_EQ(tower.Take(6, 5s), Messages(6, 1));
  // The start cue plays before the clock starts; a driver holding a key then gets the robot moving.
  op.KeyDown("r");
  EXPECT_EQ(tower.Take(2, 10s), (Messages{46, 1})) << "the driving key reaches the match";
  op.KeyUp("r");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1}));
  std::this_thread::sleep_for(500ms);

  const std::string firstShot = std::string(VELLACORDE_E2E_DIR) + "/audience.png";
  const QImage first = ShootSecondScreen(display, firstShot);
  std::cout << "screenshot of screen 2: " << firstShot << "\n";
  ASSERT_FALSE(first.isNull());
  ASSERT_EQ(first.size(), QSize(ProjectorWidth, ProjectorHeight));
  // The window covers the screen: the X root's own black shows nowhere, not even in the corners.
  for (const QPoint corner : {QPoint(0, 0), QPoint(ProjectorWidth - 1, 0), QPoint(0, ProjectorHeight - 1),
                              QPoint(ProjectorWidth - 1, ProjectorHeight - 1)}) {
    EXPECT_EQ(QColor(first.pixel(corner)), QColor(Qt::white)) << corner.x() << "," << corner.y();
  }
  const QRect digits = DigitsBox(first);
  std::cout << "digits " << digits.width() << " x " << digits.height() << " at " << digits.x() << ","
            << digits.y() << "\n";
  EXPECT_GE(digits.height(), ProjectorHeight * 6 / 10) << "the number fills most of the screen's height";
  EXPECT_NEAR(digits.center().x(), ProjectorWidth / 2, ProjectorWidth / 20);

  // A second and a half later the number has changed; nothing else has.
  std::this_thread::sleep_for(1500ms);
  const QImage second = ShootSecondScreen(display, dir + "/audience-later.png");
  ASSERT_EQ(second.size(), first.size());
  int changedInDigits = 0, changedElsewhere = 0;
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) {
      if (first.pixel(x, y) == second.pixel(x, y)) continue;
      ++(digits.adjusted(-20, -20, 20, 20).contains(x, y) ? changedInDigits : changedElsewhere);
    }
  }
  EXPECT_GT(changedInDigits, 1000) << "the countdown moved on";
  EXPECT_EQ(changedElsewhere, 0);

  // Killed mid-match: what the console wrote is whole lines of JSON, and its packets are the tower's.
  const std::size_t packetsOnTheWire = tower.total();
  ASSERT_EQ(::kill(console.pid(), SIGKILL), 0);
  EXPECT_EQ(console.WaitExit(5s), 128 + SIGKILL);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(records)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".jsonl");
  const std::string text = Contents(files[0]);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line is whole";
  std::istringstream lines(text);
  std::string line;
  Messages recorded;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_TRUE(doc.isObject()) << "line " << count << ": " << line;
    const QJsonObject object = doc.object();
    if (count == 1) {
      EXPECT_EQ(object["event"].toString(), "start");
    }
    if (object["event"].toString() == "packet" && object["written"].toBool()) {
      recorded.push_back(static_cast<MessageValue>(object["message"].toInt()));
    }
  }
  const Messages expected = {1, 1, 1, 1, 1, 1, 46, 1, 1, 1};
  EXPECT_EQ(recorded, expected) << "flushed within a second of each packet";
  EXPECT_EQ(packetsOnTheWire, expected.size());
}

// Whether `condition` came true within `timeout`, asked every tenth of a second.
template <typename Condition>
bool Eventually(Condition condition, milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The window's geometry once it satisfies `wanted`, or the last one seen after `timeout`.
template <typename Wanted>
QRect WaitForGeometry(Operator& op, const std::string& window, Wanted wanted, milliseconds timeout = 10s) {
  QRect seen;
  Eventually([&] { return wanted(seen = op.Geometry(window)); }, timeout);
  return seen;
}

std::string Describe(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

TEST(Audience, OnTheConsolesOwnScreenItOpensBesideTheConsoleAndLeavesItsBoxesInSight) {
  VirtualDisplay display({"1024x768x24"});
  const QRect screen(0, 0, 1024, 768);
  Operator op(display);
  TowerWire tower;
  const std::string log = KeptFolder("audience") + "/console.log";
  ChildProcess console = StartConsole(display, tower, {"--audience-screen", "1", "--no-record"}, log);
  const std::string main = op.WaitForWindow("Vellacorde Control Centre");
  const std::string audience = op.WaitForWindow("Vellacorde Audience Display");
  ASSERT_FALSE(main.empty() || audience.empty()) << Contents(log);
  EXPECT_NE(Contents(log).find(
                "screen 1 is the console's own screen: the audience display opens there as a window"),
            std::string::npos)
      << Contents(log);
  const QRect consoleAt = op.Geometry(main);
  const QRect shown = op.Geometry(audience);
  EXPECT_FALSE(shown.intersects(consoleAt))
      << Describe(shown) << " over the console at " << Describe(consoleAt);
  EXPECT_TRUE(screen.contains(shown)) << Describe(shown);
  EXPECT_GE(shown.width(), 400) << "large enough to be read across the room";

  // On the console's own screen F11 leaves it a window where it stands.
  op.Focus(main);
  op.Key("F11");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(op.Geometry(audience), shown) << Describe(op.Geometry(audience));
  // View > Show Audience Display (Alt+V, S) hides it, and again brings it back where it stood.
  op.Key("alt+v");
  op.Key("s");
  EXPECT_TRUE(Eventually([&] { return op.WaitForWindow("Vellacorde Audience Display", 0ms).empty(); }))
      << "the View menu hides a display shown as a window";
  op.Key("alt+v");
  op.Key("s");
  ASSERT_FALSE(op.WaitForWindow("Vellacorde Audience Display").empty());
  EXPECT_EQ(WaitForGeometry(op, audience, [&](const QRect& r) { return r == shown; }), shown);

  // An error box stands clear of both windows.
  tower.HangUp();
  op.Key("F9");
  const std::string box = op.WaitForWindow("Vellacorde");
  ASSERT_FALSE(box.empty()) << Contents(log);
  const QRect boxAt = op.Geometry(box);
  EXPECT_FALSE(boxAt.intersects(shown)) << "box " << Describe(boxAt) << ", display " << Describe(shown);
  EXPECT_FALSE(boxAt.intersects(consoleAt))
      << "box " << Describe(boxAt) << ", console " << Describe(consoleAt);
  EXPECT_TRUE(screen.contains(boxAt)) << Describe(boxAt);
}

// Full screen on the projector mid-match: a menu opened and closed by Escape, and Escape again, leave it full
// screen; F11 at the console takes it to a window on the projector and the next F11 back to full screen.
TEST(Audience, EscapeLeavesTheProjectorFullScreenAndF11TogglesIt) {
  VirtualDisplay display(
      {"1024x768x24", std::to_string(ProjectorWidth) + "x" + std::to_string(ProjectorHeight) + "x24"});
  const QRect projector(0, 0, ProjectorWidth, ProjectorHeight);
  Operator op(display);
  TowerWire tower;
  const std::string log = KeptFolder("audience") + "/console.log";
  ChildProcess console = StartConsole(display, tower, {"--audience-screen", "2", "--no-record"}, log);
  const std::string main = op.WaitForWindow("Vellacorde Control Centre");
  const std::string audience = op.WaitForWindow("Vellacorde Audience Display");
  ASSERT_FALSE(main.empty() || audience.empty()) << Contents(log);
  const QRect full = WaitForGeometry(op, audience, [&](const QRect& r) { return r == projector; });
  ASSERT_EQ(full, projector) << Describe(full);
  EXPECT_EQ(Contents(log).find("own screen"), std::string::npos) << Contents(log);
  op.Focus(main);
  op.Key("F9");
  ASSERT_EQ(tower.Take(6, 5s), Messages(6, 1)) << Contents(log);

  op.Key("alt+f");
  op.Key("Escape");
  op.Key("Escape");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(op.Geometry(audience), projector) << "still full screen: " << Describe(op.Geometry(audience));
  // The match runs on and the keyboard is the drivers'.
  op.KeyDown("r");
  EXPECT_EQ(tower.Take(2, 10s), (Messages{46, 1})) << Contents(log);
  op.KeyUp("r");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1}));

  op.Key("F11");
  const QRect windowed = WaitForGeometry(op, audience, [&](const QRect& r) { return r != projector; });
  EXPECT_TRUE(projector.contains(windowed) && windowed != projector) << Describe(windowed);
  EXPECT_LT(windowed.width(), ProjectorWidth) << Describe(windowed);
  EXPECT_FALSE(op.WaitForWindow("Vellacorde Audience Display", 0ms).empty()) << "still shown";
  op.Key("F11");
  EXPECT_EQ(WaitForGeometry(op, audience, [&](const QRect& r) { return r == projector; }), projector)
      << "F11 puts it back full screen on the projector";
  tower.ExpectQuiet(300ms);
  console.Signal(SIGTERM);
  EXPECT_EQ(console.WaitExit(10s), 0) << Contents(log);
}

TEST(Audience, AScreenThatIsNotThereIsAnErrorAtStartUp) {
  VirtualDisplay display({"1024x768x24", "800x600x24"});
  TowerWire tower;
  const std::string dir = KeptFolder("audience");
  const std::string log = dir + "/console.log";
  ChildProcess console = StartConsole(display, tower, {"--audience-screen", "3"}, log);
  EXPECT_EQ(console.WaitExit(15s), 2);
  EXPECT_NE(Contents(log).find("there is no screen 3 for the audience display; this display has 2"),
            std::string::npos)
      << Contents(log);
  tower.ExpectQuiet(200ms);
}

}  // namespace
}  // namespace vellacorde::e2e

namespace vellacorde::e2e {
namespace {

// Waits for the log's line saying the room sees `view`, after `from` characters of it; returns where it ends,
// or npos when it never came.
std::size_t WaitForView(const std::string& log, const std::string& view, std::size_t from,
                        std::chrono::milliseconds timeout) {
  const std::string line = "the room sees: " + view + "\n";
  std::size_t at = std::string::npos;
  Eventually(
      [&] {
        at = Contents(log).find(line, from);
        return at != std::string::npos;
      },
      timeout);
  return at == std::string::npos ? at : at + line.size();
}

// A match at the real console with the projector following it, without a key for the projector: the next
// match, "Get Ready" through the cue, the clock, how it ended, the result, and then the match after it.
TEST(Audience, TheProjectorFollowsAMatchOnItsOwn) {
  VirtualDisplay display({"1024x768x24"});
  Operator op(display);
  TowerWire tower;
  const std::string dir = KeptFolder("projector");
  const std::string log = dir + "/console.log";
  const std::string list = dir + "/club-night.csv";
  std::ofstream(list) << "match,one,one,two,two\n"
                         "21,Gearbox Owls,Rust Buckets,Tin Herons,\n"
                         "22,Bolt Brigade,,Sprocket Foxes,Tin Herons\n";
  ChildProcess console(
      {VELLACORDE_CONSOLE, "--tower", tower.path(), "--event", list, "--audience-screen", "1",
       "--no-start-check", "--no-record", "--pair-spacing", "0", "--refresh", "0"},
      ChildOptions{.env = EnvironmentWith({{"DISPLAY", display.name()},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"XDG_STATE_HOME", dir + "/state"},
                                           {"QT_LOGGING_RULES", "vellacorde.audience.debug=true"}}),
                   .out = Redirect::File(log),
                   .err = Redirect::SameAsStdout()});
  const std::string main = op.WaitForWindow("Vellacorde Control Centre - .*");
  ASSERT_FALSE(main.empty()) << Contents(log);
  ASSERT_FALSE(op.WaitForWindow("Vellacorde Audience Display").empty()) << Contents(log);
  std::size_t at = WaitForView(log, "next match 21", 0, 10s);
  ASSERT_NE(at, std::string::npos) << Contents(log);

  op.Focus(main);
  op.Key("F9");
  ASSERT_EQ(tower.Take(6, 10s).size(), 6u);
  at = WaitForView(log, "get ready", at, 5s);
  ASSERT_NE(at, std::string::npos) << "through the start cue:\n" << Contents(log);
  at = WaitForView(log, "clock", at, 15s);
  ASSERT_NE(at, std::string::npos) << "once the cue has played:\n" << Contents(log);
  op.Key("F8");
  ASSERT_EQ(tower.Take(4, 20s).size(), 4u);
  at = WaitForView(log, "ended: Match Terminated", at, 5s);
  ASSERT_NE(at, std::string::npos) << Contents(log);

  op.Key("ctrl+r");
  const std::string dialog = op.WaitForWindow("Result of Match 21", 10s);
  ASSERT_FALSE(dialog.empty()) << Contents(log);
  op.Focus(dialog);
  op.Type("14");
  op.Key("Tab");
  op.Type("9");
  op.Key("Return");
  at = WaitForView(log, "result of match 21", at, 10s);
  ASSERT_NE(at, std::string::npos) << Contents(log);
  // Its time on the screen over, the room sees the match after the one it just saw played.
  at = WaitForView(log, "next match 22", at, 30s);
  ASSERT_NE(at, std::string::npos) << Contents(log);
  EXPECT_EQ(Contents(log).find("Pixel size"), std::string::npos) << Contents(log);
}

}  // namespace
}  // namespace vellacorde::e2e
