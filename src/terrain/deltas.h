#pragma once
// Delta codes of every vertex (by the file format's triangulation), the per-geometry order and
// index by code, elevation ranges and delta maxima.

#include <array>
#include <cstdint>

#include "base/job_control.h"
#include "base/thread_pool.h"
#include "terrain/reused_leaves.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Both work on the subtrees of level-1 nodes side by side on the pool's threads (null: all on
// the calling thread), then on the nodes above them. A geometry that several nodes share keeps
// the codes of the last of them in post-order. Both advance the job once per node that carries
// a geometry (CountNodes().with_geometry) and leave the rest of the tree as it was when the
// job is asked to stop.
// Leaves reused in |reused| keep their geometry as it is and take their range and delta
// maximum from there.
void TriangulateDeltas(TerrainNode& root, ThreadPool* pool = nullptr, const JobControl& job = {},
                       const ReusedLeaves* reused = nullptr);
void CalculateDeltaMax(TerrainNode& root, ThreadPool* pool = nullptr, const JobControl& job = {},
                       const ReusedLeaves* reused = nullptr);

}  // namespace dunecast
