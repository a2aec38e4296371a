#include <algorithm>
#include <cmath>

#include "terrain/geometry_allocation.h"
#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

// Inverse-distance weighting of the four corners of source cell (r, q); distances are in
// remainder units of the target region (fx of width, fz of breadth).
double WeighCorners(const float* samples, int64_t side, int64_t r, int64_t q, int64_t fx,
                    int64_t fz, int64_t width, int64_t breadth) {
  const double e[4] = {samples[r * side + q], samples[r * side + q + 1],
                       samples[(r + 1) * side + q], samples[(r + 1) * side + q + 1]};
  const double gx = static_cast<double>(width - fx);
  const double gz = static_cast<double>(breadth - fz);
  const double dfx = static_cast<double>(fx);
  const double dfz = static_cast<double>(fz);
  const double d[4] = {std::sqrt(dfx * dfx + dfz * dfz), std::sqrt(gx * gx + dfz * dfz),
                       std::sqrt(dfx * dfx + gz * gz), std::sqrt(gx * gx + gz * gz)};
  for (int k = 0; k < 4; ++k) {
    if (d[k] == 0.0) return e[k];
  }
  double weighted = 0.0;
  double weights = 0.0;
  for (int k = 0; k < 4; ++k) weighted += e[k] / d[k];
  for (int k = 0; k < 4; ++k) weights += 1.0 / d[k];
  return weighted / weights;
}

}  // namespace

namespace {

// Visits every target vertex of the grid's region with its sample as the interpolation gives
// it, before it is held to 16 bits (NaN where the source gives no number).
template <typename Visit>
void ForEachInterpolatedSample(const PlacedGrid& grid, const JobControl& job, Visit visit) {
  const int64_t side = grid.GridSide;
  const int64_t width = grid.Width;
  const int64_t breadth = grid.Breadth;
  if (grid.Elevations == nullptr || side < 1 || width <= 0 || breadth <= 0 ||
      static_cast<int64_t>(grid.Elevations->size()) < side * side) {
    return;
  }
  const float* samples = grid.Elevations->data();
  const int64_t n = side - 1;
  const double spacing = grid.GridSpacing;

  // Only the region's vertices on the target (0 to TargetWidth, 0 to TargetBreadth).
  const int64_t first_i = std::max<int64_t>(0, -int64_t{grid.BaseX});
  const int64_t last_i = std::min<int64_t>(width, int64_t{grid.TargetWidth} - grid.BaseX);
  const int64_t first_j = std::max<int64_t>(0, -int64_t{grid.BaseY});
  const int64_t last_j = std::min<int64_t>(breadth, int64_t{grid.TargetBreadth} - grid.BaseY);
  for (int64_t j = first_j; j <= last_j; ++j) {
    if (job.StopRequested()) break;
    const int64_t a = j * n;
    const int64_t r = a / breadth;
    const int64_t fz = a % breadth;
    for (int64_t i = first_i; i <= last_i; ++i) {
      const int64_t b = i * n;
      const int64_t q = b / width;
      const int64_t fx = b % width;
      const double value = (r >= n || q >= n)
                               ? static_cast<double>(samples[r * side + q])
                               : WeighCorners(samples, side, r, q, fx, fz, width, breadth);
      visit(grid.BaseX + i, grid.BaseY + j, std::trunc(value / spacing * 256.0 + 0.5));
    }
    job.Advance();
  }
}

}  // namespace

int64_t InterpolateElevationGrid(const PlacedGrid& grid, TerrainNode& root, const JobControl& job) {
  int64_t clamped = 0;
  ForEachInterpolatedSample(grid, job, [&](int64_t x, int64_t z, double sample) {
    uint16_t stored;
    if (sample >= 0.0 && sample <= 65535.0) {
      stored = static_cast<uint16_t>(sample);
    } else {
      // Out of range (or not a number): the nearest end of the 16-bit range.
      stored = sample > 65535.0 ? 65535 : 0;
      ++clamped;
    }
    if (x <= INT32_MAX && z <= INT32_MAX) {
      SetVertexElevation(root, static_cast<int32_t>(x), static_cast<int32_t>(z), stored);
    }
  });
  return clamped;
}

InterpolatedSampleRange MeasureInterpolatedSamples(const PlacedGrid& grid) {
  InterpolatedSampleRange range;
  bool first = true;
  ForEachInterpolatedSample(grid, JobControl(), [&](int64_t, int64_t, double sample) {
    if (sample > 65535.0) {
      ++range.above;
    } else if (!(sample >= 0.0)) {
      ++range.below;  // also a sample that is no number: the build stores 0
    }
    if (!std::isfinite(sample)) return;
    range.lowest = first ? sample : std::min(range.lowest, sample);
    range.highest = first ? sample : std::max(range.highest, sample);
    first = false;
  });
  return range;
}

}  // namespace dunecast
