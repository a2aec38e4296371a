/*
 * Keeps reused leaves' corners and ranges in a table indexed by geometry number, and lets corner
 * reads fall back to a leaf's own grid when the leaf has no entry there.
 */
#include "terrain/reused_leaves.h"

namespace dunecast {

std::array<Vertex, 4> ReusedLeaf::CornersOf(const Geometry& geometry) {
  const auto& grid = geometry.VertexGrid;
  // Row 16 begins at 16 * kGridSide, so the order is (0, 0), (16, 0), (0, 16), (16, 16), which
  // matches Corner's (z / 16) * 2 + x / 16.
  return {grid[0], grid[16], grid[16 * kGridSide], grid[16 * kGridSide + 16]};
}

void ReusedLeaves::Add(size_t geometry_number, const ReusedLeaf& leaf) {
  // New slots are filled with -1 so they read as absent in Find.
  if (geometry_number >= slots_.size()) slots_.resize(geometry_number + 1, -1);
  slots_[geometry_number] = static_cast<int32_t>(leaves_.size());
  leaves_.push_back(leaf);
}

const ReusedLeaf* ReusedLeaves::Find(const TerrainNode& node) const {
  if (!node.IsLeaf() || node.GeometryIndex <= 0) return nullptr;
  // A positive GeometryIndex n names list entry n, so its zero-based geometry number is n - 1.
  const size_t number = static_cast<size_t>(node.GeometryIndex) - 1;
  if (number >= slots_.size() || slots_[number] < 0) return nullptr;
  return &leaves_[static_cast<size_t>(slots_[number])];
}

const Vertex& LeafCorner(const TerrainNode& leaf, int x, int z, const ReusedLeaves* reused) {
  if (reused != nullptr) {
    if (const ReusedLeaf* entry = reused->Find(leaf)) return entry->Corner(x, z);
  }
  return leaf.Geom->VertexGrid[z * kGridSide + x];
}

}  // namespace dunecast
