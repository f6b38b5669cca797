// vellacorde-assetgen: writes the console's logo and its eleven sound clips.
//
// To regenerate the committed assets after changing this generator:
//   cmake --build <build-dir> --target vellacorde-assetgen && <build-dir>/vellacorde-assetgen assets
// (run from the source tree; the argument is the output directory, which receives logo.png,
// icons/NxN/vellacorde.png and clips/*.wav). The output is the same, byte for byte, on every run and machine;
// a test compares it with the committed files.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "clips.h"
#include "icon.h"
#include "logo.h"
#include "writers.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out / "clips");
    const auto logo = assetgen::MakeLogo();
    assetgen::WriteFile(out / "logo.png",
                        assetgen::PngFile(assetgen::kLogoWidth, assetgen::kLogoHeight, logo));
    for (const int size : assetgen::kIconSizes) {
      const std::string side = std::to_string(size);
      const std::filesystem::path folder = out / "icons" / (side + "x" + side);
      std::filesystem::create_directories(folder);
      assetgen::WriteFile(folder / "vellacorde.png",
                          assetgen::PngFile(size, size, assetgen::MakeIcon(logo, size)));
    }
    for (const assetgen::Clip& clip : assetgen::MakeClips()) {
      assetgen::WriteFile(out / "clips" / clip.file_name, assetgen::WaveFile(clip.samples));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellacorde-assetgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
