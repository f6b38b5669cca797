#pragma once

#include <cstdint>
#include <vector>

namespace vellacorde {

// The eleven embedded clips, by index, as RIFF WAVE images. A clip that cannot be read comes back empty.
std::vector<std::vector<std::uint8_t>> LoadClipImages();

}  // namespace vellacorde
