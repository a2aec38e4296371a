#pragma once
// Vertex normals over the whole target grid, from the raw samples.

#include <cstdint>

#include "terrain/terrain_node.h"

namespace dunecast {

void CalculateNormals(TerrainNode& root, int32_t target_width, int32_t target_breadth);

}  // namespace dunecast
