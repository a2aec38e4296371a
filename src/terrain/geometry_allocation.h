#pragma once
// Giving covered nodes their Geometry blocks (or sharing earlier ones), and filling the
// elevations: grids interpolated onto the leaves, interior nodes from their leaves.

#include <cstdint>

#include "terrain/elevation_grid.h"
#include "terrain/geometry_list.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Region in target grid cells. False when a Geometry cannot be allocated.
bool AllocateGeometry(TerrainNode& node, GeometryList& list, int32_t x, int32_t z, int32_t width,
                      int32_t breadth, int32_t pivot, float multiplier);

// The region of a record and the region of the earlier record whose leaf geometry it shares.
bool ShareGeometry(TerrainNode& root, GeometryList& list, int32_t x, int32_t z, int32_t width,
                   int32_t breadth, int32_t source_x, int32_t source_z, int32_t source_width,
                   int32_t source_breadth, int32_t pivot, float multiplier);

// Stretches the grid over its region and stores the samples into the leaves. Returns the
// number of target vertices whose sample was clamped to 0..65535.
int64_t InterpolateElevationGrid(const PlacedGrid& grid, TerrainNode& root);

// Interior nodes take the scaled elevations of their leaves.
void FillInteriorElevations(TerrainNode& node);

}  // namespace dunecast
