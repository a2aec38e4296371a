/*
 * Gives the colours that texture painting samples at grid-cell coordinates, x from the west edge
 * and y from the south. PictureSource stretches a picture over the target: it samples bilinearly
 * where a texture pixel is smaller than a picture pixel, and takes a box mean where the texture
 * pixel covers several. ReliefSource shades the heightmap: Prepare computes a tinted, hill-shaded
 * colour at every vertex of an area plus a one-vertex margin, and ColourAt only interpolates those
 * colours, so an area must be prepared before it is sampled. Where a sea level lies above the
 * lowest height, points below it are painted as water.
 */
#include "import/texture_sources.h"

#include <algorithm>
#include <cmath>

namespace dunecast {

namespace {

// Clamps each channel to 0..255 and rounds it to the nearest byte: 130.8 becomes 131 and -4
// becomes 0.
Rgb ToRgb(double red, double green, double blue) {
  const auto channel = [](double value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
  };
  return {channel(red), channel(green), channel(blue)};
}

struct TintStop {
  double height;  // 0 lowest, 1 highest
  double red, green, blue;
};

// Lowland green, grass, brown earth, grey rock, snow.
constexpr TintStop kTint[] = {
    {0.00, 62, 104, 58},   {0.30, 118, 146, 78},  {0.55, 150, 128, 92},
    {0.80, 136, 134, 130}, {1.00, 244, 244, 246},
};

// Clamps |t| to 0..1, then interpolates linearly between the two stops around it: t = 0.4 lies
// between 0.30 and 0.55 at f = 0.4, so red is 118 + 32 x 0.4 = 130.8.
std::array<double, 3> Tint(double t) {
  t = std::clamp(t, 0.0, 1.0);
  for (size_t i = 1; i < std::size(kTint); ++i) {
    if (t > kTint[i].height) continue;
    const TintStop& a = kTint[i - 1];
    const TintStop& b = kTint[i];
    const double f = (t - a.height) / (b.height - a.height);
    return {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
            a.blue + (b.blue - a.blue) * f};
  }
  return {kTint[4].red, kTint[4].green, kTint[4].blue};
}

}  // namespace

// The picture covers the whole target: columns_per_cell_ is picture pixels per grid cell, so a
// 2048-wide picture over 512 cells gives 4.
PictureSource::PictureSource(const PictureRaster& picture, int width, int breadth)
    : picture_(picture),
      columns_per_cell_(static_cast<double>(picture.width) / width),
      rows_per_cell_(static_cast<double>(picture.height) / breadth),
      breadth_(breadth) {}

// Takes coordinates in pixel-centre units, with pixel k's centre at k, clamped inside the picture;
// at the last column or row, c1 or r1 repeats it, so the edges extend instead of reading past the
// picture.
Rgb PictureSource::Bilinear(double column, double row) const {
  column = std::clamp(column, 0.0, picture_.width - 1.0);
  row = std::clamp(row, 0.0, picture_.height - 1.0);
  const int c0 = static_cast<int>(column), r0 = static_cast<int>(row);
  const int c1 = std::min(c0 + 1, picture_.width - 1), r1 = std::min(r0 + 1, picture_.height - 1);
  const double fc = column - c0, fr = row - r0;
  const auto at = [&](int c, int r, int channel) {
    return picture_.rgb[(static_cast<size_t>(r) * picture_.width + c) * 3 + channel];
  };
  std::array<double, 3> value{};
  for (int k = 0; k < 3; ++k) {
    const double top = at(c0, r0, k) * (1 - fc) + at(c1, r0, k) * fc;
    const double bottom = at(c0, r1, k) * (1 - fc) + at(c1, r1, k) * fc;
    value[k] = top * (1 - fr) + bottom * fr;
  }
  return ToRgb(value[0], value[1], value[2]);
}

Rgb PictureSource::BoxMean(double column, double row, double half_columns, double half_rows) const {
  const int c0 =
      std::clamp(static_cast<int>(std::ceil(column - half_columns)), 0, picture_.width - 1);
  const int c1 =
      std::clamp(static_cast<int>(std::floor(column + half_columns)), c0, picture_.width - 1);
  const int r0 = std::clamp(static_cast<int>(std::ceil(row - half_rows)), 0, picture_.height - 1);
  const int r1 = std::clamp(static_cast<int>(std::floor(row + half_rows)), r0, picture_.height - 1);
  std::array<double, 3> sum{};
  for (int r = r0; r <= r1; ++r) {
    const uint8_t* pixel = picture_.rgb.data() + (static_cast<size_t>(r) * picture_.width + c0) * 3;
    for (int c = c0; c <= c1; ++c, pixel += 3) {
      for (int k = 0; k < 3; ++k) sum[k] += pixel[k];
    }
  }
  const double count = static_cast<double>(c1 - c0 + 1) * (r1 - r0 + 1);
  return ToRgb(sum[0] / count, sum[1] / count, sum[2] / count);
}

// |footprint| is the texture pixel's size in grid cells; subtracting 0.5 moves to the pixel-centre
// coordinates that Bilinear and BoxMean use.
Rgb PictureSource::ColourAt(double x, double y, double footprint) const {
  const double column = x * columns_per_cell_ - 0.5;
  const double row = (breadth_ - y) * rows_per_cell_ - 0.5;  // row 0 is the north edge
  const double half_columns = footprint * columns_per_cell_ / 2.0;
  const double half_rows = footprint * rows_per_cell_ / 2.0;
  // Where one texture pixel spans several picture pixels, all of them count.
  if (half_columns >= 1.0 || half_rows >= 1.0) return BoxMean(column, row, half_columns, half_rows);
  return Bilinear(column, row);
}

ReliefSource::ReliefSource(const HeightmapSampler& heights, const HeightScale& scale, int width,
                           int breadth, double lowest_units, double highest_units)
    : heights_(heights),
      scale_(scale),
      width_(width),
      breadth_(breadth),
      lowest_(lowest_units),
      highest_(highest_units) {}

// Replaces the patch with a colour for every vertex of the area plus a one-vertex margin, clamped
// to vertices 0..width_ and 0..breadth_; ColourAt only interpolates these colours.
void ReliefSource::Prepare(double west, double south, double east, double north) {
  // Elevations one vertex beyond the area on every side, for the slopes at its edge.
  const int x0 = std::clamp(static_cast<int>(std::floor(west)) - 1, 0, width_);
  const int y0 = std::clamp(static_cast<int>(std::floor(south)) - 1, 0, breadth_);
  const int x1 = std::clamp(static_cast<int>(std::ceil(east)) + 1, 0, width_);
  const int y1 = std::clamp(static_cast<int>(std::ceil(north)) + 1, 0, breadth_);
  const int columns = x1 - x0 + 1, rows = y1 - y0 + 1;
  std::vector<float> elevations(static_cast<size_t>(columns) * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      elevations[static_cast<size_t>(y) * columns + x] =
          ElevationOf(scale_, heights_.VertexHeight(x0 + x, y0 + y));
    }
  }
  const auto elevation = [&](int x, int y) {
    return static_cast<double>(elevations[static_cast<size_t>(y) * columns + x]);
  };
  patch_x_ = x0;
  patch_y_ = y0;
  patch_width_ = columns;
  patch_height_ = rows;
  patch_.resize(elevations.size());
  // Water is painted only when the sea level is set (not negative) and lies above the lowest
  // height; the tint then starts at the sea level, so the lowland green begins at the shore.
  const bool sea = sea_ >= 0.0 && sea_ > lowest_;
  const double land = sea ? std::max(sea_, lowest_) : lowest_;
  const double span = highest_ - land;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int west_x = std::max(x - 1, 0), east_x = std::min(x + 1, columns - 1);
      const int south_y = std::max(y - 1, 0), north_y = std::min(y + 1, rows - 1);
      // Units per cell over 256 (a cell's width in units) are true slopes; they are shaded
      // three times as steep, so that gentle relief shows.
      constexpr double kShadeSteepness = 3.0;
      // Central differences, one-sided at the patch's edge where the neighbour index is clamped,
      // hence the step of 1 or 2 vertices.
      const double sx = (elevation(east_x, y) - elevation(west_x, y)) /
                        std::max(east_x - west_x, 1) * kShadeSteepness / 256.0;
      const double sy = (elevation(x, north_y) - elevation(x, south_y)) /
                        std::max(north_y - south_y, 1) * kShadeSteepness / 256.0;
      const double length = std::sqrt(sx * sx + sy * sy + 1.0);
      // Light from the north-west, 45 degrees up: (-1, 1, sqrt 2) / 2.
      const double lit = (sx - sy + std::sqrt(2.0)) / (2.0 * length);
      const double flat = std::sqrt(2.0) / 2.0;
      // Flat ground gives lit = flat and so brightness 1.0; a face turned fully to the light
      // reaches about 1.29, and one facing away reaches 0.3. Channels over 255 are clamped later
      // by ToRgb.
      const double brightness = std::clamp(0.3 + 0.7 * std::max(lit, 0.0) / flat, 0.0, 1.3);
      const std::array<double, 3> tint =
          Tint(span > 0.0 ? std::max(elevation(x, y) - land, 0.0) / span : 0.3);
      Colour& colour = patch_[static_cast<size_t>(y) * columns + x];
      for (int k = 0; k < 3; ++k) colour[k] = static_cast<float>(tint[k] * brightness);
    }
  }
  // Elevations are kept only when there is sea for ColourAt to test; otherwise they are cleared,
  // so no earlier patch's elevations remain.
  if (sea) {
    patch_elevation_ = std::move(elevations);
  } else {
    patch_elevation_.clear();
  }
}

// The footprint is unused: the colour is interpolated bilinearly between the four prepared
// vertices around the point, clamped to the patch.
Rgb ReliefSource::ColourAt(double x, double y, double) const {
  const double px = std::clamp(x - patch_x_, 0.0, patch_width_ - 1.0);
  const double py = std::clamp(y - patch_y_, 0.0, patch_height_ - 1.0);
  // x0 stops at the second-last vertex, so that x1 is x0 + 1 and fx can reach 1 on the far edge;
  // in a one-vertex patch both are 0.
  const int x0 = std::min(static_cast<int>(px), std::max(patch_width_ - 2, 0));
  const int y0 = std::min(static_cast<int>(py), std::max(patch_height_ - 2, 0));
  const int x1 = std::min(x0 + 1, patch_width_ - 1), y1 = std::min(y0 + 1, patch_height_ - 1);
  const double fx = px - x0, fy = py - y0;
  const Colour& sw = patch_[static_cast<size_t>(y0) * patch_width_ + x0];
  const Colour& se = patch_[static_cast<size_t>(y0) * patch_width_ + x1];
  const Colour& nw = patch_[static_cast<size_t>(y1) * patch_width_ + x0];
  const Colour& ne = patch_[static_cast<size_t>(y1) * patch_width_ + x1];
  // Sea is tested on the interpolated elevation, not on the vertex colours, so the shoreline runs
  // between vertices.
  if (!patch_elevation_.empty()) {
    const auto at = [&](int column, int row) {
      return static_cast<double>(
          patch_elevation_[static_cast<size_t>(row) * patch_width_ + column]);
    };
    const double elevation = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                             (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    if (elevation < sea_) {
      // Shallow water light, deepening quickly near the shore.
      constexpr std::array<double, 3> kShallow{120, 180, 215}, kDeep{18, 52, 120};
      // Depth as a share of the sea's depth above the lowest height, square-rooted so the colour
      // darkens fast near the shore: sea 100, lowest 0 and elevation 75 give sqrt 0.25 = 0.5, so
      // red is 120 - 102 x 0.5 = 69.
      const double depth = std::sqrt(std::clamp((sea_ - elevation) / (sea_ - lowest_), 0.0, 1.0));
      return ToRgb(kShallow[0] + (kDeep[0] - kShallow[0]) * depth,
                   kShallow[1] + (kDeep[1] - kShallow[1]) * depth,
                   kShallow[2] + (kDeep[2] - kShallow[2]) * depth);
    }
  }
  std::array<double, 3> value{};
  for (int k = 0; k < 3; ++k) {
    value[k] = (sw[k] * (1 - fx) + se[k] * fx) * (1 - fy) + (nw[k] * (1 - fx) + ne[k] * fx) * fy;
  }
  return ToRgb(value[0], value[1], value[2]);
}

}  // namespace dunecast
