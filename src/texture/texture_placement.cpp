#include "texture/texture_placement.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/allocation.h"
#include "image/pixel_layouts.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

namespace {

// Cell column (or row) of a grid position inside its level-1 node.
inline int64_t CellInLevel1(int64_t position) {
  return (position % 256) / 16;
}

// Visits the leaves that a placement of cells_across x cells_down cells at (x, y) covers.
template <typename LeafAction>
void ForEachCoveredLeaf(TerrainNode& node, int64_t x, int64_t y, int64_t cells_across,
                        int64_t cells_down, LeafAction& leaf_action) {
  TerrainNode* current = &node;
  // Above level 1 exactly one child holds the position: walk down without recursion.
  while (!current->IsLeaf() && current->Level != 1) {
    int64_t d = 1;
    for (int level = 0; level < std::min(current->Level, 15); ++level) d *= 16;
    const int64_t row = (y / d) % 16, column = (x / d) % 16;
    current = current->Child(static_cast<int>(row * 16 + column));
    if (current == nullptr) return;
  }
  if (current->IsLeaf()) {
    leaf_action(*current);
    return;
  }
  const int64_t x0 = CellInLevel1(x), y0 = CellInLevel1(y);
  const int64_t last_row = std::min<int64_t>(16, y0 + cells_down);
  const int64_t last_column = std::min<int64_t>(16, x0 + cells_across);
  for (int64_t m = y0; m < last_row; ++m) {
    for (int64_t n = x0; n < last_column; ++n) {
      TerrainNode* child = current->Child(static_cast<int>(m * 16 + n));
      if (child != nullptr) ForEachCoveredLeaf(*child, x, y, cells_across, cells_down, leaf_action);
    }
  }
}

int64_t CellsCovered(int64_t extent, int64_t s) {
  return s > 0 ? extent / s : 0;
}

// Gives |leaf| its s x s square of the map; |allocated| turns false when its buffer cannot be
// had.
void CopySquare(TerrainNode& leaf, const TexturePixelsView& map, int32_t s, int64_t x, int64_t y,
                bool& allocated) {
  if (leaf.TextureFormat == kTextureFif) return;
  const int bytes = TextureFormatBytes(leaf.TextureFormat);
  if (bytes == 0 || s <= 0) return;
  const uint64_t side = static_cast<uint64_t>(s);
  const uint64_t length = side * side * static_cast<uint64_t>(bytes);
  leaf.TexturePixels.reset();
  leaf.TextureParam = 0;
  if (length <= UINT32_MAX) leaf.TexturePixels = TryMakeArray<uint8_t>(length);
  if (!leaf.TexturePixels) {
    allocated = false;
    return;
  }
  uint8_t* const pixels = leaf.TexturePixels.get();
  leaf.TextureParam = static_cast<uint32_t>(length);

  // The square's corner in the map, from the leaf's cell relative to the placement's cell.
  const int64_t m = leaf.ChildIndex / 16, n = leaf.ChildIndex % 16;
  const int64_t row0 = (m - CellInLevel1(y)) * s, column0 = (n - CellInLevel1(x)) * s;
  // Columns of the square that lie inside the map; the rest read as 0.
  const int64_t first = std::clamp<int64_t>(-column0, 0, s);
  const int64_t end = std::clamp<int64_t>(map.width - column0, first, s);
  const size_t row_bytes = side * static_cast<size_t>(bytes);
  for (int64_t r = 0; r < s; ++r) {
    uint8_t* destination = pixels + static_cast<size_t>(r) * row_bytes;
    const int64_t source_row = row0 + r;
    if (source_row < 0 || source_row >= map.height || first == end) {
      std::memset(destination, 0, row_bytes);
      continue;
    }
    std::memset(destination, 0, static_cast<size_t>(first) * bytes);
    const uint8_t* source =
        map.pixels + (static_cast<size_t>(source_row) * static_cast<size_t>(map.width) +
                      static_cast<size_t>(column0 + first)) *
                         static_cast<size_t>(bytes);
    std::memcpy(destination + static_cast<size_t>(first) * bytes, source,
                static_cast<size_t>(end - first) * bytes);
    std::memset(destination + static_cast<size_t>(end) * bytes, 0,
                static_cast<size_t>(s - end) * bytes);
  }
}

}  // namespace

void PlaceTextureId(TerrainNode& node, int32_t id, uint32_t param, int32_t w, int32_t h, int32_t s,
                    int64_t x, int64_t y) {
  auto mark = [id, param](TerrainNode& leaf) {
    leaf.TextureMapId = id;
    leaf.TextureParam = param;
  };
  ForEachCoveredLeaf(node, x, y, CellsCovered(w, s), CellsCovered(h, s), mark);
}

bool PlaceTexturePixels(TerrainNode& node, const TexturePixelsView& map, int32_t s, int64_t x,
                        int64_t y, ThreadPool* pool) {
  // Each covered leaf is its own square and its own buffer: any order gives the same pixels.
  std::vector<TerrainNode*> leaves;
  auto collect = [&leaves](TerrainNode& leaf) { leaves.push_back(&leaf); };
  ForEachCoveredLeaf(node, x, y, CellsCovered(map.width, s), CellsCovered(map.height, s), collect);
  PoolOrOneThread threads(pool);
  std::atomic<bool> failed{false};
  threads->ForEach(leaves.size(), 8, [&](size_t begin, size_t end, int) {
    bool allocated = true;
    for (size_t i = begin; i < end; ++i) CopySquare(*leaves[i], map, s, x, y, allocated);
    if (!allocated) failed.store(true, std::memory_order_relaxed);
  });
  return !failed.load(std::memory_order_relaxed);
}

}  // namespace dunecast
