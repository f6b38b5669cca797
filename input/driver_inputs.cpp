#include "input/driver_inputs.h"

namespace vellacorde {

namespace {
InputSet PadSet(int pad) {
  return pad == 0 ? InputSet::PadOne : InputSet::PadTwo;
}
}  // namespace

DriverInputs::DriverInputs(std::function<Clock::time_point()> now, std::chrono::milliseconds releaseGrace)
    : now_(std::move(now)), keys_(releaseGrace, &sets_) {
  releaseTimer_.setSingleShot(true);
  releaseTimer_.setTimerType(Qt::PreciseTimer);
  connect(&releaseTimer_, &QTimer::timeout, this, &DriverInputs::Settle);
}

void DriverInputs::SetReleaseGrace(std::chrono::milliseconds grace) {
  keys_ = KeyTracker(grace, &sets_);
}

void DriverInputs::KeyDown(const KeyStroke& key) {
  keys_.Press(key);
  Changed();
}

void DriverInputs::KeyUp(const KeyStroke& key) {
  keys_.Release(key, now_());
  // A release without a grace counts at once; one with a grace waits for its timer.
  keys_.Settle(now_());
  WaitForNextRelease();
  Changed();
}

void DriverInputs::LetGoOfAllKeys() {
  keys_.LetGoOfAll();
  releaseTimer_.stop();
  Changed();
}

void DriverInputs::Settle() {
  if (keys_.Settle(now_())) Changed();
  WaitForNextRelease();
}

void DriverInputs::WaitForNextRelease() {
  const auto due = keys_.NextDue();
  if (!due) {
    releaseTimer_.stop();
    return;
  }
  releaseTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(*due - now_()));
}

void DriverInputs::StickMoved(int pad, std::uint16_t x, std::uint16_t y, PadCaps caps) {
  sets_[PadSet(pad)].drive = PadDrive(x, y, caps);
  Changed();
}

void DriverInputs::ButtonsDown(int pad, std::uint32_t buttons) {
  sets_[PadSet(pad)].effector = PadButtonsEffector(buttons);
  Changed();
}

void DriverInputs::ButtonUp(int pad) {
  sets_[PadSet(pad)].effector = 0;
  Changed();
}

void DriverInputs::PadAtRest(int pad) {
  sets_[PadSet(pad)] = SetControl{};
  Changed();
}

void DriverInputs::Changed() {
  if (changed_) changed_();
}

}  // namespace vellacorde
