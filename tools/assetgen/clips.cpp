#include "clips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "synth.h"

namespace assetgen {
namespace {

long Samples(double seconds) {
  return std::lround(seconds * kRate);
}

constexpr std::array<int, 7> kMajor{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor{0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> kDorian{0, 2, 3, 5, 7, 9, 10};
constexpr std::array<int, 7> kMixolydian{0, 2, 4, 5, 7, 9, 10};

// The semitone offset of a scale degree, which may run past the octave either way.
int Degree(const std::array<int, 7>& scale, int degree) {
  const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
  return scale[static_cast<std::size_t>(degree - 7 * octave)] + 12 * octave;
}

// One looped match track. Every part is written on a grid of sixteenth steps that divides the clip's length
// exactly, and notes that ring past the end are wrapped onto the start, so the clip is one period of an
// endless piece and its loop point is as smooth as any other instant of it.
struct TrackStyle {
  std::size_t bytes;
  int bars;
  int root;  // MIDI note of the key's tonic, bass octave
  std::array<int, 7> scale;
  std::vector<int> chords;  // scale degree of each bar's chord, cycled
  const char* kick;         // per bar, 16 steps: 'x' hit
  const char* snare;        // 'x' hit, 'g' ghost
  const char* hat;          // 'x' closed, 'o' open
  const char* bass;         // 'R' root, 'O' octave, 'F' fifth, 'T' third
  Wave bass_wave;
  Wave lead_wave;
  double lead_cutoff;
  double swing;  // how late the off sixteenths fall, in steps
  std::uint64_t seed;
};

struct Motif {
  std::array<int, 32> degree{};  // two bars of sixteenths; meaningful where `starts`
  std::array<bool, 32> starts{};
};

// A two-bar phrase: chord tones on the beats, mostly stepwise motion in between, more notes on strong steps.
Motif MakeMotif(Rng& rng) {
  Motif m;
  int degree = 2 * rng.Below(3);
  for (int s = 0; s < 32; ++s) {
    const bool beat = s % 4 == 0;
    const bool eighth = s % 2 == 0;
    const int chance = beat ? 80 : eighth ? 45 : 15;
    if (s == 30 || s == 31) continue;  // breathe before the phrase repeats
    if (rng.Below(100) >= chance) continue;
    if (beat) {
      static constexpr std::array<int, 5> kChordTones{0, 2, 4, 7, 9};
      int best = kChordTones[0];
      for (int tone : kChordTones) {
        if (std::abs(tone - degree) < std::abs(best - degree)) best = tone;
      }
      degree = rng.Below(3) == 0 ? kChordTones[static_cast<std::size_t>(rng.Below(5))] : best;
    } else {
      degree += rng.Below(5) - 2;
    }
    degree = std::clamp(degree, -1, 9);
    m.starts[static_cast<std::size_t>(s)] = true;
    m.degree[static_cast<std::size_t>(s)] = degree;
  }
  m.starts[0] = true;
  return m;
}

// The same phrase with its second bar reworked: the answer to the call.
Motif Vary(const Motif& base, Rng& rng) {
  Motif m = base;
  for (int s = 16; s < 30; ++s) {
    if (m.starts[static_cast<std::size_t>(s)] && rng.Below(3) == 0) {
      m.degree[static_cast<std::size_t>(s)] =
          std::clamp(m.degree[static_cast<std::size_t>(s)] + rng.Below(5) - 2, -1, 9);
    }
  }
  m.starts[28] = true;
  m.degree[28] = 0;  // land on the chord's root
  return m;
}

std::vector<std::uint8_t> MatchTrack(const TrackStyle& style) {
  const long length = static_cast<long>(style.bytes);
  Signal mix(style.bytes, 0.0);
  const long steps = style.bars * 16L;
  const double step = static_cast<double>(length) / static_cast<double>(steps);
  auto at = [&](long bar, double s) {
    const double swung = (static_cast<long>(s) % 2 == 1) ? s + style.swing : s;
    return std::lround((static_cast<double>(bar) * 16.0 + swung) * step);
  };
  auto span = [&](double steps_long) { return std::lround(steps_long * step); };

  Rng rng(style.seed);
  const Motif call = MakeMotif(rng);
  const Motif answer = Vary(call, rng);
  const Motif bridge = MakeMotif(rng);
  const std::array<const Motif*, 4> phrases{&call, &answer, &bridge, &answer};

  for (long bar = 0; bar < style.bars; ++bar) {
    const int chord = style.chords[static_cast<std::size_t>(bar) % style.chords.size()];
    const bool last_bar = bar == style.bars - 1;
    const bool intro = bar < std::max(2, style.bars / 4);

    // Drums, with a snare fill into the loop point.
    for (int s = 0; s < 16; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (style.kick[i] == 'x') Lay(mix, Kick(1.0), at(bar, s), 0.95, true);
      const bool fill = last_bar && s >= 12;
      if (style.snare[i] == 'x' || fill)
        Lay(mix, Snare(rng), at(bar, s), fill ? 0.3 + 0.06 * (s - 12) : 0.5, true);
      if (style.snare[i] == 'g' && !fill) Lay(mix, Snare(rng), at(bar, s), 0.14, true);
      if (style.hat[i] == 'x') Lay(mix, Hat(rng, 0.05), at(bar, s), s % 4 == 2 ? 0.5 : 0.32, true);
      if (style.hat[i] == 'o') Lay(mix, Hat(rng, 0.22), at(bar, s), 0.4, true);
    }
    if (bar % 8 == 0) Lay(mix, Hat(rng, 1.1), at(bar, 0), 0.45, true);  // crash at the top of each section

    // Bass: each note lasts until the next one.
    for (int s = 0; s < 16; ++s) {
      const char c = style.bass[static_cast<std::size_t>(s)];
      if (c == '.') continue;
      int next = s + 1;
      while (next < 16 && style.bass[static_cast<std::size_t>(next)] == '.') ++next;
      const int degree = chord + (c == 'F' ? 4 : c == 'T' ? 2 : 0);
      const int note = style.root + Degree(style.scale, degree) + (c == 'O' ? 12 : 0);
      const long len = std::max(span(next - s) - Samples(0.02), Samples(0.05));
      Lay(mix, Tone(style.bass_wave, NoteHz(note), len, 700.0, 30, Samples(0.03), 0.0), at(bar, s), 0.42,
          true);
    }

    // A pad holding the bar's triad, overlapping into the next bar so that the joins do not dip.
    std::vector<double> triad;
    for (int d : {0, 2, 4}) triad.push_back(NoteHz(style.root + 12 + Degree(style.scale, chord + d)));
    Lay(mix, Pad(triad, span(16) + Samples(0.12)), at(bar, 0), intro ? 0.16 : 0.11, true);

    // The lead, after the intro, in phrases of two bars.
    if (!intro) {
      const Motif& m = *phrases[static_cast<std::size_t>((bar / 2) % 4)];
      const int half = static_cast<int>(bar % 2) * 16;
      for (int s = 0; s < 16; ++s) {
        if (!m.starts[static_cast<std::size_t>(half + s)]) continue;
        int next = s + 1;
        while (next < 16 && !m.starts[static_cast<std::size_t>(half + next)]) ++next;
        const int steps_long = std::min(next - s, 4);
        const int note =
            style.root + 24 + Degree(style.scale, chord + m.degree[static_cast<std::size_t>(half + s)]);
        const long len = std::max(span(steps_long) - Samples(0.015), Samples(0.06));
        Lay(mix,
            Tone(style.lead_wave, NoteHz(note), len, style.lead_cutoff, 40, Samples(0.04),
                 steps_long >= 3 ? 0.006 : 0.0),
            at(bar, s), 0.3, true);
      }
    }
  }
  return ToPcm8(mix, 0.72);
}

std::vector<std::uint8_t> StartCue() {
  Signal mix(38398, 0.0);
  // "Three, two, one" on A5, then "go" an octave up and held.
  for (double t : {0.25, 1.05, 1.85}) {
    Lay(mix, Tone(Wave::kSquare, NoteHz(81), Samples(0.17), 3200.0, 30, Samples(0.03), 0.0), Samples(t), 1.0,
        false);
  }
  const long go = Samples(0.95);
  Lay(mix, Tone(Wave::kSquare, NoteHz(93), go, 3800.0, 30, Samples(0.3), 0.0), Samples(2.5), 0.8, false);
  Lay(mix, Tone(Wave::kSaw, NoteHz(81), go, 2500.0, 30, Samples(0.3), 0.0), Samples(2.5), 0.45, false);
  return ToPcm8(mix, 0.75);
}

std::vector<std::uint8_t> StopCue() {
  Signal mix(7168, 0.0);
  Lay(mix, Horn(NoteHz(51), 7168 - Samples(0.01)), 0, 1.0, false);
  return ToPcm8(mix, 0.75);
}

// Two short high calls, well apart from the horn and the start cue: time is nearly up.
std::vector<std::uint8_t> WarningCue() {
  Signal mix(9922, 0.0);
  for (int call = 0; call < 2; ++call) {
    Lay(mix, Horn(NoteHz(76), Samples(0.22)), Samples(0.32 * call), 0.9, false);
  }
  return ToPcm8(mix, 0.7);
}

// Three rising bells: the break is over, teams to the field.
std::vector<std::uint8_t> BreakEnd() {
  Signal mix(22050, 0.0);
  const std::array<int, 3> notes{67, 71, 74};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Lay(mix, Bell(NoteHz(notes[i]), Samples(1.2)), Samples(0.3 * static_cast<double>(i)), 0.6, false);
  }
  return ToPcm8(mix, 0.7);
}

// A slow, quiet tune to walk off to: pad chords, a soft bass and a bell melody, fading out to silence.
std::vector<std::uint8_t> AfterMatch() {
  const long length = 253792;
  Signal mix(static_cast<std::size_t>(length), 0.0);
  const int root = 41;  // F2
  const double beat = 60.0 / 84.0;
  const std::array<int, 8> chords{0, 5, 3, 4, 0, 5, 3, 0};
  Rng rng(0xAF7E5ull);
  int degree = 4;
  for (int bar = 0; bar < 8; ++bar) {
    const int chord = chords[static_cast<std::size_t>(bar)];
    const double bar_start = bar * 4 * beat;
    const long bar_len = Samples(4 * beat);
    std::vector<double> triad;
    for (int d : {0, 2, 4}) triad.push_back(NoteHz(root + 12 + Degree(kMajor, chord + d)));
    const long hold = bar == 7 ? length - Samples(bar_start) - 1 : bar_len + Samples(0.12);
    Lay(mix, Pad(triad, hold), Samples(bar_start), 0.22, false);
    for (int b : {0, 2}) {
      const long len = bar == 7 && b == 2 ? hold - Samples(2 * beat) : Samples(2 * beat) - Samples(0.05);
      Lay(mix,
          Tone(Wave::kTriangle, NoteHz(root + Degree(kMajor, chord)), len, 500.0, 200, Samples(0.2), 0.0),
          Samples(bar_start + b * beat), 0.5, false);
    }
    // Bell melody: quarter notes and halves on chord tones, one step away now and then.
    for (int b = 0; b < 4;) {
      const int beats_long = (b == 0 && bar == 7) ? 4 : rng.Below(3) == 0 ? 2 : 1;
      if (b % 2 == 0) {
        static constexpr std::array<int, 4> kTones{0, 2, 4, 7};
        degree = kTones[static_cast<std::size_t>(rng.Below(4))];
      } else {
        degree = std::clamp(degree + rng.Below(3) - 1, 0, 8);
      }
      const int note = root + 36 + Degree(kMajor, chord + degree);
      const long len = Samples(std::min(beats_long * beat + 0.8, 3.0));
      Lay(mix, Bell(NoteHz(note), len), Samples(bar_start + b * beat), 0.3, false);
      b += beats_long;
    }
  }
  // Fade the last seven seconds to silence along a quarter cosine.
  const long fade = Samples(7.0);
  for (long i = length - fade; i < length; ++i) {
    const double x = static_cast<double>(length - 1 - i) / static_cast<double>(fade - 1);  // 1 .. 0
    mix[static_cast<std::size_t>(i)] *= Sine(0.25 * x);
  }
  return ToPcm8(mix, 0.6);
}

}  // namespace

std::vector<Clip> MakeClips() {
  // Keys, tempi and grooves differ from track to track; the tempo follows from the clip's fixed length and
  // its number of bars.
  const std::vector<TrackStyle> tracks{
      // 3: A minor, 137 bpm, four on the floor.
      {309536,
       16,
       45,
       kMinor,
       {0, 5, 2, 6},
       "x...x...x...x...",
       "....x.......x...",
       "x.x.x.x.x.x.x.xo",
       "R.O.R.O.R.O.R.OF",
       Wave::kSaw,
       Wave::kSquare,
       2600.0,
       0.0,
       0x3A11ull},
      // 4: D mixolydian, 125 bpm, disco off-beat hats and an octave bass.
      {338272,
       16,
       38,
       kMixolydian,
       {0, 6, 3, 0},
       "x...x...x...x...",
       "....x..g....x...",
       "..o...o...o...o.",
       "RO.ORO.ORO.ORO.O",
       Wave::kSquare,
       Wave::kSaw,
       2200.0,
       0.0,
       0x4D22ull},
      // 5: E minor, 143 bpm, broken beat.
      {296192,
       16,
       40,
       kMinor,
       {0, 3, 5, 4},
       "x.....x...x.....",
       "....x.......x..g",
       "xxx.xxx.xxx.xxxo",
       "R..R..F.R.O..F.R",
       Wave::kSaw,
       Wave::kPulse,
       2800.0,
       0.0,
       0x5E33ull},
      // 6: G major, 105 bpm, half-time stomp.
      {301760,
       12,
       43,
       kMajor,
       {0, 4, 5, 3},
       "x.......x.x.....",
       "........x.......",
       "x.x.x.x.x.x.x.x.",
       "R.....RF........",
       Wave::kSquare,
       Wave::kSquare,
       1900.0,
       0.0,
       0x6A44ull},
      // 7: C dorian, 111 bpm, swung.
      {189920,
       8,
       36,
       kDorian,
       {0, 3, 0, 4},
       "x.....x.x.......",
       "....x.......x...",
       "x.xxx.xxx.xxx.xx",
       "R..R..O.R..F..T.",
       Wave::kSaw,
       Wave::kTriangle,
       3000.0,
       0.35,
       0x7C55ull},
      // 8: B minor, 179 bpm, driving sixteenth bass.
      {295680,
       20,
       47,
       kMinor,
       {0, 5, 3, 4},
       "x.........x.....",
       "....x.......x...",
       "x.x.x.x.x.x.x.x.",
       "RRORRRFRRRORRRTR",
       Wave::kSaw,
       Wave::kPulse,
       2400.0,
       0.0,
       0x8B66ull},
  };

  std::vector<Clip> clips;
  clips.push_back({"start_cue.wav", StartCue()});
  clips.push_back({"stop_cue.wav", StopCue()});
  clips.push_back({"after_match.wav", AfterMatch()});
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    clips.push_back({"match_track_" + std::to_string(i + 3) + ".wav", MatchTrack(tracks[i])});
  }
  clips.push_back({"warning_cue.wav", WarningCue()});
  clips.push_back({"break_end.wav", BreakEnd()});
  return clips;
}

}  // namespace assetgen
