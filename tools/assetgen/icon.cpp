#include "icon.h"

#include <algorithm>
#include <cstddef>

#include "logo.h"

namespace assetgen {

std::vector<std::uint8_t> MakeIcon(const std::vector<std::uint8_t>& logo, int size) {
  constexpr int kSide = kLogoWidth;
  constexpr int kTop = (kSide - kLogoHeight) / 2;
  const auto source = [&](int x, int y, int channel) {
    const int row = std::clamp(y - kTop, 0, kLogoHeight - 1);
    return static_cast<long>(logo[static_cast<std::size_t>((row * kLogoWidth + x) * 3 + channel)]);
  };
  // Output pixel i covers [i * kSide, (i + 1) * kSide) and source pixel s covers [s * size, (s + 1) * size),
  // both in units of 1 / (kSide * size) of the square's side.
  const auto overlap = [&](int i, int s) {
    const long from = std::max<long>(static_cast<long>(i) * kSide, static_cast<long>(s) * size);
    const long to = std::min<long>(static_cast<long>(i + 1) * kSide, static_cast<long>(s + 1) * size);
    return std::max<long>(0, to - from);
  };
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size * size * 3));
  const long total = static_cast<long>(kSide) * kSide;
  for (int oy = 0; oy < size; ++oy) {
    const int y0 = oy * kSide / size;
    const int y1 = std::min(kSide - 1, ((oy + 1) * kSide - 1) / size);
    for (int ox = 0; ox < size; ++ox) {
      const int x0 = ox * kSide / size;
      const int x1 = std::min(kSide - 1, ((ox + 1) * kSide - 1) / size);
      for (int channel = 0; channel < 3; ++channel) {
        long sum = 0;
        for (int y = y0; y <= y1; ++y) {
          const long wy = overlap(oy, y);
          for (int x = x0; x <= x1; ++x) sum += wy * overlap(ox, x) * source(x, y, channel);
        }
        icon[static_cast<std::size_t>((oy * size + ox) * 3 + channel)] =
            static_cast<std::uint8_t>((sum + total / 2) / total);
      }
    }
  }
  return icon;
}

}  // namespace assetgen
