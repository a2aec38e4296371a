#include "terrain/geometry_allocation.h"

#include <algorithm>
#include <cstdlib>

namespace dunecast {

namespace {

bool GiveNewGeometry(TerrainNode& node, GeometryList& list) {
  Geometry* geometry = list.Append();
  if (geometry == nullptr) return false;
  node.Geom = geometry;
  node.GeometryIndex = static_cast<int32_t>(list.Count());
  return true;
}

// Index of the first and last child square of size |cell| (starting at |origin|) that meets
// [start, start + length), clipped to the node's 16 columns; first > last when none does.
void MeetingChildren(int64_t origin, int64_t cell, int64_t start, int64_t length, int* first,
                     int* last) {
  auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  if (length <= 0) {
    *first = 1;
    *last = 0;
    return;
  }
  *first = static_cast<int>(std::clamp<int64_t>(floor_div(start - origin, cell), 0, 16));
  *last =
      static_cast<int>(std::clamp<int64_t>(floor_div(start + length - 1 - origin, cell), -1, 15));
}

struct ShareRegion {
  int64_t x, z, width, breadth;
  int64_t source_x, source_z;
  int32_t pivot;
  float multiplier;
};

// A slot of a row-major 16 x 16 child table from wrapped indices, or -1 when the index
// wraps below zero (a region left of or above the target).
int WrappedSlot(int64_t row, int64_t column) {
  const int64_t r = row % 16;
  const int64_t c = column % 16;
  if (r < 0 || c < 0) return -1;
  return static_cast<int>(r * 16 + c);
}

bool ShareStep(TerrainNode& target, const TerrainNode& source, GeometryList& list,
               const ShareRegion& region, const JobControl& job) {
  if (target.IsLeaf()) {
    if (source.Geom != nullptr) {
      target.VerticalMultiplier = region.multiplier;
      target.Base = static_cast<float>(region.pivot);
      target.Geom = source.Geom;
      target.GeometryIndex = -std::abs(source.GeometryIndex);
    }
    return true;
  }
  if (job.StopRequested()) return false;
  target.VerticalMultiplier = 1.0f;
  target.Base = 0.0f;
  if (target.Geom == nullptr && !GiveNewGeometry(target, list)) return false;

  // Both regions are walked in step with the node's child indices wrapped into the table,
  // as placed regions are aligned to the children's squares.
  const int bits = 4 * target.Level;
  const int64_t first_row = region.z >> bits;
  const int64_t end_row = (region.z + region.breadth) >> bits;
  const int64_t first_column = region.x >> bits;
  const int64_t end_column = (region.x + region.width) >> bits;
  for (int64_t j = first_row, sj = region.source_z >> bits; j == first_row || j < end_row;
       ++j, ++sj) {
    for (int64_t i = first_column, si = region.source_x >> bits;
         i == first_column || i < end_column; ++i, ++si) {
      const int target_slot = WrappedSlot(j, i);
      const int source_slot = WrappedSlot(sj, si);
      if (target_slot < 0 || source_slot < 0) continue;
      TerrainNode* target_child = target.Child(target_slot);
      const TerrainNode* source_child = source.Child(source_slot);
      if (target_child == nullptr || source_child == nullptr) continue;
      if (!ShareStep(*target_child, *source_child, list, region, job)) return false;
    }
  }
  return true;
}

}  // namespace

bool AllocateGeometry(TerrainNode& node, GeometryList& list, const GridRegion& region,
                      const LeafScaling& scaling, const JobControl& job) {
  // Checked once per interior node: the leaves of one take microseconds.
  if (!node.IsLeaf() && job.StopRequested()) return false;
  if (node.IsLeaf()) {
    node.VerticalMultiplier = scaling.multiplier;
    node.Base = static_cast<float>(scaling.pivot);
  } else {
    node.VerticalMultiplier = 1.0f;
    node.Base = 0.0f;
  }
  if (node.Geom == nullptr && !GiveNewGeometry(node, list)) return false;
  if (node.IsLeaf()) return true;

  // Exactly the children whose squares meet the region, in slot order.
  const int bits = 4 * node.Level;
  const int64_t cell = int64_t{1} << bits;
  int first_column, last_column, first_row, last_row;
  MeetingChildren(int64_t{node.OriginX} << bits, cell, region.x, region.width, &first_column,
                  &last_column);
  MeetingChildren(int64_t{node.OriginY} << bits, cell, region.z, region.breadth, &first_row,
                  &last_row);
  for (int j = first_row; j <= last_row; ++j) {
    for (int i = first_column; i <= last_column; ++i) {
      TerrainNode* child = node.Child(j * 16 + i);
      if (child == nullptr) continue;
      if (!AllocateGeometry(*child, list, region, scaling, job)) return false;
    }
  }
  return true;
}

bool ShareGeometry(TerrainNode& root, GeometryList& list, const GridRegion& region,
                   const GridRegion& source_region, const LeafScaling& scaling,
                   const JobControl& job) {
  const int32_t x = region.x, z = region.z, source_x = source_region.x, source_z = source_region.z;
  const ShareRegion share{x,        z,        region.width,  region.breadth,
                          source_x, source_z, scaling.pivot, scaling.multiplier};
  // A root that is itself a leaf (a 16 x 16 target) shares with itself.
  if (root.IsLeaf()) return ShareStep(root, root, list, share, job);

  const int bits = 4 * root.Level;
  const int64_t row = int64_t{z} >> bits;
  const int64_t column = int64_t{x} >> bits;
  const int64_t source_row = int64_t{source_z} >> bits;
  const int64_t source_column = int64_t{source_x} >> bits;
  auto in_table = [](int64_t index) { return index >= 0 && index < 16; };
  if (!in_table(row) || !in_table(column) || !in_table(source_row) || !in_table(source_column)) {
    return true;
  }
  TerrainNode* target = root.Child(static_cast<int>(row * 16 + column));
  const TerrainNode* source = root.Child(static_cast<int>(source_row * 16 + source_column));
  if (target == nullptr || source == nullptr) return true;
  return ShareStep(*target, *source, list, share, job);
}

}  // namespace dunecast
