#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Clip {
  std::string file_name;
  std::vector<std::uint8_t> samples;  // unsigned 8-bit, mono, 11025 Hz
};

// The console's nine clips in the order of its sound bank: start cue, stop cue, after-match tune, then the
// six looped match tracks 3..8.
std::vector<Clip> MakeClips();

}  // namespace assetgen
