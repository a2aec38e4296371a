#pragma once
// Giving covered nodes their Geometry blocks (or sharing earlier ones), and filling the
// elevations: grids interpolated onto the leaves, interior nodes from their leaves.

#include <cstdint>

#include "base/job_control.h"
#include "specifier/elevation_grid.h"
#include "terrain/geometry_list.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Gives the node and, below it, exactly the present children whose squares meet the region
// [x, x + width) by [z, z + breadth) (grid cells) a Geometry where they have none, in pre-order
// and slot order; leaves take the pivot and multiplier, interior nodes 0 and 1. False when a
// Geometry cannot be allocated or the job is asked to stop.
bool AllocateGeometry(TerrainNode& node, GeometryList& list, int32_t x, int32_t z, int32_t width,
                      int32_t breadth, int32_t pivot, float multiplier, const JobControl& job = {});

// The region of a record and the region of the earlier record whose leaf geometry it shares:
// the leaves of the first take the leaf Geometry blocks of the second (walked in step from the
// root's children, or the root itself when it is a leaf) with their own pivot and multiplier;
// interior nodes get their own. False when a Geometry cannot be allocated or the job is asked
// to stop.
bool ShareGeometry(TerrainNode& root, GeometryList& list, int32_t x, int32_t z, int32_t width,
                   int32_t breadth, int32_t source_x, int32_t source_z, int32_t source_width,
                   int32_t source_breadth, int32_t pivot, float multiplier,
                   const JobControl& job = {});

// Stretches the grid over its region by inverse-distance weighting and stores the samples into
// the leaves, advancing the job once per row of the region on the target. Returns the
// number of target vertices whose sample was clamped to 0..65535; a stopped job leaves the
// rest of the rows unfilled.
int64_t InterpolateElevationGrid(const PlacedGrid& grid, TerrainNode& root,
                                 const JobControl& job = {});

// What InterpolateElevationGrid would store, without a tree: how many samples it would clamp
// below 0 and above 65535, and the least and greatest sample before clamping.
struct InterpolatedSampleRange {
  int64_t below = 0;
  int64_t above = 0;
  double lowest = 0.0;
  double highest = 0.0;
};
InterpolatedSampleRange MeasureInterpolatedSamples(const PlacedGrid& grid);

// Interior nodes take the scaled elevations of their leaves, clamped to 0..65535: a node samples
// at every one of its own cells, its far row and column at the far edge of its last child.
// A stopped job leaves the rest of the nodes unfilled.
void FillInteriorElevations(TerrainNode& node, const JobControl& job = {});

}  // namespace dunecast
