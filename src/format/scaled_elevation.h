#pragma once
// Elevations as the tree and the .trn file carry them: a raw 16-bit sample with its node's
// pivot (Base) and VerticalMultiplier. The builder and the checker both convert with these
// functions, so that what the builder stores is what the checker expects of it.

#include <cmath>
#include <cstdint>

namespace dunecast {

// The whole part toward zero, held to the 32-bit range (0 for NaN).
inline int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// (raw - pivot) x multiplier + pivot, computed in double from the stored f32 values.
inline double ScaledElevationValue(double raw, float base, float multiplier) {
  const double pivot = base;
  return (raw - pivot) * static_cast<double>(multiplier) + pivot;
}

inline int32_t ScaledElevation(uint16_t raw, float base, float multiplier) {
  return TruncateToInt32(ScaledElevationValue(raw, base, multiplier));
}

// True when every raw sample (0 to 65535) scales into the 32-bit range, and so does every
// delta (a difference of two samples) times the multiplier: a node that holds this pivot and
// multiplier cannot store an elevation, a range or a delta maximum that overflows.
inline bool ScalingFits(float base, float multiplier) {
  if (!std::isfinite(base) || !std::isfinite(multiplier)) return false;
  const auto fits = [](double value) { return value >= -2147483648.0 && value < 2147483648.0; };
  return fits(ScaledElevationValue(0.0, base, multiplier)) &&
         fits(ScaledElevationValue(65535.0, base, multiplier)) &&
         fits(65535.0 * std::fabs(static_cast<double>(multiplier)));
}

}  // namespace dunecast
