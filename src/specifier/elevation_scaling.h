#pragma once
// How an elevation file's values become the elevations its leaves hold: its Base (or the
// build's ElevationAtEdge) in the units of its grid is the pivot about which its
// VerticalMultiplier scales. The build and `dunecast check` both work it out here, so that
// check refuses exactly what the build refuses, with the same words.

#include <cstdint>

#include "base/result.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// A height in elevation units of a grid: the whole part, toward zero, of
// (value * 256 + 0.5) / grid_spacing, held to the 32-bit range.
int32_t ToElevationUnits(float value, float grid_spacing);

// The elevation the record's leaves take as their pivot: its Base in the units of its grid,
// or the build's ElevationAtEdge in them when one is given.
int32_t ElevationPivot(const TerrainSpec& spec, const ElevationFileRecord& record,
                       float grid_spacing);

// A failure naming the key whose value takes the record's elevations beyond 32 bits (its
// VerticalMultiplier, the ElevationAtEdge or its Base); |number| counts the records from 1.
Status CheckElevationScaling(const TerrainSpec& spec, const ElevationFileRecord& record,
                             float grid_spacing, int number);

}  // namespace dunecast
