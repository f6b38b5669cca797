#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vellacorde::test {

inline constexpr int kClipRate = 11025;

// An 8-bit mono 11025 Hz PCM RIFF WAVE image of `samples` samples of a square wave that never touches the
// silence level 0x80, so that every one of its samples can be told apart from silence in the mixed output.
inline std::vector<std::uint8_t> SquareWave(std::uint32_t samples) {
  std::vector<std::uint8_t> image;
  auto bytes = [&](const char* text) { image.insert(image.end(), text, text + std::strlen(text)); };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    image.push_back(static_cast<std::uint8_t>(v));
    image.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  bytes("RIFF");
  u32(36 + samples);
  bytes("WAVE");
  bytes("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kClipRate);
  u32(kClipRate);  // bytes per second
  u16(1);          // block align
  u16(8);          // bits per sample
  bytes("data");
  u32(samples);
  for (std::uint32_t i = 0; i < samples; ++i) image.push_back((i / 25) % 2 == 0 ? 0xC0 : 0x40);
  if (samples % 2 != 0) image.push_back(0);  // RIFF chunks are padded to even length
  return image;
}

inline std::uint32_t Samples(double seconds) {
  return static_cast<std::uint32_t>(seconds * kClipRate);
}

}  // namespace vellacorde::test
