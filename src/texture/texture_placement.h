#pragma once
// Laying texture maps on the leaves of the tree. A placement names the grid position (x, y)
// of a map's top-left corner. It reaches the level-1 node that holds that position and, in
// it, the leaves of the cells that the map covers from the cell of (x, y) on, never a
// neighbouring level-1 node. A tree whose root is a leaf has that one leaf covered.

#include <cstdint>

#include "base/thread_pool.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// A map's pixels in the build's texture format: |height| rows of |width| pixels, no gaps.
struct TexturePixelsView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Gives every covered leaf TextureMapId = id and TextureParam = param (a later placement
// overwrites both). The map covers w / s cells across and h / s cells down, none when s is
// not positive; w, h and s are in pixels and only their ratios matter.
void PlaceTextureId(TerrainNode& node, int32_t id, uint32_t param, int32_t w, int32_t h, int32_t s,
                    int64_t x, int64_t y);

// Gives every covered leaf its own s x s square of the map's pixels, replacing what it had:
// the leaf's cell, counted from the cell of (x, y), times s pixels into the map. Pixels of a
// square that lie outside the map are 0. Leaves of FIF builds get no pixels. False when a
// leaf's buffer cannot be had; that leaf is then left without pixels. With a pool the squares
// are copied on its threads.
bool PlaceTexturePixels(TerrainNode& node, const TexturePixelsView& map, int32_t s, int64_t x,
                        int64_t y, ThreadPool* pool = nullptr);

}  // namespace dunecast
