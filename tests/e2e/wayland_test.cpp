// The whole console on a real Wayland compositor: weston's desktop shell, on its X11 backend inside the
// test's own Xvfb, with two outputs. Weston gives the keyboard to each window it maps, and a client cannot
// take it back, so the audience display, full screen on the second output, has it: every key must do there
// what it does at the console. xdotool's keys reach weston through its X window, and weston hands them to the
// focused client.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/e2e/desktop.h"

namespace vellacorde::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Messages = std::vector<MessageValue>;

constexpr int OutputWidth = 640;
constexpr int OutputHeight = 480;

// Whether `program` is on PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start && ::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Weston with its desktop shell on `display`, two outputs side by side, its socket in a runtime folder of its
// own.
class Weston {
 public:
  explicit Weston(const VirtualDisplay& display) : display_(display.name()) {
    char runtime[] = "/tmp/vellacorde-wayland-XXXXXX";
    if (::mkdtemp(runtime) == nullptr) throw std::runtime_error("mkdtemp failed");
    runtime_ = runtime;
    log_ = KeptFolder("wayland") + "/weston.log";
    socket_ = "vellacorde-e2e-" + std::to_string(::getpid());
    server_.emplace(
        std::vector<std::string>{
            "weston", "--backend=x11-backend.so", "--shell=desktop-shell.so", "--socket=" + socket_,
            "--no-config", "--idle-time=0", "--width=" + std::to_string(OutputWidth),
            "--height=" + std::to_string(OutputHeight), "--output-count=2", "--log=" + log_},
        ChildOptions{.env = EnvironmentWith({{"DISPLAY", display_}, {"XDG_RUNTIME_DIR", runtime_}}),
                     .out = Redirect::Discard(),
                     .err = Redirect::Discard()});
    // Up once its socket is there and both outputs' X windows are made.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && server_->Running()) {
      outputs_ = OutputWindows();
      if (fs::exists(fs::path(runtime_) / socket_) && outputs_.size() == 2) return;
      std::this_thread::sleep_for(100ms);
    }
    outputs_.clear();
  }
  ~Weston() {
    server_.reset();
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
  }
  Weston(const Weston&) = delete;
  Weston& operator=(const Weston&) = delete;

  bool up() const { return outputs_.size() == 2; }
  const std::string& log() const { return log_; }
  // The X window of each output, the first output's first.
  const std::vector<std::string>& outputs() const { return outputs_; }
  // What a Wayland client needs to find this compositor; no X display, so that Qt cannot fall back to it.
  std::vector<std::string> ClientEnvironment() const {
    std::vector<std::string> env;
    for (const std::string& entry : EnvironmentWith({})) {
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
          name != "XDG_RUNTIME_DIR")
        env.push_back(entry);
    }
    for (const std::string& entry :
         {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_, std::string("QT_QPA_PLATFORM=wayland"),
          std::string("SDL_AUDIODRIVER=dummy")}) {
      env.push_back(entry);
    }
    return env;
  }

 private:
  std::vector<std::string> OutputWindows() const {
    static const std::regex line(R"(x11 output \d+x\d+, window id (\d+))");
    std::vector<std::string> found;
    const std::string text = Contents(log_);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  }

  std::string display_;
  std::string runtime_;
  std::string log_;
  std::string socket_;
  std::vector<std::string> outputs_;
  std::optional<ChildProcess> server_;
};

// A tower that echoes as a serial tower does, so that no "no echo" box maps and takes the keyboard: the
// monitor's virtual tower, whose lines name each packet's message.
class EchoingTower {
 public:
  explicit EchoingTower(const std::string& link)
      : link_(link),
        monitor_({VELLACORDE_MONITOR, "--virtual", link},
                 ChildOptions{.out = Redirect::Pipe(), .err = Redirect::Discard()}) {
    for (int i = 0; i < 100 && !fs::is_symlink(link_); ++i) std::this_thread::sleep_for(50ms);
  }
  const std::string& path() const { return link_; }
  // The messages of the next `count` packets, fewer when they did not come within `timeout`.
  Messages Take(std::size_t count, milliseconds timeout) {
    static const std::regex packet(R"(  message (\d+)  )");
    Messages taken;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (taken.size() < count) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      const auto line = monitor_.out().ReadLine(left);
      if (!line) break;
      std::smatch m;
      if (std::regex_search(*line, m, packet)) taken.push_back(static_cast<MessageValue>(std::stoi(m[1])));
    }
    return taken;
  }

 private:
  std::string link_;
  ChildProcess monitor_;
};

// The output's picture as its X window shows it.
QImage Shoot(const VirtualDisplay& display, const std::string& window, const std::string& path) {
  RunToEnd({"import", "-window", window, "png:" + path}, EnvironmentWith({{"DISPLAY", display.name()}}));
  return QImage(QString::fromStdString(path));
}

// The audience display covers the output: white up to its corners, where weston's panel would otherwise be.
bool CoveredByTheDisplay(const QImage& image) {
  if (image.isNull()) return false;
  for (const QPoint corner : {QPoint(2, 2), QPoint(image.width() - 3, 2), QPoint(2, image.height() - 3),
                              QPoint(image.width() - 3, image.height() - 3)}) {
    if (QColor(image.pixel(corner)) != QColor(Qt::white)) return false;
  }
  return true;
}

TEST(Wayland, TheAudienceDisplayHasTheKeyboardAndEveryKeyDoesWhatItDoesAtTheConsole) {
  if (!OnPath("weston")) GTEST_SKIP() << "weston is not installed (scripts/bootstrap installs it)";
  VirtualDisplay display({"1600x600x24"});
  Weston weston(display);
  if (!weston.up()) GTEST_SKIP() << "weston did not come up on Xvfb; its log:\n" << Contents(weston.log());
  Operator op(display);
  // The outputs' windows side by side, so that each can be photographed whole, and X's pointer over the
  // first: weston opens a new window on the output its pointer is on, and the console belongs on the first.
  RunToEnd({"xdotool", "windowmove", weston.outputs()[0], std::to_string(OutputWidth + 60), "0"}, op.env());
  RunToEnd({"xdotool", "windowmove", weston.outputs()[1], "0", "0"}, op.env());
  RunToEnd({"xdotool", "mousemove", std::to_string(OutputWidth + 60 + OutputWidth / 2),
            std::to_string(OutputHeight / 2)},
           op.env());
  op.Focus(weston.outputs()[0]);

  const std::string dir = KeptFolder("wayland");
  EchoingTower tower(dir + "/tower");
  const std::string log = dir + "/console.log";
  ChildProcess console(
      {VELLACORDE_CONSOLE, "--tower", tower.path(), "--pair-spacing", "0", "--refresh", "0", "--no-record",
       "--no-start-check", "--audience-screen", "2"},
      ChildOptions{
          .env = weston.ClientEnvironment(), .out = Redirect::File(log), .err = Redirect::SameAsStdout()});
  const std::string projector = weston.outputs()[1];
  int shots = 0;
  const auto covered = [&](bool wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
      const std::string path = dir + "/output-2-" + std::to_string(++shots) + ".png";
      if (CoveredByTheDisplay(Shoot(display, projector, path)) == wanted) return true;
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline && console.Running());
    return false;
  };
  ASSERT_TRUE(covered(true)) << "the audience display full screen on the second output; the console said:\n"
                             << Contents(log) << "\nweston said:\n"
                             << Contents(weston.log());
  // The display mapped last, and weston gave it the keyboard.
  op.Key("F9");
  ASSERT_EQ(tower.Take(6, 10s), Messages(6, 1)) << "F9 starts the match\n" << Contents(log);
  op.KeyDown("r");
  EXPECT_EQ(tower.Take(2, 10s), (Messages{46, 1})) << "a driver's key drives";
  op.Key("ctrl+2");
  EXPECT_EQ(tower.Take(2, 3s), (Messages{1, 1})) << "Ctrl+2 holds Alliance One's HighBot, R or not";
  op.KeyUp("r");

  op.Key("F11");
  EXPECT_TRUE(covered(false)) << "F11 takes the display to a window";
  op.Key("F11");
  EXPECT_TRUE(covered(true)) << "F11 again puts it back full screen on the second output";

  op.Key("F8");
  EXPECT_EQ(tower.Take(4, 5s), Messages(4, 1)) << "F8 stops the match";
  op.Key("F9");
  EXPECT_EQ(tower.Take(6, 10s), Messages(6, 1));
  op.Key("F3");
  EXPECT_EQ(tower.Take(4, 5s), Messages(4, 1)) << "F3 ends the match and opens the override dialog";
  // The dialog mapped and took the keyboard; Escape closes it, and weston hands the keyboard back, to the
  // console or to the display, as soon as it gets to it: on a busy machine that can take more than a second,
  // so F4 is pressed again until it lands.
  std::this_thread::sleep_for(1s);
  op.Key("Escape");
  std::optional<int> status;
  for (int tries = 0; tries < 5 && !status; ++tries) {
    std::this_thread::sleep_for(1s);
    op.Key("F4");
    status = console.WaitExit(2s);
  }
  EXPECT_EQ(status, 0) << "F4 closes the console\n"
                       << Contents(log) << "\nweston said:\n"
                       << Contents(weston.log());
}

}  // namespace
}  // namespace vellacorde::e2e
