#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Clip {
  std::string file_name;
  std::vector<std::uint8_t> samples;  // unsigned 8-bit, mono, 11025 Hz
};

// The console's eleven clips in the order of its sound bank: start cue, stop cue, after-match tune, the six
// looped match tracks 3..8, then the warning cue and the break's chime.
std::vector<Clip> MakeClips();

}  // namespace assetgen
