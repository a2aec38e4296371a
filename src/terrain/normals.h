#pragma once
// Vertex normals over the whole target grid, from the raw samples.

#include <cstdint>

#include "base/job_control.h"
#include "base/thread_pool.h"
#include "terrain/reused_leaves.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Every vertex of every geometry gets the normal of its place on the target (a geometry that
// several leaves share, that of the place furthest along the target's columns); the target's
// two outer rings of vertices face straight up. Leaves are shaded on the pool's threads, each
// from its own grid and its neighbours' edges (null: all on the calling thread). Advances the
// job once per node that carries a geometry (CountNodes().with_geometry); a stopped job leaves
// the rest of the nodes as they were. Leaves reused in |reused| are not shaded: the grids above
// them take their corners' normals from there.
void CalculateNormals(TerrainNode& root, int32_t target_width, int32_t target_breadth,
                      ThreadPool* pool = nullptr, const JobControl& job = {},
                      const ReusedLeaves* reused = nullptr);

}  // namespace dunecast
