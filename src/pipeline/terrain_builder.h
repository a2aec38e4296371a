#pragma once
// One build's terrain: validates the specifier, builds the tree over the target grid and runs
// the tree and texture stages in their fixed order, appending the terrain words, the geometry
// records and the texture block to the output.

#include <cstdint>
#include <memory>

#include "base/file_io.h"
#include "image/color_map.h"
#include "pipeline/build_state.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// The root of the finished tree, or null after an error has been reported.
std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                          const ColorMap* color_map, OutputStream& out);

// A height in elevation units of a grid: the whole part, toward zero, of
// (value * 256 + 0.5) / grid_spacing, held to the 32-bit range.
int32_t ToElevationUnits(float value, float grid_spacing);

}  // namespace dunecast
