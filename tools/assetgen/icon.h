#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace assetgen {

// The sizes of the desktop icon, in pixels a side, as the hicolor theme files them.
inline constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

// The logo on a square for the desktop's menus and task bars: the sky above and the floor below are drawn on
// to the full width, and the square is brought to `size` by area averaging in integers, so that the bytes are
// the same on every machine.
std::vector<std::uint8_t> MakeIcon(const std::vector<std::uint8_t>& logo, int size);

}  // namespace assetgen
