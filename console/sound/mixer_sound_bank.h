#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/sound/sound_cue_bank.h"

namespace vellacorde {

// The clips on SDL_mixer. When the audio device cannot be opened the bank stays silent rather than failing.
class MixerSoundBank final : public SoundCueBank {
 public:
  using Images = std::vector<std::vector<std::uint8_t>>;
  // `images` are the clips' RIFF WAVE files, all eleven, by clip index. The device opens here.
  explicit MixerSoundBank(Images images);
  // The device opens, and the images are read, at Open() or at the first Play, whichever comes first: a
  // program can show its window before it spends the time.
  explicit MixerSoundBank(std::function<Images()> loadImages);
  ~MixerSoundBank() override;
  MixerSoundBank(const MixerSoundBank&) = delete;
  MixerSoundBank& operator=(const MixerSoundBank&) = delete;

  // Opens the device and loads the clips if that has not happened yet.
  void Open();
  std::chrono::milliseconds Play(int clip) override;
  void Stop(int clip) override;
  void SetMuted(bool muted) override;

  bool opened() const { return impl_ != nullptr; }
  // False before Open() too.
  bool deviceReady() const;
  // How many copies of a clip are playing now.
  int PlayingCopies(int clip) const;

 private:
  struct Impl;
  std::function<Images()> loadImages_;
  std::unique_ptr<Impl> impl_;
  bool muted_ = false;
};

}  // namespace vellacorde
