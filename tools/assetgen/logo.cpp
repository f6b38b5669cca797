#include "logo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "synth.h"

namespace assetgen {
namespace {

struct Point {
  double x;
  double y;
};

struct Colour {
  double r;
  double g;
  double b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Cos(double turns) {
  return Sine(turns + 0.25);
}

// sqrt is exactly rounded everywhere; hypot is not promised to be.
double Length(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx);
  const double ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// A circular arc from `from` to `to` (turns, counter-clockwise on the page, 0 = pointing right), as a stroke
// path. Containment is decided by cross products, so no arc tangent is needed.
struct Arc {
  Point centre;
  double radius;
  double from;
  double to;

  double Distance(Point p) const {
    const Point s{Cos(from), -Sine(from)};
    const Point e{Cos(to), -Sine(to)};
    const Point d{p.x - centre.x, p.y - centre.y};
    const double dl = std::sqrt(d.x * d.x + d.y * d.y);
    // On the page y grows downwards, so a counter-clockwise turn has a negative cross product.
    auto ccw = [](Point a, Point b) { return a.x * b.y - a.y * b.x <= 0.0; };
    const double sweep = to - from;
    const bool inside = sweep >= 1.0   ? true
                        : sweep <= 0.5 ? (ccw(s, d) && ccw(d, e))
                                       : !(ccw(e, d) && ccw(d, s));
    if (inside && dl > 0.0) return std::fabs(dl - radius);
    const Point a{centre.x + radius * s.x, centre.y + radius * s.y};
    const Point b{centre.x + radius * e.x, centre.y + radius * e.y};
    return std::min(Length(p.x - a.x, p.y - a.y), Length(p.x - b.x, p.y - b.y));
  }
};

// Glyph strokes in units of the x-height, origin at the left end of the baseline, y upwards.
struct Glyph {
  double width;
  std::vector<std::array<Point, 2>> lines;
  std::vector<Arc> arcs;
};

Glyph GlyphFor(char c) {
  constexpr double kAsc = 1.42;
  const Point bowl{0.5, 0.5};
  switch (c) {
    case 'V':
      return {1.12, {{Point{0, kAsc}, Point{0.56, 0}}, {Point{0.56, 0}, Point{1.12, kAsc}}}, {}};
    case 'e':
      return {1.0, {{Point{0.02, 0.5}, Point{0.98, 0.5}}}, {Arc{bowl, 0.5, 0.0, 0.87}}};
    case 'l':
      return {0.0, {{Point{0, 0}, Point{0, kAsc}}}, {}};
    case 'a':
      return {1.0, {{Point{1, 0}, Point{1, 1}}}, {Arc{bowl, 0.5, 0.0, 1.0}}};
    case 'c':
      return {0.92, {}, {Arc{bowl, 0.5, 0.12, 0.88}}};
    case 'o':
      return {1.0, {}, {Arc{bowl, 0.5, 0.0, 1.0}}};
    case 'r':
      return {0.72, {{Point{0, 0}, Point{0, 1}}}, {Arc{Point{0.55, 0.45}, 0.55, 0.2, 0.5}}};
    case 'd':
      return {1.0, {{Point{1, 0}, Point{1, kAsc}}}, {Arc{bowl, 0.5, 0.0, 1.0}}};
    default:
      return {0.5, {}, {}};
  }
}

// A shape to paint: its distance field (pixels) and a colour that may vary over the picture.
struct Layer {
  std::function<double(Point)> distance;  // <= 0 inside
  std::function<Colour(Point)> colour;
  double opacity;
};

}  // namespace

std::vector<std::uint8_t> MakeLogo() {
  const Colour top{14, 22, 54};
  const Colour bottom{38, 24, 78};
  std::vector<Colour> canvas(static_cast<std::size_t>(kLogoWidth * kLogoHeight));
  for (int y = 0; y < kLogoHeight; ++y) {
    for (int x = 0; x < kLogoWidth; ++x) {
      canvas[static_cast<std::size_t>(y * kLogoWidth + x)] = Mix(top, bottom, y / double(kLogoHeight - 1));
    }
  }

  std::vector<Layer> layers;
  const Point floor{100, 58};
  auto ellipse = [](Point c, double rx, double ry) {
    return [=](Point p) {
      const double nx = (p.x - c.x) / rx;
      const double ny = (p.y - c.y) / ry;
      return (std::sqrt(nx * nx + ny * ny) - 1.0) * std::min(rx, ry);
    };
  };
  // The arena floor, its rim and a centre line.
  layers.push_back({ellipse(floor, 78, 13), [](Point) { return Colour{36, 52, 112}; }, 1.0});
  layers.push_back({[=](Point p) { return std::fabs(ellipse(floor, 78, 13)(p)) - 0.9; },
                    [](Point) {
                      return Colour{96, 196, 222};
                    },
                    0.9});
  layers.push_back({[=](Point p) { return std::fabs(ellipse(floor, 26, 4.5)(p)) - 0.6; },
                    [](Point) {
                      return Colour{96, 196, 222};
                    },
                    0.5});

  // The tower: a tapered post on the floor with its lens on top.
  const Point lens{100, 30};
  layers.push_back({[=](Point p) {
                      return SegmentDistance(p, Point{100, 36}, Point{100, 56}) - 3.2;
                    },
                    [](Point p) {
                      return Mix(Colour{190, 196, 214}, Colour{110, 116, 140}, (p.y - 33) / 24);
                    },
                    1.0});
  layers.push_back({[=](Point p) {
                      return SegmentDistance(p, Point{94, 57}, Point{106, 57}) - 1.6;
                    },
                    [](Point) {
                      return Colour{150, 156, 178};
                    },
                    1.0});
  layers.push_back({[=](Point p) { return Length(p.x - lens.x, p.y - lens.y) - 5.5; },
                    [](Point) {
                      return Colour{255, 74, 48};
                    },
                    1.0});
  layers.push_back({[=](Point p) { return Length(p.x - lens.x - 1.5, p.y - lens.y + 1.5) - 1.6; },
                    [](Point) {
                      return Colour{255, 210, 180};
                    },
                    0.9});

  // Infrared waves to both sides, cooling and fading as they travel.
  for (int k = 0; k < 4; ++k) {
    const double radius = 11.0 + 7.0 * k;
    const double opacity = 1.0 - 0.2 * k;
    const Colour hot = Mix(Colour{255, 128, 56}, Colour{214, 56, 110}, k / 3.0);
    for (double centre_turn : {0.0, 0.5}) {
      const Arc arc{lens, radius, centre_turn - 0.09, centre_turn + 0.09};
      layers.push_back({[=](Point p) { return arc.Distance(p) - 1.4; }, [=](Point) { return hot; }, opacity});
    }
  }

  // The name, scaled to the width of the picture.
  const std::string name = "Vellacorde";
  const double stroke_units = 0.21;
  const double gap_units = 0.17 + stroke_units;
  double units = stroke_units;
  for (std::size_t i = 0; i < name.size(); ++i)
    units += GlyphFor(name[i]).width + (i + 1 < name.size() ? gap_units : 0);
  const double scale = 186.0 / units;
  const double half_stroke = 0.5 * stroke_units * scale;
  const double baseline = 103.0;
  double pen = (kLogoWidth - units * scale) / 2.0 + half_stroke;
  std::vector<std::array<Point, 2>> lines;
  std::vector<Arc> arcs;
  for (char c : name) {
    const Glyph g = GlyphFor(c);
    auto place = [&](Point u) { return Point{pen + u.x * scale, baseline - u.y * scale}; };
    for (const auto& l : g.lines) lines.push_back({place(l[0]), place(l[1])});
    for (const auto& a : g.arcs) arcs.push_back({place(a.centre), a.radius * scale, a.from, a.to});
    pen += (g.width + gap_units) * scale;
  }
  auto text = [=](Point p) {
    double d = 1e9;
    for (const auto& l : lines) d = std::min(d, SegmentDistance(p, l[0], l[1]));
    for (const auto& a : arcs) d = std::min(d, a.Distance(p));
    return d - half_stroke;
  };
  layers.push_back({[=](Point p) {
                      return text(Point{p.x - 1.2, p.y - 1.4});
                    },
                    [](Point) {
                      return Colour{6, 8, 24};
                    },
                    0.7});
  layers.push_back({text,
                    [=](Point p) {
                      return Mix(Colour{255, 250, 240}, Colour{255, 196, 150}, (p.y - 78) / 26);
                    },
                    1.0});

  // A thin frame so that the picture holds its edge on the window's light background.
  layers.push_back({[](Point p) {
                      const double inset = std::min({p.x, p.y, kLogoWidth - p.x, kLogoHeight - p.y});
                      return std::fabs(inset - 1.5) - 0.5;
                    },
                    [](Point) {
                      return Colour{120, 138, 214};
                    },
                    0.8});

  for (const Layer& layer : layers) {
    for (int y = 0; y < kLogoHeight; ++y) {
      for (int x = 0; x < kLogoWidth; ++x) {
        const Point p{x + 0.5, y + 0.5};
        // Anti-aliasing from the distance field: a pixel half inside the edge is half covered.
        const double cover = std::clamp(0.5 - layer.distance(p), 0.0, 1.0) * layer.opacity;
        if (cover <= 0.0) continue;
        Colour& c = canvas[static_cast<std::size_t>(y * kLogoWidth + x)];
        c = Mix(c, layer.colour(p), cover);
      }
    }
  }

  std::vector<std::uint8_t> rgb;
  rgb.reserve(canvas.size() * 3);
  for (const Colour& c : canvas) {
    for (double v : {c.r, c.g, c.b})
      rgb.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
  }
  return rgb;
}

}  // namespace assetgen
