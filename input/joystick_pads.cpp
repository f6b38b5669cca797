#include "input/joystick_pads.h"

#include <SDL.h>

#include <optional>
#include <utility>

namespace vellacorde {

namespace {

constexpr int PadCount = 2;
// SDL reports axes as -32768..32767; the pads speak in unsigned positions from 0.
constexpr std::int32_t AxisOffset = 32768;
constexpr std::uint16_t AxisMaximum = 65535;

struct JoystickCloser {
  void operator()(SDL_Joystick* joystick) const { SDL_JoystickClose(joystick); }
};
using JoystickHandle = std::unique_ptr<SDL_Joystick, JoystickCloser>;

// One reference on SDL's joystick subsystem. The sound bank holds the audio subsystem in the same process;
// each quits only what it started.
class JoystickSubsystem {
 public:
  JoystickSubsystem() {
    // The console's own handlers decide what a signal does, and pads must keep driving while another window
    // has the focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ready_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Without the device events no plug or unplug would be heard; enabling them is harmless if already on.
    if (ready_) SDL_JoystickEventState(SDL_ENABLE);
  }
  ~JoystickSubsystem() {
    if (ready_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  JoystickSubsystem(const JoystickSubsystem&) = delete;
  JoystickSubsystem& operator=(const JoystickSubsystem&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

std::uint16_t PositionOf(SDL_Joystick* joystick, int axis) {
  const std::int32_t value = axis < SDL_JoystickNumAxes(joystick) ? SDL_JoystickGetAxis(joystick, axis) : 0;
  return static_cast<std::uint16_t>(value + AxisOffset);
}

std::uint32_t ButtonsOf(SDL_Joystick* joystick) {
  std::uint32_t mask = 0;
  const int count = SDL_JoystickNumButtons(joystick);
  for (int button = 0; button < count && button < 32; ++button) {
    if (SDL_JoystickGetButton(joystick, button) != 0) mask |= std::uint32_t{1} << button;
  }
  return mask;
}

}  // namespace

struct JoystickPads::Impl {
  struct Slot {
    JoystickHandle device;
    SDL_JoystickID id = -1;
    // Nothing reported yet: the first poll tells where the stick stands.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> position;
    std::uint32_t buttons = 0;

    bool present() const { return device != nullptr; }
  };

  explicit Impl(PadEvents e) : events(std::move(e)) {}

  // The subsystem outlives the devices opened on it: members go in reverse order.
  PadEvents events;
  std::optional<JoystickSubsystem> subsystem;
  std::array<Slot, PadCount> slots;

  bool ready() const { return subsystem && subsystem->ready(); }

  int SlotOf(SDL_JoystickID id) const {
    for (int pad = 0; pad < PadCount; ++pad) {
      if (slots[pad].present() && slots[pad].id == id) return pad;
    }
    return -1;
  }

  bool Open(int pad, int deviceIndex) {
    JoystickHandle device{SDL_JoystickOpen(deviceIndex)};
    if (!device) return false;
    Slot& slot = slots[pad];
    slot.id = SDL_JoystickInstanceID(device.get());
    slot.device = std::move(device);
    slot.position.reset();
    slot.buttons = 0;
    return true;
  }

  void Free(int pad) {
    Slot& slot = slots[pad];
    slot.device.reset();
    slot.id = -1;
    slot.position.reset();
    slot.buttons = 0;
  }

  void Added(int deviceIndex) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // Devices present at set-up announce themselves too; an index may also be stale by now.
    if (id < 0 || SlotOf(id) >= 0) return;
    for (int pad = 0; pad < PadCount; ++pad) {
      if (!slots[pad].present()) {
        Open(pad, deviceIndex);
        return;
      }
    }
  }

  void Removed(int pad) {
    Free(pad);
    if (events.removed) events.removed(pad);
  }

  void Report(int pad) {
    Slot& slot = slots[pad];
    SDL_Joystick* joystick = slot.device.get();
    const std::pair<std::uint16_t, std::uint16_t> position{PositionOf(joystick, 0), PositionOf(joystick, 1)};
    const std::uint32_t buttons = ButtonsOf(joystick);
    const std::uint32_t before = slot.buttons;
    const bool moved = slot.position != position;
    slot.position = position;
    slot.buttons = buttons;
    if (moved && events.move) events.move(pad, position.first, position.second);
    // A press and a release within one period: the release comes last, so the effector rests as it does on
    // any release.
    if ((buttons & ~before) != 0 && events.buttonDown) events.buttonDown(pad, buttons);
    if ((before & ~buttons) != 0 && events.buttonUp) events.buttonUp(pad, buttons);
  }
};

JoystickPads::JoystickPads(PadEvents events) : impl_(std::make_unique<Impl>(std::move(events))) {}

JoystickPads::~JoystickPads() {
  Release();
}

void JoystickPads::SetUp() {
  if (!impl_->subsystem) impl_->subsystem.emplace();
  for (int pad = 0; pad < PadCount; ++pad) impl_->Free(pad);
  if (!impl_->ready()) return;
  const int found = SDL_NumJoysticks();
  for (int pad = 0; pad < PadCount && pad < found; ++pad) impl_->Open(pad, pad);
}

void JoystickPads::SetUp(PadEvents events) {
  impl_->events = std::move(events);
  SetUp();
}

void JoystickPads::Release() {
  for (int pad = 0; pad < PadCount; ++pad) impl_->Free(pad);
  impl_->subsystem.reset();
}

void JoystickPads::Poll() {
  if (!impl_->ready()) return;
  SDL_JoystickUpdate();
  // Nothing else in the console reads SDL's queue, so whatever is not a plug event is let go here; that also
  // keeps the queue from filling with the stick events the state reads below make redundant.
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_JOYDEVICEADDED) {
      impl_->Added(event.jdevice.which);
    } else if (event.type == SDL_JOYDEVICEREMOVED) {
      const int pad = impl_->SlotOf(event.jdevice.which);
      if (pad >= 0) impl_->Removed(pad);
    }
  }
  for (int pad = 0; pad < PadCount; ++pad) {
    if (!impl_->slots[pad].present()) continue;
    // A device gone without its event still reads as detached; its last position must not keep driving.
    if (!SDL_JoystickGetAttached(impl_->slots[pad].device.get())) {
      impl_->Removed(pad);
      continue;
    }
    impl_->Report(pad);
  }
}

bool JoystickPads::PadPresent(int pad) const {
  return pad >= 0 && pad < PadCount && impl_->slots[static_cast<std::size_t>(pad)].present();
}

PadCaps JoystickPads::Caps(int) const {
  return PadCaps{AxisMaximum, AxisMaximum};
}

}  // namespace vellacorde
