#pragma once

// What an end-to-end test needs around the real program, which it starts as a child process: a virtual X
// display of its own, xdotool as the operator's hands, and the tower's wire read through the project's own
// packet decoder.

#include <QRect>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/packet_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"

namespace vellacorde::e2e {

using std::chrono::milliseconds;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::EnvironmentWith;
using testing::Redirect;
using testing::RunToEnd;

// A private X server on a display number it picks itself, so that tests can run side by side. Each size
// is an X screen of its own (no Xinerama), so that Qt sees that many screens; the second is ":N.1".
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::vector<std::string>& screens = {"1024x768x24"});
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<ChildProcess> server_;
};

// The operator at the virtual display: windows found by their caption, keys and clicks through xdotool.
class Operator {
 public:
  explicit Operator(const VirtualDisplay& display);
  const std::vector<std::string>& env() const { return env_; }

  // The visible window with exactly this caption, waited for up to `timeout`; empty when none came.
  std::string WaitForWindow(const std::string& caption, milliseconds timeout = milliseconds(15000));
  // Gives the keyboard to `window`, as a click on it would; there is no window manager to do it.
  void Focus(const std::string& window);
  // Key presses go where the keyboard focus is, as from a real keyboard.
  void Key(const std::string& keys);
  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  // Lets go of `up` and presses `down` in one go, as a finger sliding from one key to the next: the X server
  // has both within a millisecond, the release first.
  void SwitchKey(const std::string& up, const std::string& down);
  void Type(const std::string& text);
  // A left click at a point of the window, in its own coordinates.
  void Click(const std::string& window, int x, int y);
  // The window's caption as the X server has it now.
  std::string Name(const std::string& window);
  // Width and height of the window as the X server has it.
  std::pair<int, int> Size(const std::string& window);
  // Where the window is on its screen, and its size, as the X server has them.
  QRect Geometry(const std::string& window);

 private:
  std::string Xdotool(const std::vector<std::string>& args);
  std::vector<std::string> env_;
};

// The far end of the tower. Every byte that arrives must belong to a well-formed packet: the project's
// decoder splits the stream, and each packet is also checked against the layout of the set-message packet
// byte by byte.
class TowerWire {
 public:
  TowerWire();
  ~TowerWire();
  TowerWire(const TowerWire&) = delete;
  TowerWire& operator=(const TowerWire&) = delete;

  const std::string& path() const { return tower_.slavePath(); }
  // The message bytes of the next `count` packets, waiting up to `timeout` for them (fewer when they did not
  // come). Packets beyond those stay for the next call.
  std::vector<MessageValue> Take(std::size_t count, milliseconds timeout);
  // Fails the test if any byte arrives within `quiet`.
  void ExpectQuiet(milliseconds quiet);
  // The tower is pulled out: both ends go, and with them the device node the console opened.
  void HangUp();
  // Packets seen so far in the whole run.
  std::size_t total() const { return total_; }

 private:
  void Drain();
  testing::PseudoTerminal tower_;
  // Held open by the test, so that the console closing its side neither hangs the terminal up nor loses what
  // it wrote last.
  int slave_ = -1;
  PacketStream stream_;
  std::deque<MessageValue> arrived_;
  std::size_t total_ = 0;
};

// A folder of its own under the build's e2e folder, named PREFIX-XXXXXX and kept, so that a failed run's logs
// can be read afterwards.
std::string KeptFolder(const std::string& prefix);
// A file's whole text, empty when there is none.
std::string Contents(const std::string& path);
// How many 16-bit samples SDL's disk driver has written to `path` so far.
std::size_t SamplesIn(const std::string& path);

// The mixed sound output that SDL's disk driver writes: signed 16-bit little-endian mono samples.
std::vector<std::int16_t> ReadSamples(const std::string& path, std::size_t fromSample = 0);

// The samples of an 8-bit mono RIFF WAVE file, as SDL widens them to 16 bits for the mixer.
std::vector<std::int16_t> ReadClip(const std::string& path);

}  // namespace vellacorde::e2e
