#include "input/joystick_pads.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/log.h"
#include "input/pad_places.h"
#include "input/sdl_library.h"

namespace vellacorde {

namespace {

constexpr int PadCount = PadPlaces::Count;
// The pads the console was made for have four buttons; the others on a modern pad (triggers, start, guide)
// must not switch an effector off when let go.
constexpr int CountedButtons = 4;
// SDL reports axes as -32768..32767; the pads speak in unsigned positions from 0.
constexpr std::int32_t AxisOffset = 32768;
constexpr std::uint16_t AxisMaximum = 65535;

// SDL once loaded: only called where a subsystem came up, which needs the library.
const SdlLibrary& Sdl() {
  return *SdlLibrary::Get();
}

struct JoystickCloser {
  void operator()(SDL_Joystick* joystick) const { Sdl().JoystickClose(joystick); }
};
using JoystickHandle = std::unique_ptr<SDL_Joystick, JoystickCloser>;

// One reference on SDL's joystick subsystem. The sound bank holds the audio subsystem in the same process;
// each quits only what it started.
class JoystickSubsystem {
 public:
  JoystickSubsystem() {
    if (SdlLibrary::Get() == nullptr) {
      // Once: the pads come up again after every release.
      static std::once_flag told;
      std::call_once(told, [] {
        qCWarning(lcInput, "no joystick library (%s); only the keyboards will drive", SdlLibrary::kName);
      });
      return;
    }
    // The console's own handlers decide what a signal does, and pads must keep driving while another window
    // has the focus.
    Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Sdl().SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ready_ = Sdl().InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Without the device events no plug or unplug would be heard; enabling them is harmless if already on.
    if (ready_) Sdl().JoystickEventState(SDL_ENABLE);
  }
  ~JoystickSubsystem() {
    if (ready_) Sdl().QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  JoystickSubsystem(const JoystickSubsystem&) = delete;
  JoystickSubsystem& operator=(const JoystickSubsystem&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

std::uint16_t PositionOf(SDL_Joystick* joystick, int axis) {
  const std::int32_t value =
      axis < Sdl().JoystickNumAxes(joystick) ? Sdl().JoystickGetAxis(joystick, axis) : 0;
  return static_cast<std::uint16_t>(value + AxisOffset);
}

std::uint32_t ButtonsOf(SDL_Joystick* joystick) {
  std::uint32_t mask = 0;
  const int count = Sdl().JoystickNumButtons(joystick);
  for (int button = 0; button < count && button < CountedButtons; ++button) {
    if (Sdl().JoystickGetButton(joystick, button) != 0) mask |= std::uint32_t{1} << button;
  }
  return mask;
}

std::string IdentityOf(SDL_Joystick* joystick) {
  std::string path;
  if (Sdl().JoystickPath != nullptr) {
    if (const char* p = Sdl().JoystickPath(joystick)) path = p;
  }
  char guid[33] = {};
  Sdl().JoystickGetGUIDString(Sdl().JoystickGetGUID(joystick), guid, sizeof guid);
  const char* serial = Sdl().JoystickGetSerial(joystick);
  return PadIdentity(path, guid, serial ? serial : "");
}

}  // namespace

struct JoystickPads::Impl {
  struct Device {
    JoystickHandle handle;
    // Nothing reported yet: the first poll tells where the stick stands.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> position;
    std::uint32_t buttons = 0;
  };

  Impl(PadMemory m, PadEvents e) : memory(std::move(m)), events(std::move(e)) {}

  PadMemory memory;
  PadEvents events;
  FirstScan firstScan = FirstScan::AtSetUp;
  // A set-up left to the next poll.
  bool scanPending = false;
  // Read from the memory when the pads are first taken, then kept for the whole run.
  std::optional<PadPlaces> places;
  // The subsystem outlives the devices opened on it: members go in reverse order.
  std::optional<JoystickSubsystem> subsystem;
  // Every attached device, those waiting for a place too, so that each is known when it comes or goes.
  std::map<SDL_JoystickID, Device> devices;

  bool ready() const { return subsystem && subsystem->ready(); }

  const Device* At(int pad) const {
    if (!places) return nullptr;
    const auto key = places->At(pad);
    if (!key) return nullptr;
    const auto found = devices.find(static_cast<SDL_JoystickID>(*key));
    return found == devices.end() ? nullptr : &found->second;
  }
  Device* At(int pad) { return const_cast<Device*>(std::as_const(*this).At(pad)); }

  std::optional<PadPlaces::Pad> Open(int deviceIndex) {
    JoystickHandle handle{Sdl().JoystickOpen(deviceIndex)};
    if (!handle) return std::nullopt;
    const SDL_JoystickID id = Sdl().JoystickInstanceID(handle.get());
    PadPlaces::Pad pad{id, IdentityOf(handle.get())};
    devices[id] = Device{std::move(handle), std::nullopt, 0};
    return pad;
  }

  // Runs a change of places, then tells each place whose pad changed and keeps what is to be remembered.
  template <typename Change>
  void Changing(Change&& change) {
    if (!places) places.emplace(memory.Load());
    const PadPlaces::Remembered rememberedBefore = places->remembered();
    std::array<std::optional<PadPlaces::Key>, PadCount> before;
    for (int pad = 0; pad < PadCount; ++pad) before[pad] = places->At(pad);
    change(*places);
    if (places->remembered() != rememberedBefore) memory.Save(places->remembered());
    for (int pad = 0; pad < PadCount; ++pad) {
      if (places->At(pad) == before[pad]) continue;
      if (Device* device = At(pad)) {
        device->position.reset();
        device->buttons = 0;
      }
      if (events.placeChanged) events.placeChanged(pad);
    }
  }

  void Added(int deviceIndex) {
    const SDL_JoystickID id = Sdl().JoystickGetDeviceInstanceID(deviceIndex);
    // Devices present at set-up announce themselves too; an index may also be stale by now.
    if (id < 0 || devices.contains(id)) return;
    const auto pad = Open(deviceIndex);
    if (pad) Changing([&](PadPlaces& p) { p.Attach(*pad); });
  }

  void Removed(SDL_JoystickID id) {
    if (!devices.contains(id)) return;
    const auto pad = places ? places->PlaceOf(id) : std::nullopt;
    devices.erase(id);
    if (pad && events.removed) events.removed(*pad);
    Changing([&](PadPlaces& p) { p.Detach(id); });
  }

  void Report(int pad) {
    Device& slot = *At(pad);
    SDL_Joystick* joystick = slot.handle.get();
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

  void CloseAll() {
    if (places) Changing([](PadPlaces& p) { p.Start({}); });
    devices.clear();
  }

  void Scan() {
    scanPending = false;
    if (!subsystem) subsystem.emplace();
    CloseAll();
    if (!ready()) return;
    std::vector<PadPlaces::Pad> found;
    const int count = Sdl().NumJoysticks();
    for (int index = 0; index < count; ++index) {
      if (auto pad = Open(index)) found.push_back(std::move(*pad));
    }
    Changing([&](PadPlaces& p) { p.Start(found); });
  }
};

JoystickPads::JoystickPads(PadEvents events) : JoystickPads(PadMemory(), std::move(events)) {}

JoystickPads::JoystickPads(PadMemory memory, PadEvents events)
    : impl_(std::make_unique<Impl>(std::move(memory), std::move(events))) {}

JoystickPads::JoystickPads(PadMemory memory, FirstScan firstScan) : JoystickPads(std::move(memory)) {
  impl_->firstScan = firstScan;
}

JoystickPads::~JoystickPads() {
  // Nobody is listening any more.
  impl_->events = {};
  Release();
}

void JoystickPads::SetUp() {
  if (impl_->firstScan == FirstScan::AtFirstPoll && !impl_->subsystem) {
    impl_->scanPending = true;
    return;
  }
  impl_->Scan();
}

void JoystickPads::SetUp(PadEvents events) {
  impl_->events = std::move(events);
  SetUp();
}

void JoystickPads::Release() {
  impl_->scanPending = false;
  impl_->CloseAll();
  impl_->subsystem.reset();
}

void JoystickPads::Poll() {
  if (impl_->scanPending) impl_->Scan();
  if (!impl_->ready()) return;
  Sdl().JoystickUpdate();
  // Nothing else in the console reads SDL's queue, so whatever is not a plug event is let go here; that also
  // keeps the queue from filling with the stick events the state reads below make redundant.
  SDL_Event event;
  while (Sdl().PollEvent(&event) != 0) {
    if (event.type == SDL_JOYDEVICEADDED) {
      impl_->Added(event.jdevice.which);
    } else if (event.type == SDL_JOYDEVICEREMOVED) {
      impl_->Removed(event.jdevice.which);
    }
  }
  // A device gone without its event still reads as detached; its last position must not keep driving.
  std::vector<SDL_JoystickID> gone;
  for (const auto& [id, device] : impl_->devices) {
    if (!Sdl().JoystickGetAttached(device.handle.get())) gone.push_back(id);
  }
  for (const SDL_JoystickID id : gone) impl_->Removed(id);
  for (int pad = 0; pad < PadCount; ++pad) {
    if (impl_->At(pad)) impl_->Report(pad);
  }
}

bool JoystickPads::PadPresent(int pad) const {
  return impl_->At(pad) != nullptr;
}

PadCaps JoystickPads::Caps(int) const {
  return PadCaps{AxisMaximum, AxisMaximum};
}

std::string JoystickPads::PadName(int pad) const {
  const Impl::Device* device = impl_->At(pad);
  if (!device) return {};
  const char* name = Sdl().JoystickName(device->handle.get());
  return name ? name : "";
}

bool JoystickPads::RememberedButMissing(int pad) const {
  if (pad < 0 || pad >= PadCount || PadPresent(pad)) return false;
  // Before the first scan the places are still in the memory.
  const PadPlaces::Remembered remembered = impl_->places ? impl_->places->remembered() : impl_->memory.Load();
  return !remembered[static_cast<std::size_t>(pad)].empty();
}

void JoystickPads::Swap() {
  impl_->Changing([](PadPlaces& p) { p.Swap(); });
}

}  // namespace vellacorde
