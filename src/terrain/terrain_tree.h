#pragma once
// Creating the tree over a target grid and addressing its vertices by global grid
// coordinates (x along the width, z along the breadth).

#include <cstdint>
#include <memory>

#include "base/job_control.h"
#include "format/scaled_elevation.h"
#include "terrain/reused_leaves.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// The root of a tree of empty nodes over width x breadth grid cells (multiples of 16).
// Every child sits one level below its parent, so all leaves lie at the same depth.
// Null when memory runs out or the job is asked to stop.
std::unique_ptr<TerrainNode> CreateTerrainTree(int32_t width, int32_t breadth,
                                               int32_t texture_format, const JobControl& job = {});

// How many nodes a tree has, and how many of them carry a geometry (shared ones counted at
// every node): the work counts of the stages that visit them.
struct TreeCounts {
  uint64_t nodes = 0;
  uint64_t interior_nodes = 0;
  uint64_t with_geometry = 0;
};
TreeCounts CountNodes(const TerrainNode& root);

// Stores a raw sample into every leaf that holds the vertex.
void SetVertexElevation(TerrainNode& node, int32_t x, int32_t z, uint16_t sample);
// Stores a normal into every node whose grid holds the vertex (nodes without geometry skipped).
void SetVertexNormal(TerrainNode& node, int32_t x, int32_t z, float nx, float ny, float nz);
// The raw sample of the vertex, or 0 where no leaf or geometry holds it.
uint32_t GetVertexElevation(const TerrainNode& node, int32_t x, int32_t z);
// The scaled elevation of the vertex, or 0 where no leaf or geometry holds it. A vertex on the
// far edge of an interior node (coordinate 16 cells of the node) is read from the far edge of
// its last child.
int32_t GetScaledElevation(const TerrainNode& node, int32_t x, int32_t z);
// The same, with the corners of the leaves reused in |reused| read from there.
int32_t GetScaledElevation(const TerrainNode& node, int32_t x, int32_t z,
                           const ReusedLeaves& reused);

}  // namespace dunecast
