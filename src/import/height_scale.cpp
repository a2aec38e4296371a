/*
 * Turns a heightmap's range of values into a HeightScale and then maps values through it.
 * ChooseHeightScale first fixes the origin and then picks the scale. It takes a requested scale if
 * the highest point fits, else true proportions if they are known and fit, else the largest scale
 * that fits. ElevationOf and SeaLevelElevation both use that same origin and scale.
 */
#include "import/height_scale.h"

#include <algorithm>
#include <cmath>

namespace dunecast {

namespace {

// The largest scale that keeps the highest point within 65535 units; any scale fits a flat
// heightmap.
double LargestScale(double span) {
  // A span of 0 means every height equals the origin, and then no scale can overflow. The INFINITY
  // here is never used as a scale, because a zero span always fits true proportions and the last
  // case in ChooseHeightScale replaces it with 1.
  return span > 0.0 ? kMaxElevationUnits / span : INFINITY;
}

}  // namespace

Result<HeightScale> ChooseHeightScale(HeightRange range, double true_units_per_value,
                                      double requested) {
  HeightScale scale;
  // Example: lowest -10 and highest 100 give origin -10 and span 110, so the largest scale is
  // 65535/110 ≈ 595.8. A requested 600 lifts the top to 66000 and is refused with that figure.
  scale.origin = std::min(0.0, range.lowest);
  const double span = range.highest - scale.origin;
  const double largest = LargestScale(span);
  if (requested > 0.0) {
    // Half a unit over still rounds to 65535.
    if (span * requested > kMaxElevationUnits + 0.5) {
      return Failure(
          "a vertical scale of %g units per value lifts the highest point to %.0f units; a "
          "sample holds 0 to 65535: %.6g is the largest scale that fits",
          requested, span * requested, largest);
    }
    scale.units_per_value = requested;
    return scale;
  }
  if (true_units_per_value > 0.0) {
    scale.true_proportions = span * true_units_per_value <= kMaxElevationUnits + 0.5;
    scale.reduced = !scale.true_proportions;
    scale.units_per_value = scale.true_proportions ? true_units_per_value : largest;
    return scale;
  }
  scale.units_per_value = std::isfinite(largest) ? largest : 1.0;
  return scale;
}

uint16_t ElevationOf(const HeightScale& scale, double value) {
  // The origin maps to 0. With origin -10 at 2 units per value, the value 100 gives round(110 × 2)
  // = 220.
  const double units = std::round((value - scale.origin) * scale.units_per_value);
  return static_cast<uint16_t>(std::clamp(units, 0.0, kMaxElevationUnits));
}

int32_t SeaLevelElevation(const HeightScale& scale) {
  // The value 0 lies -origin above the origin: an origin of -10 at 100 units per value puts sea
  // level at 1000.
  return static_cast<int32_t>(std::lround(-scale.origin * scale.units_per_value));
}

}  // namespace dunecast
