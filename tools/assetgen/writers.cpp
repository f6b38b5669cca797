#include "writers.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "core/errors.h"

namespace assetgen {
namespace {

void Text(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void Le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void Chunk(std::vector<std::uint8_t>& png, std::string_view type, const std::vector<std::uint8_t>& data) {
  Be32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = png.size();
  Text(png, type);
  png.insert(png.end(), data.begin(), data.end());
  Be32(png, Crc32(png.data() + from, png.size() - from));
}

}  // namespace

std::vector<std::uint8_t> WaveFile(const std::vector<std::uint8_t>& samples) {
  constexpr std::uint32_t kRate = 11025;
  const auto size = static_cast<std::uint32_t>(samples.size());
  std::vector<std::uint8_t> out;
  Text(out, "RIFF");
  Le32(out, 36 + size + (size % 2));
  Text(out, "WAVE");
  Text(out, "fmt ");
  Le32(out, 16);
  Le16(out, 1);      // PCM
  Le16(out, 1);      // mono
  Le32(out, kRate);  // samples per second
  Le32(out, kRate);  // bytes per second
  Le16(out, 1);      // bytes per sample frame
  Le16(out, 8);      // bits per sample
  Text(out, "data");
  Le32(out, size);
  out.insert(out.end(), samples.begin(), samples.end());
  if (size % 2 != 0) out.push_back(0);  // chunks are padded to an even length
  return out;
}

std::vector<std::uint8_t> PngFile(int width, int height, const std::vector<std::uint8_t>& rgb) {
  const auto row = static_cast<std::size_t>(width) * 3;
  if (width <= 0 || height <= 0 || rgb.size() != row * static_cast<std::size_t>(height)) {
    throw vellacorde::RangeError("picture size does not match its pixels");
  }
  std::vector<std::uint8_t> raw;  // each row behind a filter byte 0 (none)
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
               rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)));
  }

  std::vector<std::uint8_t> z{0x78, 0x01};  // deflate, 32 KiB window, no dictionary
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n == raw.size() ? 1 : 0);  // stored block, final flag on the last
    Le16(z, static_cast<std::uint32_t>(n));
    Le16(z, static_cast<std::uint32_t>(~n & 0xFFFFu));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);

  std::vector<std::uint8_t> header;
  Be32(header, static_cast<std::uint32_t>(width));
  Be32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filtering, no interlace

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw vellacorde::IoError("cannot write " + path.string(), errno);
}

}  // namespace assetgen
