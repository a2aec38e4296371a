#pragma once
// Delta codes of every vertex, the per-geometry order and index by code, elevation ranges and
// delta maxima.

#include <array>
#include <cstdint>

#include "terrain/terrain_node.h"

namespace dunecast {

// The code tables, built once (thread-safely) on first use.
const std::array<uint16_t, 256>& DeltaDecode();
const std::array<uint8_t, 65536>& DeltaEncode();

void TriangulateDeltas(TerrainNode& node);
void CalculateDeltaMax(TerrainNode& node);

}  // namespace dunecast
