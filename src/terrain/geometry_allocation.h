#pragma once
// Giving covered nodes their Geometry blocks (or sharing earlier ones), and filling the
// elevations: grids interpolated onto the leaves, interior nodes from their leaves.

#include <cstdint>

#include "base/job_control.h"
#include "specifier/elevation_grid.h"
#include "terrain/geometry_list.h"
#include "terrain/reused_leaves.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// A region of the target in grid cells: [x, x + width) by [z, z + breadth).
struct GridRegion {
  int32_t x = 0;
  int32_t z = 0;
  int32_t width = 0;
  int32_t breadth = 0;
};

// What the leaves of a region store beside their samples: the pivot (as Base) and the
// multiplier.
struct LeafScaling {
  int32_t pivot = 0;
  float multiplier = 1.0f;
};

// Gives the node and, below it, exactly the present children whose squares meet |region| a
// Geometry where they have none, in pre-order and slot order; leaves take |scaling|, interior
// nodes 0 and 1. False when a Geometry cannot be allocated or the job is asked to stop.
bool AllocateGeometry(TerrainNode& node, GeometryList& list, const GridRegion& region,
                      const LeafScaling& scaling, const JobControl& job = {});

// The region of a record and the region of the earlier record whose leaf geometry it shares:
// the leaves of the first take the leaf Geometry blocks of the second (walked in step from the
// root's children, or the root itself when it is a leaf) with their own scaling; interior
// nodes get their own. Only the source's origin matters: the walk follows |region|. False when
// a Geometry cannot be allocated or the job is asked to stop.
bool ShareGeometry(TerrainNode& root, GeometryList& list, const GridRegion& region,
                   const GridRegion& source, const LeafScaling& scaling,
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
// The corners of the leaves reused in |reused| come from there. A stopped job leaves the rest
// of the nodes unfilled.
void FillInteriorElevations(TerrainNode& node, const JobControl& job = {},
                            const ReusedLeaves* reused = nullptr);

}  // namespace dunecast
