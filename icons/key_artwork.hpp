#pragma once
// The program's one picture, a blue key on a transparent background, described once and drawn
// at any size: as RGBA pixels for the window and the theme's PNG icons, and as SVG for the
// scalable icon. The shapes live on a 32-unit square; a picture of N pixels scales them by N/32.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace keyvane::artwork {

inline constexpr double kUnits = 32.0;
inline constexpr int kSamples = 8;  // per axis and pixel, for smooth edges

struct Rect {
  double x0, y0, x1, y1;
  bool contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The key lies across the square: a round bow with a hole on the left, the shaft to the right
// and two teeth hanging from its end.
inline constexpr double kBowX = 10.0, kBowY = 16.0, kBowOuter = 7.5, kBowHole = 3.2;
inline constexpr std::array<Rect, 4> kParts{{
    {16.5, 14.0, 30.5, 18.0},  // shaft
    {22.0, 18.0, 25.0, 23.0},  // first tooth
    {27.0, 18.0, 30.5, 21.5},  // second tooth
    {15.0, 14.6, 17.0, 17.4},  // joint between bow and shaft
}};

// A light-to-deep blue from top to bottom, like a lit metal key; the colours run between the
// pixel centres of rows 8 and 24 of the 32-unit picture.
inline constexpr std::array<std::uint8_t, 3> kTop{0x4a, 0x8c, 0xec};
inline constexpr std::array<std::uint8_t, 3> kBottom{0x1f, 0x55, 0xb8};
inline constexpr double kShadeFrom = 8.5, kShadeTo = 24.5;

inline bool inside_key(double x, double y) {
  const double dx = x - kBowX, dy = y - kBowY;
  const double r2 = dx * dx + dy * dy;
  if (r2 <= kBowOuter * kBowOuter && r2 >= kBowHole * kBowHole) return true;
  return std::any_of(kParts.begin(), kParts.end(), [&](const Rect& r) { return r.contains(x, y); });
}

// `size` x `size` pixels, rows top to bottom, 4 bytes a pixel: red, green, blue, alpha.
inline std::vector<std::uint8_t> draw(int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
  const double scale = kUnits / size;
  for (int py = 0; py < size; ++py) {
    const double centre = (py + 0.5) * scale;
    const double t = std::clamp((centre - kShadeFrom) / (kShadeTo - kShadeFrom), 0.0, 1.0);
    for (int px = 0; px < size; ++px) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          covered += inside_key((px + (sx + 0.5) / kSamples) * scale,
                                (py + (sy + 0.5) / kSamples) * scale);
        }
      }
      if (covered == 0) continue;
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<std::uint8_t>(std::lround(kTop[c] + (kBottom[c] - kTop[c]) * t));
      }
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return pixels;
}

// The same shapes and shading as an SVG document on the 32-unit square.
inline std::string svg() {
  std::ostringstream out;
  const auto colour = [&out](const std::array<std::uint8_t, 3>& c) {
    out << '#' << std::hex << std::setfill('0');
    for (const int v : c) out << std::setw(2) << v;
    out << std::dec;
  };
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kUnits << "\" height=\"" << kUnits
      << "\" viewBox=\"0 0 " << kUnits << ' ' << kUnits << "\">\n"
      << "  <defs>\n"
      << "    <linearGradient id=\"shade\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\""
      << kShadeFrom << "\" x2=\"0\" y2=\"" << kShadeTo << "\">\n"
      << "      <stop offset=\"0\" stop-color=\"";
  colour(kTop);
  out << "\"/>\n      <stop offset=\"1\" stop-color=\"";
  colour(kBottom);
  out << "\"/>\n    </linearGradient>\n  </defs>\n  <g fill=\"url(#shade)\">\n";
  // The bow: the outer circle less the hole, one even-odd path of two circles.
  const auto circle = [&out](double r) {
    out << "M " << kBowX - r << ' ' << kBowY << " a " << r << ' ' << r << " 0 1 0 " << 2 * r
        << " 0 a " << r << ' ' << r << " 0 1 0 " << -2 * r << " 0 Z";
  };
  out << "    <path fill-rule=\"evenodd\" d=\"";
  circle(kBowOuter);
  out << ' ';
  circle(kBowHole);
  out << "\"/>\n";
  for (const Rect& r : kParts) {
    out << "    <rect x=\"" << r.x0 << "\" y=\"" << r.y0 << "\" width=\"" << r.x1 - r.x0
        << "\" height=\"" << r.y1 - r.y0 << "\"/>\n";
  }
  out << "  </g>\n</svg>\n";
  return out.str();
}

}  // namespace keyvane::artwork
