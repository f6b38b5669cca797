#include "console/sound/clips.h"

#include <QFile>
#include <array>

#include "console/sound/sound_cue_bank.h"

namespace vellacorde {

std::vector<std::vector<std::uint8_t>> LoadClipImages() {
  static constexpr std::array<const char*, ClipCount> names{
      "start_cue.wav",     "stop_cue.wav",      "after_match.wav",   "match_track_3.wav",
      "match_track_4.wav", "match_track_5.wav", "match_track_6.wav", "match_track_7.wav",
      "match_track_8.wav", "warning_cue.wav",   "break_end.wav",
  };
  std::vector<std::vector<std::uint8_t>> images;
  for (const char* name : names) {
    QFile file(QStringLiteral(":/assets/clips/") + QLatin1String(name));
    std::vector<std::uint8_t> bytes;
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray data = file.readAll();
      bytes.assign(data.begin(), data.end());
    }
    images.push_back(std::move(bytes));
  }
  return images;
}

}  // namespace vellacorde
