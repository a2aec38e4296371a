#pragma once
// Delta codes of every vertex (by the file format's triangulation), the per-geometry order and
// index by code, elevation ranges and delta maxima.

#include <array>
#include <cstdint>

#include "base/job_control.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Both advance the job once per node that carries a geometry (CountNodes().with_geometry) and
// leave the rest of the tree as it was when the job is asked to stop.
void TriangulateDeltas(TerrainNode& node, const JobControl& job = {});
void CalculateDeltaMax(TerrainNode& node, const JobControl& job = {});

}  // namespace dunecast
