/*
 * Samples a row-major float heightmap at the vertices of a width by breadth grid. Vertex x maps to
 * a pixel column, and y counts up from the raster's last row. When a cell spans two or more pixels
 * along either axis, the constructor picks a box mean over the pixels around each vertex.
 * Otherwise heights are interpolated bilinearly, and pixel indices outside the raster are clamped
 * to its edge.
 */
#include "import/heightmap_sampler.h"

#include <algorithm>
#include <cmath>

namespace dunecast {

// Spacing is (pixels - 1) / cells, so vertex 0 lands on the first pixel and the last vertex on the
// last pixel. For example, 1025 pixels over 512 cells gives 2.0, which picks the box mean.
HeightmapSampler::HeightmapSampler(const std::vector<float>& heights, int raster_width,
                                   int raster_height, int width, int breadth)
    : heights_(heights),
      raster_width_(raster_width),
      raster_height_(raster_height),
      width_(width),
      breadth_(breadth),
      pixels_per_cell_x_(static_cast<double>(raster_width - 1) / width),
      pixels_per_cell_y_(static_cast<double>(raster_height - 1) / breadth),
      box_(pixels_per_cell_x_ >= 2.0 || pixels_per_cell_y_ >= 2.0) {}

double HeightmapSampler::Pixel(int column, int row) const {
  column = std::clamp(column, 0, raster_width_ - 1);
  row = std::clamp(row, 0, raster_height_ - 1);
  return heights_[static_cast<size_t>(row) * raster_width_ + column];
}

double HeightmapSampler::Bilinear(double column, double row) const {
  const int c0 = static_cast<int>(std::floor(column)), r0 = static_cast<int>(std::floor(row));
  const double fc = column - c0, fr = row - r0;
  // Exact pixels stay exact: no weight on a neighbour that does not count.
  const double top = fc == 0.0 ? Pixel(c0, r0) : Pixel(c0, r0) * (1 - fc) + Pixel(c0 + 1, r0) * fc;
  if (fr == 0.0) return top;
  const double bottom =
      fc == 0.0 ? Pixel(c0, r0 + 1) : Pixel(c0, r0 + 1) * (1 - fc) + Pixel(c0 + 1, r0 + 1) * fc;
  return top * (1 - fr) + bottom * fr;
}

double HeightmapSampler::BoxMean(double column, double row) const {
  // The window is never narrower than one pixel, so the ceil and floor bounds around an exact
  // pixel still include it. For example, a spacing of 2 at column 4 averages columns 3 to 5.
  const double half_x = std::max(pixels_per_cell_x_, 1.0) / 2.0;
  const double half_y = std::max(pixels_per_cell_y_, 1.0) / 2.0;
  const int c0 = std::max(0, static_cast<int>(std::ceil(column - half_x)));
  const int c1 = std::min(raster_width_ - 1, static_cast<int>(std::floor(column + half_x)));
  const int r0 = std::max(0, static_cast<int>(std::ceil(row - half_y)));
  const int r1 = std::min(raster_height_ - 1, static_cast<int>(std::floor(row + half_y)));
  double sum = 0.0;
  for (int r = r0; r <= r1; ++r) {
    const float* line = heights_.data() + static_cast<size_t>(r) * raster_width_;
    for (int c = c0; c <= c1; ++c) sum += line[c];
  }
  return sum / (static_cast<double>(c1 - c0 + 1) * (r1 - r0 + 1));
}

double HeightmapSampler::VertexHeight(int x, int y) const {
  x = std::clamp(x, 0, width_);
  y = std::clamp(y, 0, breadth_);
  const double column = x * pixels_per_cell_x_;
  const double row = (breadth_ - y) * pixels_per_cell_y_;  // row 0 is the north edge
  return box_ ? BoxMean(column, row) : Bilinear(column, row);
}

}  // namespace dunecast
