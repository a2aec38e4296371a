#pragma once
// Delta codes of every vertex (by the file format's triangulation), the per-geometry order and
// index by code, elevation ranges and delta maxima.

#include <array>
#include <cstdint>

#include "terrain/terrain_node.h"

namespace dunecast {

void TriangulateDeltas(TerrainNode& node);
void CalculateDeltaMax(TerrainNode& node);

}  // namespace dunecast
