#include "input/key_tracker.h"

namespace vellacorde {

namespace {
bool HasFlag(const KeyDownTable& keys, int virtualKey) {
  return virtualKey >= 0 && virtualKey < static_cast<int>(keys.size());
}
}  // namespace

void KeyTracker::Set(int virtualKey, bool down) {
  SetControlTable& sets = sets_ != nullptr ? *sets_ : ownSets_;
  if (down) {
    PressKey(down_, sets, virtualKey);
  } else {
    ReleaseKey(down_, sets, virtualKey);
  }
}

bool KeyTracker::IsDown(int virtualKey) const {
  return HasFlag(down_, virtualKey) && down_.test(static_cast<std::size_t>(virtualKey));
}

void KeyTracker::LetGo(std::map<std::uint32_t, HeldKey>::iterator held) {
  Set(held->second.virtualKey, false);
  if (held->second.releaseDue) Set(held->second.releasedAs, false);
  held_.erase(held);
}

void KeyTracker::Press(const KeyStroke& key) {
  if (key.scanCode == 0) {
    // Without a physical key there is no pairing to go by: a repeat only keeps a key that is held.
    if (!key.autoRepeat || IsDown(key.virtualKey)) Set(key.virtualKey, true);
    return;
  }
  // A release split from its press (the toolkit read them in different batches) comes as two plain events;
  // their equal times still tell that the key never came up. A press of a held key whose release has not been
  // heard is a repeat too, flagged or not: the repeats of a window system that sends no releases between them
  // come unflagged.
  const auto last = lastRelease_.find(key.scanCode);
  const auto held = held_.find(key.scanCode);
  const bool repeat = key.autoRepeat ||
                      (key.stamp != 0 && last != lastRelease_.end() && last->second == key.stamp) ||
                      (held != held_.end() && !held->second.releaseDue);
  if (repeat) {
    // A repeat keeps a held key held; of a key that is not held (pressed elsewhere, or held when the
    // keyboard went away) it is nothing.
    if (held != held_.end()) held->second.releaseDue.reset();
    return;
  }
  if (held != held_.end()) LetGo(held);
  held_.emplace(key.scanCode,
                HeldKey{.virtualKey = key.virtualKey, .releaseDue = std::nullopt, .releasedAs = 0});
  Set(key.virtualKey, true);
}

void KeyTracker::Release(const KeyStroke& key, Clock::time_point now) {
  // The press that follows says the key stays down.
  if (key.autoRepeat) return;
  if (key.scanCode == 0) {
    Set(key.virtualKey, false);
    return;
  }
  const bool graced = releaseGrace_ > std::chrono::milliseconds::zero();
  if (key.stamp != 0 && graced) lastRelease_[key.scanCode] = key.stamp;
  const auto held = held_.find(key.scanCode);
  if (held == held_.end()) {
    Set(key.virtualKey, false);
    return;
  }
  if (!held->second.releaseDue) held->second.releaseDue = now + releaseGrace_;
  held->second.releasedAs = key.virtualKey;
  if (!graced) LetGo(held);
}

void KeyTracker::LetGoOfAll() {
  ReleaseAllKeys(down_, sets_ != nullptr ? *sets_ : ownSets_);
  held_.clear();
}

bool KeyTracker::Settle(Clock::time_point now) {
  bool letGo = false;
  for (auto held = held_.begin(); held != held_.end();) {
    const auto next = std::next(held);
    if (held->second.releaseDue && *held->second.releaseDue <= now) {
      LetGo(held);
      letGo = true;
    }
    held = next;
  }
  return letGo;
}

std::optional<KeyTracker::Clock::time_point> KeyTracker::NextDue() const {
  std::optional<Clock::time_point> first;
  for (const auto& [scanCode, held] : held_) {
    if (held.releaseDue && (!first || *held.releaseDue < *first)) first = held.releaseDue;
  }
  return first;
}

}  // namespace vellacorde
