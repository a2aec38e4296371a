#include <algorithm>

#include "terrain/geometry_allocation.h"
#include "terrain/terrain_tree.h"

namespace dunecast {

void FillInteriorElevations(TerrainNode& node, const JobControl& job, const ReusedLeaves* reused) {
  if (node.IsLeaf() || job.StopRequested()) return;
  for (auto& child : *node.Children) {
    if (child) FillInteriorElevations(*child, job, reused);
  }
  if (node.Geom == nullptr) return;
  // The coarse grid samples the terrain at every cell of the node; its far row and column come
  // from the far edge of the last child.
  const int64_t cell = int64_t{1} << (4 * node.Level);
  for (int z = 0; z < kGridSide; ++z) {
    for (int x = 0; x < kGridSide; ++x) {
      const int64_t local_x = x * cell;
      const int64_t local_z = z * cell;
      if (local_x > INT32_MAX || local_z > INT32_MAX) continue;
      const int32_t lx = static_cast<int32_t>(local_x), lz = static_cast<int32_t>(local_z);
      const int32_t scaled = reused != nullptr ? GetScaledElevation(node, lx, lz, *reused)
                                               : GetScaledElevation(node, lx, lz);
      node.Geom->VertexGrid[z * kGridSide + x].Elevation =
          static_cast<uint16_t>(std::clamp<int32_t>(scaled, 0, 65535));
    }
  }
}

}  // namespace dunecast
