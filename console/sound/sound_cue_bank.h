#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vellacorde {

// The clips by index, as the match plays them: the nine of every match, the warning cue a hall may ask for at
// a number of seconds left, and the chime that ends a break.
enum class Clip : int {
  StartCue = 0,
  StopCue = 1,
  AfterMatchTrack = 2,
  FirstMatchTrack = 3,
  LastMatchTrack = 8,
  WarningCue = 9,
  BreakEnd = 10,
};
inline constexpr int ClipCount = 11;
// The match tracks loop until stopped; the rest play once.
inline constexpr bool IsLooped(int clip) {
  return clip >= static_cast<int>(Clip::FirstMatchTrack) && clip <= static_cast<int>(Clip::LastMatchTrack);
}

// What the match asks of the sound device.
class SoundCueBank {
 public:
  virtual ~SoundCueBank() = default;
  // Starts a clip and returns at once: nothing the console plays may hold the event loop, or the emergency
  // stop would wait behind it. A looped clip is stopped, rewound and looped until stopped. A one-shot clip
  // plays once from its start on a copy that is not busy (a new copy when all are). The result is how long
  // the one-shot plays, so that what follows a cue can be timed; zero for a looped clip and without a working
  // sound device, where both calls do nothing.
  virtual std::chrono::milliseconds Play(int clip) = 0;
  // Every playing copy of the clip stops.
  virtual void Stop(int clip) = 0;
  // Muted, every clip plays as before, silently: a match keeps its timing, what follows a cue included.
  virtual void SetMuted(bool /*muted*/) {}
};

// No device: the match runs silently and what follows a cue follows at once.
class SilentSoundBank final : public SoundCueBank {
 public:
  std::chrono::milliseconds Play(int) override { return {}; }
  void Stop(int) override {}
};

}  // namespace vellacorde
