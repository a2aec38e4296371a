#pragma once
// Vertex normals over the whole target grid, from the raw samples.

#include <cstdint>

#include "base/job_control.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Advances the job once per column of vertices that it shades (target_width - 2 in all); a
// stopped job leaves the rest of the columns facing up.
void CalculateNormals(TerrainNode& root, int32_t target_width, int32_t target_breadth,
                      const JobControl& job = {});

}  // namespace dunecast
