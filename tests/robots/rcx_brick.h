// An RCX 2.0 brick running LEGO's standard firmware, as far as the reference robot's byte code needs it: the
// image nqc writes, the byte codes that program uses, the firmware's one message register (a newer message
// overwrites one the program has not read), its timers in 10 ms ticks, its tasks taking turns one byte code
// at a time, and a cost per byte code. A test fixture: it runs the very .rcx files a team loads.
//
// What the firmware does that no document pins down is chosen here and said where it is chosen:
// - a byte code takes `msPerByteCode` and acts at the end of that time; the tasks that can run take turns,
//   one byte code each, in task order;
// - a task in Wait takes no turns until its time is up; Wait(n) ends at the n-th 10 ms tick from now;
// - a message counts as received when its packet's last byte has arrived;
// - Timer(n) and FastTimer(n) are one counter of the firmware's 10 ms ticks since ClearTimer(n), read in
//   100 ms or 10 ms, 16 bits wide;
// - a subroutine runs in the turns of the task that called it and returns at its end.
// Anything else in a program (an opcode or a source not listed in rcx_brick.cpp) is refused with an
// exception naming it, rather than run wrongly.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include "robot.h"
}

namespace vellacorde::robots::rcx {

// A program as nqc writes it (-TRCX2): its tasks and subroutines by number, and the names of its variables.
struct Image {
  std::vector<std::vector<std::uint8_t>> tasks;
  std::vector<std::vector<std::uint8_t>> subs;
  std::map<std::string, int> variables;

  // Throws std::runtime_error for a file that is not an RCX 2.0 image.
  static Image Read(const std::filesystem::path& file);
};

enum class Mode : std::uint8_t { Float, Off, On };

struct Output {
  Mode mode = Mode::Float;
  bool forward = true;
  int power = 7;
  bool operator==(const Output&) const = default;
};
using Outputs = std::array<Output, 3>;  // A, B, C

// What a robot wired as the reference robots are (drive on A and C, the effector on B) is doing.
vc_state StateOf(const Outputs& outputs);

struct Settings {
  double msPerByteCode = 3.2;
  // Where the firmware's 10 ms tick falls against the test's clock, 0 to 10 ms.
  double tickPhaseMs = 0;
};

class Brick {
 public:
  // RUN pressed at time 0: task 0 starts.
  Brick(const Image& image, Settings settings);

  // A packet carrying `message` whose last byte arrived at `at` (ms). In the order of arrival.
  void Receive(double at, std::uint8_t message);
  // Runs the program until `ms`.
  void RunUntil(double ms);

  double Now() const { return now_; }
  const Outputs& Output() const { return outputs_; }
  vc_state State() const { return StateOf(outputs_); }
  std::int16_t Variable(const std::string& name) const;
  // What SetUserDisplay last put on the display.
  std::int16_t Display() const { return display_; }
  std::uint64_t ByteCodes() const { return executed_; }
  // Messages that a newer one overwrote before the program read them, and ones ClearMessage erased unread.
  int Overwritten() const { return overwritten_; }
  int Erased() const { return erased_; }

  // Told at each change of an output, with the time.
  void OnOutputs(std::function<void(double, const Outputs&)> listener) { listener_ = std::move(listener); }
  // Told of every byte code before it runs: the time, the task, the subroutine (-1 for the task's own code)
  // and the place in it. For reading a program's timing off the interpreter.
  using Tracer = std::function<void(double, int, int, std::size_t)>;
  void OnByteCode(Tracer tracer) { tracer_ = std::move(tracer); }

 private:
  struct Task {
    bool active = false;
    bool inSub = false;
    int sub = 0;
    std::size_t pc = 0;
    std::size_t returnPc = 0;
    double wakeAt = 0;
    std::array<std::int16_t, 16> locals{};
  };

  void Deliver();
  void Step(int task);
  const std::vector<std::uint8_t>& Code(int task) const;
  std::int16_t Get(int task, int source, int value);
  void SetVar(int task, int index, std::int16_t value);
  std::int16_t& Var(int task, int index);
  const std::int16_t& Var(int task, int index) const;
  std::int64_t Ticks(double at) const;
  void Start(int task);
  void ChangeOutputs(int mask, const std::function<void(rcx::Output&)>& change);

  const Image& image_;
  Settings settings_;
  double now_ = 0;
  double free_ = 0;
  std::vector<Task> tasks_;
  int turn_ = 0;
  std::array<std::int16_t, 32> globals_{};
  std::array<std::int64_t, 4> timerBase_{};
  std::uint8_t message_ = 0;
  bool messageRead_ = true;
  std::deque<std::pair<double, std::uint8_t>> incoming_;
  Outputs outputs_{};
  std::int16_t display_ = 0;
  std::uint64_t executed_ = 0;
  int overwritten_ = 0;
  int erased_ = 0;
  std::function<void(double, const Outputs&)> listener_;
  Tracer tracer_;
};

// The compiled reference program for one robot, as the robots target builds it.
std::filesystem::path ProgramFile(vc_alliance alliance, vc_role role);
// Read once per file and kept: the images are small, and a sweep runs each thousands of times.
const Image& Program(vc_alliance alliance, vc_role role);

}  // namespace vellacorde::robots::rcx
