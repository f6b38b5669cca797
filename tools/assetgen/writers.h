#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace assetgen {

// A RIFF WAVE file with the plain 44-byte header: PCM, mono, 8 bits, 11025 samples per second.
std::vector<std::uint8_t> WaveFile(const std::vector<std::uint8_t>& samples);

// A PNG of 8-bit RGB pixels, rows top to bottom. The image data goes into stored deflate blocks: the file is
// larger than a compressed one, but its bytes depend on nothing outside this program.
std::vector<std::uint8_t> PngFile(int width, int height, const std::vector<std::uint8_t>& rgb);

// Writes the bytes, replacing the file; throws vellacorde::IoError when it cannot.
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace assetgen
