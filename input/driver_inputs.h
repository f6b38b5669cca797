#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/command.h"
#include "input/key_tracker.h"
#include "input/pads.h"

namespace vellacorde {

// The four drivers' input as the window hears it, turned into the input sets the match reads at its tick.
// The window hands each key stroke and each stick report here at once and keeps nothing of its own; a key's
// release that waits for the press of an auto-repeat is let go of by a timer of this object's.
class DriverInputs : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  // `now` is the console's clock, by which a release's grace is counted.
  explicit DriverInputs(std::function<Clock::time_point()> now,
                        std::chrono::milliseconds releaseGrace = KeyTracker::DefaultReleaseGrace);

  // None where the window system sends a held key's auto-repeat without releases. Before the first key.
  void SetReleaseGrace(std::chrono::milliseconds grace);
  std::chrono::milliseconds ReleaseGrace() const { return keys_.ReleaseGrace(); }

  void KeyDown(const KeyStroke& key);
  void KeyUp(const KeyStroke& key);
  // The keyboard went elsewhere, where its releases will not be heard: every key counts as released.
  void LetGoOfAllKeys();
  // Lets go of the releases whose grace is over by now.
  void Settle();

  // Joystick `pad` (0 for joystick 1) reports its stick, its buttons down, a button let go.
  void StickMoved(int pad, std::uint16_t x, std::uint16_t y, PadCaps caps);
  void ButtonsDown(int pad, std::uint32_t buttons);
  void ButtonUp(int pad);
  // The pad is gone, or another is in its place: its set rests until the pad tells where its stick stands.
  void PadAtRest(int pad);

  const SetControlTable& Sets() const { return sets_; }
  // For the operator's own test rigs, which set a state directly; OnChange is not told.
  SetControlTable& Sets() { return sets_; }
  const KeyTracker& Keys() const { return keys_; }
  // Runs while a release waits for its grace.
  QTimer& releaseTimer() { return releaseTimer_; }

  // Told after every change the drivers make.
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

 private:
  void Changed();
  void WaitForNextRelease();

  std::function<Clock::time_point()> now_;
  SetControlTable sets_;
  KeyTracker keys_;
  QTimer releaseTimer_;
  std::function<void()> changed_;
};

}  // namespace vellacorde
