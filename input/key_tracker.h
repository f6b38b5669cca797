#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include "input/key_sets.h"

namespace vellacorde {

// One key event as the window heard it.
struct KeyStroke {
  int virtualKey = 0;
  // The physical key; 0 when the event names none, as a synthesised one does.
  std::uint32_t scanCode = 0;
  // The toolkit saw it as half of an auto-repeat.
  bool autoRepeat = false;
  // The window system's time of the event in milliseconds, 0 when unknown: both halves of one auto-repeat
  // carry the same.
  std::uint64_t stamp = 0;
};

// Which keys the drivers hold, by physical key, fed with the window's presses and releases. A key counts as
// held from a fresh press the window heard until its release, or until the keyboard went elsewhere. Each key
// it lets go down or up is pressed or released in the key sets of `sets`, which it keeps up to date.
class KeyTracker {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the release of a physical key waits for a press that would make it half of an auto-repeat, where
  // the window system sends a held key's auto-repeat as release and press pairs. Shorter than a match tick,
  // so that a real release reaches the air at the tick after next at the latest.
  static constexpr std::chrono::milliseconds DefaultReleaseGrace{40};

  // No grace where the window system sends a held key's auto-repeat as presses alone: every release is real
  // and counts at once.
  explicit KeyTracker(std::chrono::milliseconds releaseGrace = DefaultReleaseGrace,
                      SetControlTable* sets = nullptr)
      : releaseGrace_(releaseGrace), sets_(sets) {}

  std::chrono::milliseconds ReleaseGrace() const { return releaseGrace_; }

  void Press(const KeyStroke& key);
  void Release(const KeyStroke& key, Clock::time_point now);
  // The keyboard went elsewhere, where the releases will not be heard: nothing is held, and a key that is
  // still down counts again only from a fresh press.
  void LetGoOfAll();
  // Lets go of the keys whose release has waited its grace by `now`; true when it let go of any.
  bool Settle(Clock::time_point now);
  // When the first release still waiting falls due; none when none waits.
  std::optional<Clock::time_point> NextDue() const;

  const KeyDownTable& Down() const { return down_; }

 private:
  struct HeldKey {
    // What the first press of the physical key pressed: its release lets go of that, whatever the keys in
    // between arrived as.
    int virtualKey = 0;
    // A release heard, waiting for its grace: when it falls due, and what it arrived as.
    std::optional<Clock::time_point> releaseDue;
    int releasedAs = 0;
  };
  void Set(int virtualKey, bool down);
  bool IsDown(int virtualKey) const;
  void LetGo(std::map<std::uint32_t, HeldKey>::iterator held);

  std::chrono::milliseconds releaseGrace_;
  // The key sets kept up to date, or a table of its own.
  SetControlTable* sets_;
  SetControlTable ownSets_;
  KeyDownTable down_;
  std::map<std::uint32_t, HeldKey> held_;
  // The time of each physical key's last release, held or not: the press of the same time is its other half.
  // Kept only with a grace: without one no release has another half.
  std::map<std::uint32_t, std::uint64_t> lastRelease_;
};

}  // namespace vellacorde
