/*
 * Runs a compiled RCX program in simulated time, so that tests can see which outputs it sets and
 * when. Image::Read splits the program file into tasks, subroutines and variable numbers; a Brick
 * interprets them, and RunUntil moves its clock, picks a task in turn and has Step run one byte
 * code. The tasks share global variables, timers, outputs and one message slot. Receive only
 * queues a message, which reaches that slot once the clock gets to its time. Output changes go to
 * the listener, and StateOf turns a set of outputs into a drive and effector state.
 */
#include "tests/robots/rcx_brick.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace vellacorde::robots::rcx {
namespace {

// Where a value comes from.
enum Source : int {
  kVariable = 0,
  kTimer = 1,
  kConstant = 2,
  kMessage = 15,
  kFastTimer = 26,
  kIndirect = 36,
};

// Byte codes (the firmware's numbering).
enum Op : std::uint8_t {
  kSetOnly = 0x05,  // set a variable, or one named by another, from any source
  kPower = 0x13,
  kSetVar = 0x14,
  kCallSub = 0x17,
  kOnOffFloat = 0x21,
  kSumVar = 0x24,
  kJump = 0x27,
  kSubVar = 0x34,
  kWait = 0x43,
  kDivVar = 0x44,
  kStopAll = 0x50,
  kPlaySound = 0x51,
  kMulVar = 0x54,
  kSgnVar = 0x64,
  kStartTask = 0x71,
  kLongJump = 0x72,
  kAbsVar = 0x74,
  kStopTask = 0x81,
  kAndVar = 0x84,
  kCheck = 0x85,
  kClearMessage = 0x90,
  kOrVar = 0x94,
  kLongCheck = 0x95,
  kClearTimer = 0xa1,
  kDirection = 0xe1,
  kDisplay = 0xe5,
  kReturn = 0xf6,
};

// Low byte first: 03 00 reads as 3. The bounds check covers both bytes, so a truncated file throws
// instead of being read past its end.
std::uint16_t Word(const std::vector<std::uint8_t>& data, std::size_t at) {
  if (at + 1 >= data.size()) throw std::runtime_error("RCX image: cut short");
  return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

// Keeps the low 16 bits, as two's complement arithmetic of that width does: 40000 becomes -25536.
std::int16_t Wrap(std::int64_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xffff));
}

std::string Hex(unsigned v) {
  static const char* digits = "0123456789abcdef";
  return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

}  // namespace

Image Image::Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  // The length test comes first because the signature and the Word calls below read within these
  // twelve bytes.
  if (data.size() < 12 || std::string(data.begin(), data.begin() + 4) != "RCXI") {
    throw std::runtime_error(file.string() + " is not an RCX image");
  }
  // Version 1.02, then the chunk and symbol counts, then the target: 3 for RCX 2.0.
  const int chunks = Word(data, 6);
  const int symbols = Word(data, 8);
  if (Word(data, 10) != 3) throw std::runtime_error(file.string() + " is not built for RCX 2.0 (-TRCX2)");
  Image image;
  std::size_t at = 12;
  for (int i = 0; i < chunks; ++i) {
    if (at + 4 > data.size()) throw std::runtime_error(file.string() + ": chunk table cut short");
    const int type = data[at];
    const int index = data[at + 1];
    const std::size_t length = Word(data, at + 2);
    at += 4;
    if (at + length > data.size()) throw std::runtime_error(file.string() + ": chunk cut short");
    std::vector<std::uint8_t> code(data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
    // Chunks start on four-byte boundaries.
    at += length + (4 - length % 4) % 4;
    // Type 0 is a task; the other type accepted is 1, a subroutine. The check below throws for
    // higher types before anything is stored in the list.
    auto& list = type == 0 ? image.tasks : image.subs;
    if (type > 1)
      throw std::runtime_error(file.string() + ": a sound or animation chunk, which no robot uses");
    // The index comes from the file, so chunks may arrive in any order. A number that is skipped
    // stays as empty code, which Start refuses to run as a task.
    if (list.size() <= static_cast<std::size_t>(index)) list.resize(static_cast<std::size_t>(index) + 1);
    list[static_cast<std::size_t>(index)] = std::move(code);
  }
  // Unlike the chunks, a symbol table that is cut short is no error: reading stops and the names
  // found so far are kept. Symbols follow each other without padding.
  for (int i = 0; i < symbols && at + 4 <= data.size(); ++i) {
    const int type = data[at];
    const int index = data[at + 1];
    const std::size_t length = Word(data, at + 2);
    at += 4;
    if (at + length > data.size()) break;
    std::string name(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + length));
    // The terminating zero must go, or Variable would not find the name it is asked for.
    if (!name.empty() && name.back() == '\0') name.pop_back();
    at += length;
    if (type == 2) image.variables[name] = index;
  }
  if (image.tasks.empty() || image.tasks[0].empty()) throw std::runtime_error(file.string() + ": no task 0");
  return image;
}

// Outputs 0 and 2 are the drive and output 1 the effector. Both drive outputs must be On to count
// as driving: with one of them Off or floating, the drive reads as stopped. Output 0 backward with
// output 2 forward is a left turn. Power plays no part.
vc_state StateOf(const Outputs& o) {
  const auto driving = [](const rcx::Output& out, bool forward) {
    return out.mode == Mode::On && out.forward == forward;
  };
  vc_state s{VC_DRIVE_STOP, VC_EFFECTOR_OFF};
  const rcx::Output& a = o[0];
  const rcx::Output& c = o[2];
  if (driving(a, true) && driving(c, true)) {
    s.drive = VC_DRIVE_FORWARD;
  } else if (driving(a, false) && driving(c, false)) {
    s.drive = VC_DRIVE_REVERSE;
  } else if (driving(a, false) && driving(c, true)) {
    s.drive = VC_DRIVE_LEFT;
  } else if (driving(a, true) && driving(c, false)) {
    s.drive = VC_DRIVE_RIGHT;
  }
  if (driving(o[1], true)) {
    s.effector = VC_EFFECTOR_FORWARD;
  } else if (driving(o[1], false)) {
    s.effector = VC_EFFECTOR_REVERSE;
  }
  return s;
}

Brick::Brick(const Image& image, Settings settings) : image_(image), settings_(settings) {
  // RunUntil advances by this cost per byte code; at zero a program that loops would keep it from
  // ever reaching its end time.
  if (settings_.msPerByteCode <= 0) throw std::invalid_argument("a byte code takes some time");
  // The tasks need their places before Start(0), which checks the number against this list.
  tasks_.resize(image_.tasks.size());
  for (auto& base : timerBase_) base = Ticks(0);
  Start(0);
}

// Counts 10 ms ticks, shifted by the phase: with a phase of 3 ms, 26 ms is still tick 2 and 27 ms
// is tick 3. Timers and waits both count in these ticks.
std::int64_t Brick::Ticks(double at) const {
  return static_cast<std::int64_t>(std::floor((at + settings_.tickPhaseMs) / 10.0));
}

// Zero stands for no message, so it is dropped. Calls must come in order of time, since Deliver
// looks only at the front of the queue.
void Brick::Receive(double at, std::uint8_t message) {
  if (message == 0) return;
  incoming_.emplace_back(at, message);
}

// Moves every message due by now_ into the single slot. One that nobody read before the next
// arrived counts as overwritten, so two that fall due together always cost the first.
void Brick::Deliver() {
  while (!incoming_.empty() && incoming_.front().first <= now_) {
    if (message_ != 0 && !messageRead_) ++overwritten_;
    message_ = incoming_.front().second;
    messageRead_ = false;
    incoming_.pop_front();
  }
}

// Starting a task that already runs sends it back to its first byte code, out of any subroutine.
// Its locals keep their values. A wake time of 0 lets it run at once.
void Brick::Start(int task) {
  if (task < 0 || static_cast<std::size_t>(task) >= tasks_.size() ||
      image_.tasks[static_cast<std::size_t>(task)].empty()) {
    throw std::runtime_error("start of task " + std::to_string(task) + ", which the program does not have");
  }
  Task& t = tasks_[static_cast<std::size_t>(task)];
  t.active = true;
  t.inSub = false;
  t.pc = 0;
  t.wakeAt = 0;
}

const std::vector<std::uint8_t>& Brick::Code(int task) const {
  const Task& t = tasks_[static_cast<std::size_t>(task)];
  return t.inSub ? image_.subs[static_cast<std::size_t>(t.sub)]
                 : image_.tasks[static_cast<std::size_t>(task)];
}

void Brick::RunUntil(double ms) {
  const double cost = settings_.msPerByteCode;
  // free_ is when the interpreter can start its next byte code: a byte code that would end after `ms` is
  // left for a later call, so that calls in small steps run the program as one long call does.
  while (free_ < ms) {
    now_ = free_;
    Deliver();
    // The next task that may run, from the one after the last to run.
    const int count = static_cast<int>(tasks_.size());
    // The search also collects the earliest wake time, capped at `ms`, in case no task can run
    // now.
    int chosen = -1;
    double wake = ms;
    for (int i = 0; i < count; ++i) {
      const int n = (turn_ + i) % count;
      const Task& t = tasks_[static_cast<std::size_t>(n)];
      if (!t.active) continue;
      if (t.wakeAt <= free_) {
        chosen = n;
        break;
      }
      wake = std::min(wake, t.wakeAt);
    }
    if (chosen < 0) {
      // Every task waits, or none is left: time passes with nothing to interpret.
      free_ = wake;
      continue;
    }
    // Breaking here leaves free_ where it is, so the next call takes up the same byte code with
    // its full cost still to pay.
    if (free_ + cost > ms) break;
    // A byte code takes effect at the end of its time: the clock moves first, and messages that
    // arrive while it runs are delivered before Step reads them.
    free_ += cost;
    now_ = free_;
    Deliver();
    // With three tasks and task 1 chosen, the next search goes 2, 0, 1, so a busy task cannot keep
    // the others from running.
    turn_ = (chosen + 1) % count;
    Step(chosen);
    ++executed_;
  }
  // The clock ends at `ms` even if the last byte code ended earlier, and messages due by then are
  // in the slot when the caller looks.
  now_ = std::max(now_, ms);
  Deliver();
}

// Numbers 0 to 31 are shared by all tasks, 32 to 47 belong to the given task: 35 is its locals[3].
// The reference serves for reading and writing.
std::int16_t& Brick::Var(int task, int index) {
  if (index >= 0 && index < 32) return globals_[static_cast<std::size_t>(index)];
  if (index >= 32 && index < 48)
    return tasks_[static_cast<std::size_t>(task)].locals[static_cast<std::size_t>(index - 32)];
  throw std::runtime_error("variable " + std::to_string(index) + " does not exist");
}

const std::int16_t& Brick::Var(int task, int index) const {
  // The cast is harmless because the other overload changes nothing itself, and the result is
  // const again.
  return const_cast<Brick*>(this)->Var(task, index);
}

void Brick::SetVar(int task, int index, std::int16_t value) {
  Var(task, index) = value;
}

// Resolves an operand. Reading the message has a side effect: it marks it as read, which keeps it
// out of the overwritten and erased counts.
std::int16_t Brick::Get(int task, int source, int value) {
  switch (source) {
    case kVariable:
      return Var(task, value);
    case kConstant:
      return Wrap(value);
    case kTimer:
    case kFastTimer: {
      if (value < 0 || value > 3)
        throw std::runtime_error("timer " + std::to_string(value) + " does not exist");
      const std::int64_t ticks = Ticks(now_) - timerBase_[static_cast<std::size_t>(value)];
      // The plain timer counts tenths of a second, the fast one hundredths: after 257 ticks they
      // read 25 and 257.
      return Wrap(source == kTimer ? ticks / 10 : ticks);
    }
    case kMessage:
      messageRead_ = true;
      return message_;
    case kIndirect:
      // The operand names a variable whose content is the number of the one to read: if variable 5
      // holds 12, this returns variable 12.
      return Var(task, Var(task, value));
    default:
      throw std::runtime_error("source " + std::to_string(source) + ", which this model does not have");
  }
}

// Bits 0 to 2 of the mask select the outputs. The listener hears once per call, after all of them
// are changed, and not at all if the outputs end up as they were.
void Brick::ChangeOutputs(int mask, const std::function<void(rcx::Output&)>& change) {
  const Outputs before = outputs_;
  for (int i = 0; i < 3; ++i) {
    if (mask & (1 << i)) change(outputs_[static_cast<std::size_t>(i)]);
  }
  if (outputs_ != before && listener_) listener_(now_, outputs_);
}

// Runs one byte code of task n and sets its pc for the next. Each case moves the pc by its own
// length or to a jump target; running off the end uses up a step too.
void Brick::Step(int n) {
  Task& t = tasks_[static_cast<std::size_t>(n)];
  const std::vector<std::uint8_t>& code = Code(n);
  if (t.pc >= code.size()) {
    // Off the end: a subroutine returns, a task ends.
    if (t.inSub) {
      t.inSub = false;
      t.pc = t.returnPc;
    } else {
      t.active = false;
    }
    return;
  }
  const std::size_t at = t.pc;
  // The tracer is called before the byte code acts; -1 stands for the task's own code.
  if (tracer_) tracer_(now_, n, t.inSub ? t.sub : -1, at);
  const auto byte = [&](std::size_t i) -> int {
    if (at + i >= code.size()) throw std::runtime_error("byte code cut short at " + std::to_string(at));
    return code[at + i];
  };
  // Operands of two bytes are signed, low byte first: FE FF is -2.
  const auto word = [&](std::size_t i) {
    return static_cast<int>(static_cast<std::int16_t>(byte(i) | (byte(i + 1) << 8)));
  };
  const int op = byte(0);
  switch (op) {
    case kSetVar:
    case kSumVar:
    case kSubVar:
    case kDivVar:
    case kMulVar:
    case kSgnVar:
    case kAbsVar:
    case kAndVar:
    case kOrVar: {
      const int index = byte(1);
      // Computed in 64 bits and wrapped only when stored, so 200 * 200 is stored as -25536 and the
      // absolute value of -32768 stays -32768. Division drops the fraction: -7 / 2 gives -3.
      const std::int64_t v = Get(n, byte(2), word(3));
      const std::int64_t old = Var(n, index);
      std::int64_t result = v;
      switch (op) {
        case kSumVar:
          result = old + v;
          break;
        case kSubVar:
          result = old - v;
          break;
        case kDivVar:
          if (v == 0) throw std::runtime_error("division by zero at " + std::to_string(at));
          result = old / v;
          break;
        case kMulVar:
          result = old * v;
          break;
        case kSgnVar:
          result = (v > 0) - (v < 0);
          break;
        case kAbsVar:
          result = v < 0 ? -v : v;
          break;
        case kAndVar:
          result = old & v;
          break;
        case kOrVar:
          result = old | v;
          break;
        default:
          break;
      }
      SetVar(n, index, Wrap(result));
      t.pc = at + 5;
      return;
    }
    case kSetOnly: {
      const std::int16_t v = Get(n, byte(3), word(4));
      const int where = byte(1);
      const int index = byte(2);
      if (where == kVariable) {
        SetVar(n, index, v);
      } else if (where == kIndirect) {
        // The index names a variable that holds the number of the one to set.
        SetVar(n, Var(n, index), v);
      } else {
        throw std::runtime_error("set of source " + std::to_string(where) +
                                 ", which this model does not have");
      }
      t.pc = at + 6;
      return;
    }
    case kCheck:
    case kLongCheck: {
      // The top two bits pick the relation and the low six the first source: 0x82 compares for
      // equality with source 2, a constant, on the left. The second value has one byte only, so a
      // constant there is 0 to 255.
      const int relation = (byte(1) >> 6) & 3;
      const std::int16_t a = Get(n, byte(1) & 0x3f, word(3));
      const std::int16_t b = Get(n, byte(2), byte(5));
      const bool holds = relation == 0 ? a > b : relation == 1 ? a < b : relation == 2 ? a == b : a != b;
      // Holds: on to the next byte code; otherwise the jump, counted from the offset's own place.
      if (op == kCheck) {
        // For a check at 10 with offset 5, the program goes on at 17 if it holds and at 21 if not.
        // This offset only leads forward; the long form's is signed and can lead back.
        t.pc = holds ? at + 7 : at + 6 + static_cast<std::size_t>(byte(6));
      } else {
        t.pc = holds ? at + 8 : static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at + 6) + word(6));
      }
      return;
    }
    case kJump:
    case kLongJump: {
      const int b0 = byte(1);
      // Bit 7 gives the direction and the distance counts from the byte after the opcode: 0x85 at
      // 20 leads to 21 - 5 = 16. The long form adds seven low bits to a second byte: 05 01 is 5 +
      // 128 = 133.
      const int distance = op == kJump ? (b0 & 0x7f) : ((b0 & 0x7f) | (byte(2) << 7));
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(at + 1);
      t.pc = static_cast<std::size_t>((b0 & 0x80) ? from - distance : from + distance);
      return;
    }
    case kCallSub: {
      // A task has room for one return address, so a nested call would lose the way back to the
      // task.
      if (t.inSub) throw std::runtime_error("a subroutine called another");
      const int sub = byte(1);
      if (static_cast<std::size_t>(sub) >= image_.subs.size()) throw std::runtime_error("no such subroutine");
      t.returnPc = at + 2;
      t.inSub = true;
      t.sub = sub;
      t.pc = 0;
      return;
    }
    case kReturn:
      if (!t.inSub) throw std::runtime_error("a return outside a subroutine");
      t.inSub = false;
      t.pc = t.returnPc;
      return;
    case kStartTask:
      // The pc moves before Start, because a task may start itself: the other way round, this
      // would undo the reset to 0.
      t.pc = at + 2;
      Start(byte(1));
      return;
    case kStopTask: {
      t.pc = at + 2;
      const int other = byte(1);
      // Stopping a task that does not exist does nothing, whereas starting one throws.
      if (static_cast<std::size_t>(other) < tasks_.size())
        tasks_[static_cast<std::size_t>(other)].active = false;
      return;
    }
    case kStopAll:
      // Outputs keep their state. No pc needs moving, since a task comes back only through Start,
      // which resets it.
      for (Task& each : tasks_) each.active = false;
      return;
    case kClearMessage:
      // A message cleared before any read is counted as erased, apart from those that a newer one
      // overwrote.
      if (message_ != 0 && !messageRead_) ++erased_;
      message_ = 0;
      messageRead_ = true;
      t.pc = at + 1;
      return;
    case kClearTimer: {
      const int timer = byte(1);
      if (timer < 0 || timer > 3)
        throw std::runtime_error("timer " + std::to_string(timer) + " does not exist");
      timerBase_[static_cast<std::size_t>(timer)] = Ticks(now_);
      t.pc = at + 2;
      return;
    }
    case kWait: {
      const std::int16_t ticks = Get(n, byte(1), word(2));
      // The wake time lies on a tick, not a full wait after now: with phase 0, a wait of 5 ticks
      // at 23 ms ends at (2 + 5) * 10 = 70 ms. A negative count is taken as 0, and the task can
      // run again at its next turn.
      t.wakeAt =
          static_cast<double>(Ticks(now_) + std::max<std::int16_t>(ticks, 0)) * 10.0 - settings_.tickPhaseMs;
      t.pc = at + 4;
      return;
    }
    case kOnOffFloat: {
      // The top two bits are the mode, the low three the outputs: 0x85 turns outputs 0 and 2 on.
      // Their direction stays as it was.
      const int mode = (byte(1) >> 6) & 3;
      ChangeOutputs(byte(1) & 7, [&](rcx::Output& o) {
        o.mode = mode == 0 ? Mode::Float : mode == 1 ? Mode::Off : Mode::On;
      });
      t.pc = at + 2;
      return;
    }
    case kDirection: {
      const int direction = (byte(1) >> 6) & 3;
      ChangeOutputs(byte(1) & 7, [&](rcx::Output& o) {
        // 2 is forward, 0 is backward, and the other values reverse each selected output from its
        // own present direction.
        o.forward = direction == 2 ? true : direction == 0 ? false : !o.forward;
      });
      t.pc = at + 2;
      return;
    }
    case kPower: {
      const int power = Get(n, byte(2), byte(3));
      ChangeOutputs(byte(1) & 7, [&](rcx::Output& o) { o.power = power; });
      t.pc = at + 4;
      return;
    }
    case kDisplay:
      display_ = Get(n, byte(3), word(4));
      t.pc = at + 6;
      return;
    case kPlaySound:
      // Nothing is played; the byte code only takes its time.
      t.pc = at + 2;
      return;
    default:
      // Skipping it is no option: without its length, the next byte code cannot be found.
      throw std::runtime_error("byte code " + Hex(static_cast<unsigned>(op)) + " at " + std::to_string(at) +
                               ", which this model does not run");
  }
}

std::int16_t Brick::Variable(const std::string& name) const {
  const auto found = image_.variables.find(name);
  if (found == image_.variables.end()) throw std::runtime_error("the program has no variable " + name);
  // A name that stands for a number from 32 up is read from task 0's locals.
  return Var(0, found->second);
}

std::filesystem::path ProgramFile(vc_alliance alliance, vc_role role) {
  const std::string name = std::string("nqc-") + (alliance == VC_ALLIANCE_ONE ? "one" : "two") + "-" +
                           (role == VC_LOW_BOT ? "low" : "high") + ".rcx";
  return std::filesystem::path(VELLACORDE_ROBOTS_DIR) / name;
}

// Reads each program once and shares it between callers. The lock allows calls from several
// threads, and the returned reference stays valid after it is released, because a std::map does
// not move its elements when others are added. If reading throws, nothing is stored and the next
// call tries again.
const Image& Program(vc_alliance alliance, vc_role role) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, Image> images;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(static_cast<int>(alliance), static_cast<int>(role));
  auto found = images.find(key);
  if (found == images.end()) found = images.emplace(key, Image::Read(ProgramFile(alliance, role))).first;
  return found->second;
}

}  // namespace vellacorde::robots::rcx
