#pragma once
// How a heightmap's values become elevations. Inside a terrain an elevation sample is a whole
// number of units, 256 to a grid cell, from 0 to 65535. A value v becomes
// round((v - origin) x units_per_value): the origin is 0 (sea level), or the lowest value
// when the heightmap reaches below 0, so that nothing is cut off below; the scale is the
// heightmap's true proportions when its units are known and the highest point fits, else the
// largest scale that fits.

#include <cstdint>

#include "base/result.h"

namespace dunecast {

constexpr double kMaxElevationUnits = 65535.0;

struct HeightRange {
  double lowest = 0.0;
  double highest = 0.0;
};

struct HeightScale {
  double units_per_value = 1.0;
  double origin = 0.0;  // the value that becomes elevation 0
  bool true_proportions = false;
  bool reduced = false;  // true proportions would not fit: the largest scale that does
};

// |true_units_per_value|: elevation units per value at the heightmap's true proportions, 0
// when its units are not known. |requested|: a scale asked for, 0 to choose one. A requested
// scale that lifts the highest point beyond 65535 units is refused with the largest that fits.
Result<HeightScale> ChooseHeightScale(HeightRange range, double true_units_per_value,
                                      double requested);

// The elevation of a value, rounded to whole units and held to 0..65535.
uint16_t ElevationOf(const HeightScale& scale, double value);

// The elevation of the value 0 (sea level) under the scale: the pivot that keeps a vertical
// multiplier scaling about sea level.
int32_t SeaLevelElevation(const HeightScale& scale);

}  // namespace dunecast
