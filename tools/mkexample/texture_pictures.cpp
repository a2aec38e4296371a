/*
 * Builds themed colour pictures and matching grey shading pictures from one fractal heightmap.
 * Relief grows the heightmap so every pixel has a neighbour to its right and below. Each pixel's
 * height picks a colour from a ramp, and Shade lights that colour. Channel rounds each result to a
 * byte, and Store packs it at the picture's depth. The same side and seed give the same relief to
 * both public functions.
 */
#include "texture_pictures.h"

#include <algorithm>
#include <cmath>

#include "heightmap.h"

namespace dunecast::examples {

namespace {

// One colour at a point on the height ramp; `at` runs from 0 to 1 and rises through each table.
struct Stop {
  double at;
  double r, g, b;
};

// Colour ramps by height, low to high.
constexpr Stop kMeadow[] = {{0.0, 70, 90, 40},
                            {0.35, 96, 140, 56},
                            {0.7, 130, 150, 80},
                            {0.85, 140, 128, 110},
                            {1.0, 235, 235, 240}};
constexpr Stop kDesert[] = {{0.0, 170, 120, 70}, {0.5, 220, 180, 110}, {1.0, 245, 225, 170}};
constexpr Stop kRock[] = {{0.0, 60, 55, 50}, {0.5, 120, 110, 100}, {1.0, 190, 185, 175}};
constexpr Stop kLagoon[] = {
    {0.0, 40, 100, 120}, {0.3, 200, 190, 140}, {0.6, 80, 140, 60}, {1.0, 50, 90, 40}};
constexpr double kWaterLine = 0.22;

// Finds the first stop at or above h, never past the last pair, and blends the two stops around
// it. For kDesert with h = 0.75, i moves to 2, so t = 0.5 and red is 232.5. Heights outside the
// table clamp to the end colours.
template <size_t N>
void Ramp(const Stop (&stops)[N], double h, double* rgb) {
  size_t i = 1;
  while (i + 1 < N && stops[i].at < h) ++i;
  const Stop& a = stops[i - 1];
  const Stop& b = stops[i];
  const double t = std::clamp((h - a.at) / (b.at - a.at), 0.0, 1.0);
  rgb[0] = a.r + (b.r - a.r) * t;
  rgb[1] = a.g + (b.g - a.g) * t;
  rgb[2] = a.b + (b.b - a.b) * t;
}

// The relief of a picture: a fractal heightmap at least side + 1 samples wide.
Heightmap Relief(int side, uint64_t seed) {
  // Sample counts go 2, 3, 5, 9, 17 and so on. For side 100 the loop stops at 129. Shade reads row
  // + 1 and column + 1, so it needs at least side + 1 samples.
  int samples = 2;
  while (samples - 1 < side) samples = (samples - 1) * 2 + 1;
  return MakeFractalHeightmap(samples, seed, 0.55, 3);
}

// Light from the north-west: 0.55 in shadow to about 1.15 on slopes facing the light.
double Shade(const Heightmap& relief, int row, int column) {
  const double dx = relief.at(row, column + 1) - relief.at(row, column);
  const double dz = relief.at(row + 1, column) - relief.at(row, column);
  // Steepens the slopes in proportion to the map width before the normal is built.
  const double scale = relief.side * 0.8;
  const double nx = -dx * scale, nz = -dz * scale;
  const double length = std::sqrt(nx * nx + nz * nz + 1.0);
  // On flat ground nx = nz = 0 and length = 1, so light is 0.7 and the result is 0.97.
  const double light = (-0.5 * nx - 0.5 * nz + 0.7) / length;
  return std::clamp(0.55 + 0.6 * light, 0.4, 1.2);
}

uint8_t Channel(double value) {
  // Rounds to the nearest integer, then clamps to 0..255 so that bright shading cannot wrap
  // around.
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void Store(TgaPicture& picture, size_t index, const uint8_t (&rgb)[3]) {
  // Keeps the top five bits of each channel and sets the high bit. The word is stored low byte
  // first.
  if (picture.depth == 16) {
    const uint16_t word =
        static_cast<uint16_t>(0x8000 | (rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3);
    picture.pixels[index * 2] = static_cast<uint8_t>(word);
    picture.pixels[index * 2 + 1] = static_cast<uint8_t>(word >> 8);
    return;
  }
  const size_t bytes = static_cast<size_t>(picture.depth / 8);
  uint8_t* p = picture.pixels.data() + index * bytes;
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
  if (bytes == 4) p[3] = 255;
}

TgaPicture Blank(int side, int depth) {
  TgaPicture picture;
  picture.width = picture.height = side;
  picture.depth = depth;
  picture.pixels.resize(static_cast<size_t>(side) * side * static_cast<size_t>(depth / 8));
  return picture;
}

}  // namespace

TgaPicture ColorMapPicture(int side, uint64_t seed, Theme theme, int depth) {
  const Heightmap relief = Relief(side, seed);
  // Gives each pixel a small random change in brightness on top of the relief lighting.
  Random grain(seed ^ 0x7E57u);
  TgaPicture picture = Blank(side, depth);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const double h = relief.at(row, column);
      double rgb[3] = {};
      switch (theme) {
        case Theme::kMeadow:
          Ramp(kMeadow, h, rgb);
          break;
        case Theme::kDesert:
          Ramp(kDesert, h, rgb);
          break;
        case Theme::kRock:
          Ramp(kRock, h, rgb);
          break;
        case Theme::kLagoon:
          Ramp(kLagoon, h, rgb);
          break;
      }
      const double shade = Shade(relief, row, column) * (0.94 + 0.12 * grain.Uniform());
      uint8_t pixel[3] = {Channel(rgb[0] * shade), Channel(rgb[1] * shade),
                          Channel(rgb[2] * shade)};
      // Runs after shading, so pixels below the water line stay exactly magenta.
      if (theme == Theme::kLagoon && h < kWaterLine) {
        pixel[0] = 255;
        pixel[1] = 0;
        pixel[2] = 255;
      }
      Store(picture, static_cast<size_t>(row) * side + column, pixel);
    }
  }
  return picture;
}

TgaPicture CompanionPicture(int side, uint64_t seed) {
  // Uses the same Relief call as ColorMapPicture, so equal side and seed give matching relief. The
  // output is always 24 bits.
  const Heightmap relief = Relief(side, seed);
  TgaPicture picture = Blank(side, 24);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const uint8_t grey = Channel(Shade(relief, row, column) * 180.0);
      const uint8_t pixel[3] = {grey, grey, grey};
      Store(picture, static_cast<size_t>(row) * side + column, pixel);
    }
  }
  return picture;
}

}  // namespace dunecast::examples
