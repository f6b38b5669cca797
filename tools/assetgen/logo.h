#pragma once

#include <cstdint>
#include <vector>

namespace assetgen {

inline constexpr int kLogoWidth = 200;
inline constexpr int kLogoHeight = 113;

// The console's logo as 8-bit RGB pixels, rows top to bottom: an infrared tower sending its waves over an
// arena floor, and the name below in a round stroke lettering drawn here, so that no font on the machine
// changes it.
std::vector<std::uint8_t> MakeLogo();

}  // namespace assetgen
