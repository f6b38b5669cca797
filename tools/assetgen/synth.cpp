#include "synth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace assetgen {

double Sine(double turns) {
  double x = turns - std::floor(turns);  // [0, 1)
  double sign = 1.0;
  if (x >= 0.5) {
    x -= 0.5;
    sign = -1.0;
  }
  if (x > 0.25) x = 0.5 - x;
  const double a = 2.0 * kPi * x;  // [0, pi/2]
  const double a2 = a * a;
  // Taylor series to the 15th power: below 1e-11 on this quarter, far under one 8-bit step.
  double term = a;
  double sum = a;
  for (int k = 1; k <= 7; ++k) {
    term *= -a2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sign * sum;
}

double Exp(double x) {
  constexpr double kLn2 = 0.69314718055994530942;
  const double k = std::round(x / kLn2);
  const double r = x - k * kLn2;  // |r| <= ln 2 / 2
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 16; ++n) {
    term *= r / static_cast<double>(n);
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

double NoteHz(int note) {
  // 2^(k/12), k = 0..11, as literals rather than from pow().
  static constexpr std::array<double, 12> kSemitone{
      1.0,
      1.0594630943592952646,
      1.1224620483093729814,
      1.1892071150027210667,
      1.2599210498948731648,
      1.3348398541700343648,
      1.4142135623730950488,
      1.4983070768766814988,
      1.5874010519681994748,
      1.6817928305074290861,
      1.7817974362806786095,
      1.8877486253633869932,
  };
  const int from_a = note - 69;
  const int octave = (from_a >= 0 ? from_a / 12 : -((-from_a + 11) / 12));
  const int step = from_a - 12 * octave;
  return std::ldexp(440.0 * kSemitone[static_cast<std::size_t>(step)], octave);
}

std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Envelope(long i, long length, long attack, long release) {
  if (i < 0 || i >= length) return 0.0;
  double level = 1.0;
  if (attack > 0 && i < attack) level = static_cast<double>(i) / static_cast<double>(attack);
  const long to_end = length - 1 - i;
  if (release > 0 && to_end < release) {
    level = std::min(level, static_cast<double>(to_end) / static_cast<double>(release));
  }
  return level;
}

namespace {

long Samples(double seconds) {
  return std::lround(seconds * kRate);
}

// The correction that takes the step out of a naive saw or square at a phase wrap (band-limited step).
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

class Oscillator {
 public:
  Oscillator(Wave wave, double pulse_width, double phase = 0.0)
      : wave_(wave), width_(pulse_width), phase_(phase) {}

  double Step(double hz) {
    const double dt = hz / kRate;
    double v = 0.0;
    switch (wave_) {
      case Wave::kSaw:
        v = 2.0 * phase_ - 1.0 - PolyBlep(phase_, dt);
        break;
      case Wave::kSquare:
      case Wave::kPulse: {
        v = phase_ < width_ ? 1.0 : -1.0;
        v += PolyBlep(phase_, dt);
        double shifted = phase_ + 1.0 - width_;
        shifted -= std::floor(shifted);
        v -= PolyBlep(shifted, dt);
        break;
      }
      case Wave::kTriangle:
        v = phase_ < 0.5 ? 4.0 * phase_ - 1.0 : 3.0 - 4.0 * phase_;
        break;
    }
    phase_ += dt;
    phase_ -= std::floor(phase_);
    return v;
  }

 private:
  Wave wave_;
  double width_;
  double phase_;
};

class LowPass {
 public:
  explicit LowPass(double cutoff_hz) { SetCutoff(cutoff_hz); }
  void SetCutoff(double cutoff_hz) { a_ = 1.0 - Exp(-2.0 * kPi * cutoff_hz / kRate); }
  double Step(double x) {
    y_ += a_ * (x - y_);
    return y_;
  }

 private:
  double a_ = 1.0;
  double y_ = 0.0;
};

}  // namespace

Signal Kick(double punch) {
  const long length = Samples(0.26);
  Signal out(static_cast<std::size_t>(length));
  double phase = 0.0;
  for (long i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 48.0 + 120.0 * punch * Exp(-t / 0.025);
    out[static_cast<std::size_t>(i)] = Sine(phase) * Exp(-t / 0.085) * Envelope(i, length, 12, Samples(0.03));
    phase += hz / kRate;
  }
  return out;
}

Signal Snare(Rng& rng) {
  const long length = Samples(0.2);
  Signal out(static_cast<std::size_t>(length));
  double last = 0.0;
  for (long i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = rng.Noise();
    const double bright = n - 0.5 * last;  // tilt the noise upwards
    last = n;
    const double body = Sine(185.0 * t) * Exp(-t / 0.03);
    out[static_cast<std::size_t>(i)] =
        (0.55 * bright * Exp(-t / 0.055) + 0.6 * body) * Envelope(i, length, 8, Samples(0.03));
  }
  return out;
}

Signal Hat(Rng& rng, double seconds) {
  const long length = Samples(seconds);
  Signal out(static_cast<std::size_t>(length));
  double prev = 0.0;
  double prev2 = 0.0;
  for (long i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double n = rng.Noise();
    const double high = n - 2.0 * prev + prev2;  // second difference: only the top of the band survives
    prev2 = prev;
    prev = n;
    out[static_cast<std::size_t>(i)] =
        0.25 * high * Exp(-t / (seconds * 0.3)) * Envelope(i, length, 4, length / 4);
  }
  return out;
}

Signal Tone(Wave wave, double hz, long length, double cutoff_hz, long attack, long release, double vibrato) {
  Signal out(static_cast<std::size_t>(length));
  Oscillator osc(wave, wave == Wave::kPulse ? 0.25 : 0.5);
  LowPass filter(cutoff_hz);
  LowPass smooth(cutoff_hz * 1.5);
  for (long i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Vibrato sets in after the first tenth of a second, as a player's would.
    const double depth = t < 0.12 ? 0.0 : vibrato * std::min(1.0, (t - 0.12) / 0.2);
    const double f = hz * (1.0 + depth * Sine(5.5 * t));
    // The filter opens at the attack and closes as the note sounds on.
    filter.SetCutoff(cutoff_hz * (0.55 + 0.45 * Exp(-t / 0.12)) + 80.0);
    out[static_cast<std::size_t>(i)] =
        smooth.Step(filter.Step(osc.Step(f))) * Envelope(i, length, attack, release);
  }
  return out;
}

Signal Pad(const std::vector<double>& hz, long length) {
  Signal out(static_cast<std::size_t>(length), 0.0);
  const long fade = std::min(length / 3, Samples(0.12));
  for (double f : hz) {
    for (double detune : {0.997, 1.003}) {
      Oscillator osc(Wave::kSaw, 0.5);
      LowPass filter(900.0);
      LowPass smooth(1300.0);
      for (long i = 0; i < length; ++i) {
        out[static_cast<std::size_t>(i)] +=
            smooth.Step(filter.Step(osc.Step(f * detune))) * Envelope(i, length, fade, fade) * 0.5;
      }
    }
  }
  return out;
}

Signal Bell(double hz, long length) {
  Signal out(static_cast<std::size_t>(length));
  for (long i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = Sine(hz * t) * Exp(-t / 0.9) + 0.35 * Sine(2.0 * hz * t) * Exp(-t / 0.35) +
                     0.12 * Sine(3.01 * hz * t) * Exp(-t / 0.15);
    out[static_cast<std::size_t>(i)] = v * Envelope(i, length, 20, Samples(0.08));
  }
  return out;
}

Signal Horn(double hz, long length) {
  Signal out(static_cast<std::size_t>(length), 0.0);
  for (double ratio : {1.0, 1.5, 2.0}) {
    // Spread starting phases: saws that all start together add up to one loud spike at the onset.
    Oscillator a(Wave::kSaw, 0.5, 0.13 * ratio);
    Oscillator b(Wave::kSaw, 0.5, 0.61 * ratio - 0.5);
    LowPass filter(1400.0);
    LowPass smooth(2000.0);
    for (long i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double sag = 1.0 - 0.06 * std::max(0.0, t - 0.4);  // the pitch sinks as the air runs out
      const double f = hz * ratio * sag;
      const double v = 0.5 * (a.Step(f * 0.996) + b.Step(f * 1.004));
      out[static_cast<std::size_t>(i)] +=
          smooth.Step(filter.Step(v)) * Envelope(i, length, Samples(0.025), Samples(0.12)) / ratio;
    }
  }
  return out;
}

void Lay(Signal& mix, const Signal& note, long start, double gain, bool wrap) {
  const long size = static_cast<long>(mix.size());
  for (std::size_t i = 0; i < note.size(); ++i) {
    long at = start + static_cast<long>(i);
    if (at >= size) {
      if (!wrap) break;
      at %= size;
    }
    mix[static_cast<std::size_t>(at)] += gain * note[i];
  }
}

std::vector<std::uint8_t> ToPcm8(const Signal& mix, double peak) {
  double largest = 0.0;
  for (double v : mix) largest = std::max(largest, std::fabs(v));
  const double scale = largest > 0.0 ? peak / largest : 0.0;
  std::vector<std::uint8_t> out(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    const long level = 128 + std::lround(127.0 * scale * mix[i]);
    out[i] = static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
  }
  return out;
}

}  // namespace assetgen
