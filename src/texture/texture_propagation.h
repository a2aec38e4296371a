#pragma once
// Interior textures of PAGED terrains: every interior node gets a texture of the leaves' side,
// made of its 16 x 16 children's textures, each shrunk by 16 with 2 x 2 box filters.

#include "base/job_control.h"
#include "base/thread_pool.h"
#include "image/color_map.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Gives |node| and every interior node below it a side x side texture in the node's format
// (none in FIF builds). A child's square of its parent is side / 16 pixels on each side; the
// squares of absent children, and of children without a side x side texture, stay 0.
// An interior node whose buffer cannot be had is left without a texture. Advances the job once
// per interior node; a job asked to stop leaves the rest of the nodes as they were. The
// subtrees of |node|'s children are shrunk on the pool's threads (null: on this thread alone).
void PropagateTextures(TerrainNode& node, int side, const ColorMap* map, const JobControl& job = {},
                       ThreadPool* pool = nullptr);

}  // namespace dunecast
