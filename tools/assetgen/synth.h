#pragma once

#include <cstdint>
#include <vector>

namespace assetgen {

inline constexpr int kRate = 11025;
inline constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>;

// sin(2 pi turns) and e^x written out with plain arithmetic: the library's versions may round differently
// between releases, and a single flipped sample would make the committed clips look stale.
double Sine(double turns);
double Exp(double x);

// The frequency of a MIDI note number (69 = A 440 Hz).
double NoteHz(int note);

// A fixed-seed generator (splitmix64), the same sequence everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  double Noise() { return static_cast<double>(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }  // [-1, 1)
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

 private:
  std::uint64_t state_;
};

// Linear attack, exponential-free sustain and a linear release that reaches exactly zero at the last sample,
// so that every note starts and ends in silence and can be laid anywhere without a click.
double Envelope(long i, long length, long attack, long release);

enum class Wave { kSaw, kSquare, kPulse, kTriangle };

// Each voice renders one note in its own time, starting and ending at zero.
Signal Kick(double punch);
Signal Snare(Rng& rng);
Signal Hat(Rng& rng, double seconds);
Signal Tone(Wave wave, double hz, long length, double cutoff_hz, long attack, long release, double vibrato);
Signal Pad(const std::vector<double>& hz, long length);
Signal Bell(double hz, long length);
Signal Horn(double hz, long length);

// Adds `note` into `mix` from `start` on; with `wrap` the part past the end continues at the start, which
// makes a loop seamless: the tail of the last bar rings on under the first.
void Lay(Signal& mix, const Signal& note, long start, double gain, bool wrap);

// Scales the signal down, if needed, so that its largest excursion is `peak`, then converts it to unsigned
// 8-bit samples around the silence level 128.
std::vector<std::uint8_t> ToPcm8(const Signal& mix, double peak);

}  // namespace assetgen
