#include "terrain/terrain_tree.h"

#include <algorithm>

#include "base/allocation.h"
#include "format/delta_codes.h"

namespace dunecast {

namespace {

using ChildArray = std::array<std::unique_ptr<TerrainNode>, kChildSlots>;

// A node's place in the tree: its parent's slot (column, row), the grid cells of the target
// its square covers, its origin and level.
struct NodePlace {
  TerrainNode* parent = nullptr;
  int column = 0;
  int row = 0;
  int64_t width = 0;
  int64_t breadth = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t level = 0;
};

// Fills |node| for its place and creates its subtree. False when memory runs out.
bool BuildNode(TerrainNode& node, const NodePlace& place, int32_t texture_format,
               const JobControl& job) {
  const int32_t origin_x = place.origin_x, origin_y = place.origin_y, level = place.level;
  node.Parent = place.parent;
  node.ChildIndex = place.row * 16 + place.column;
  node.Level = level;
  node.CellShift = 8 + 4 * level;
  node.OriginX = origin_x;
  node.OriginY = origin_y;
  node.TextureFormat = texture_format;
  if (level == 0) return true;
  // A level-1 node and its 256 leaves take microseconds: the finest check worth making.
  if (job.StopRequested()) return false;

  node.Children = TryMake<ChildArray>();
  if (!node.Children) return false;
  const int64_t child_extent = int64_t{1} << (4 * level);
  int64_t remaining_breadth = place.breadth;
  for (int j = 0; j < 16 && remaining_breadth > 0; ++j) {
    int64_t remaining_width = place.width;
    for (int i = 0; i < 16 && remaining_width > 0; ++i) {
      std::unique_ptr<TerrainNode> child = TryMake<TerrainNode>();
      if (!child) return false;
      const NodePlace child_place{&node,
                                  i,
                                  j,
                                  std::min(child_extent, remaining_width),
                                  std::min(child_extent, remaining_breadth),
                                  (origin_x + i) * 16,
                                  (origin_y + j) * 16,
                                  level - 1};
      if (!BuildNode(*child, child_place, texture_format, job)) {
        return false;
      }
      (*node.Children)[j * 16 + i] = std::move(child);
      remaining_width = std::max<int64_t>(0, remaining_width - child_extent);
    }
    remaining_breadth = std::max<int64_t>(0, remaining_breadth - child_extent);
  }
  return true;
}

inline int CellBits(const TerrainNode& node) {
  return 4 * node.Level;
}

inline Vertex& VertexAt(Geometry& geometry, int32_t x, int32_t z) {
  return geometry.VertexGrid[z * kGridSide + x];
}

// One step of a write descent. A vertex on the border between two children belongs to both:
// the child before the border holds it at its far edge (local coordinate s). Calls |visit| for
// those extra children, turns x and z into coordinates of child (i, j) and returns that child,
// or null when it is absent, so the caller walks on without recursing.
template <typename Visit>
TerrainNode* StepDown(TerrainNode* node, int32_t& x, int32_t& z, Visit&& visit) {
  const int bits = CellBits(*node);
  const int32_t s = int32_t{1} << bits;
  const int32_t i = x >> bits;
  const int32_t j = z >> bits;
  const int32_t local_x = x & (s - 1);
  const int32_t local_z = z & (s - 1);
  const bool x_border = local_x == 0 && i > 0;
  const bool z_border = local_z == 0 && j > 0;
  auto child_at = [node](int32_t column, int32_t row) -> TerrainNode* {
    if (column >= 16 || row >= 16) return nullptr;
    return node->Child(row * 16 + column);
  };
  if (z_border) {
    if (TerrainNode* child = child_at(i, j - 1)) visit(child, local_x, s);
  }
  if (x_border) {
    if (TerrainNode* child = child_at(i - 1, j)) visit(child, s, local_z);
  }
  if (x_border && z_border) {
    if (TerrainNode* child = child_at(i - 1, j - 1)) visit(child, s, s);
  }
  x = local_x;
  z = local_z;
  return child_at(i, j);
}

void SetElevationBelow(TerrainNode* node, int32_t x, int32_t z, uint16_t sample) {
  while (!node->IsLeaf()) {
    node = StepDown(node, x, z, [sample](TerrainNode* child, int32_t cx, int32_t cz) {
      SetElevationBelow(child, cx, cz, sample);
    });
    if (node == nullptr) return;
  }
  if (node->Geom == nullptr || x > 16 || z > 16) return;
  Vertex& vertex = VertexAt(*node->Geom, x, z);
  vertex.Elevation = sample;
  vertex.Reserved = 0;
  vertex.DeltaCode = 0;
}

void SetNormalBelow(TerrainNode* node, int32_t x, int32_t z, float nx, float ny, float nz) {
  for (;;) {
    const int bits = CellBits(*node);
    const int32_t s = int32_t{1} << bits;
    if (node->Geom != nullptr && (x & (s - 1)) == 0 && (z & (s - 1)) == 0) {
      const int32_t vx = x >> bits;
      const int32_t vz = z >> bits;
      if (vx <= 16 && vz <= 16) {
        Vertex& vertex = VertexAt(*node->Geom, vx, vz);
        vertex.NormalX = nx;
        vertex.NormalY = ny;
        vertex.NormalZ = nz;
      }
    }
    if (node->IsLeaf()) return;
    node = StepDown(node, x, z, [nx, ny, nz](TerrainNode* child, int32_t cx, int32_t cz) {
      SetNormalBelow(child, cx, cz, nx, ny, nz);
    });
    if (node == nullptr) return;
  }
}

// The leaf that holds the vertex on the single path of reads, with the vertex's local
// coordinates; null when absent. At the far edge of a node (local index 16) the path goes
// through the last child at its far edge.
const TerrainNode* FindLeaf(const TerrainNode* node, int32_t& x, int32_t& z) {
  if (x < 0 || z < 0) return nullptr;
  while (!node->IsLeaf()) {
    const int bits = CellBits(*node);
    const int32_t s = int32_t{1} << bits;
    int32_t i = x >> bits;
    int32_t j = z >> bits;
    x &= s - 1;
    z &= s - 1;
    if (i >= 16) {
      if (i > 16 || x != 0) return nullptr;
      i = 15;
      x = s;
    }
    if (j >= 16) {
      if (j > 16 || z != 0) return nullptr;
      j = 15;
      z = s;
    }
    node = node->Child(j * 16 + i);
    if (node == nullptr) return nullptr;
  }
  if (node->Geom == nullptr || x > 16 || z > 16) return nullptr;
  return node;
}

}  // namespace

std::unique_ptr<TerrainNode> CreateTerrainTree(int32_t width, int32_t breadth,
                                               int32_t texture_format, const JobControl& job) {
  // The delta tables exist before the first node, so later stages only read them.
  DeltaDecodeTable();
  DeltaEncodeTable();
  int32_t level = 0;
  for (int64_t extent = 16; extent < width || extent < breadth; extent *= 16) ++level;
  std::unique_ptr<TerrainNode> root = TryMake<TerrainNode>();
  if (!root) return nullptr;
  if (!BuildNode(*root, {nullptr, 0, 0, width, breadth, 0, 0, level}, texture_format, job)) {
    return nullptr;
  }
  return root;
}

TreeCounts CountNodes(const TerrainNode& root) {
  TreeCounts counts;
  ++counts.nodes;
  if (root.Geom != nullptr) ++counts.with_geometry;
  if (root.IsLeaf()) return counts;
  ++counts.interior_nodes;
  for (const auto& child : *root.Children) {
    if (!child) continue;
    const TreeCounts below = CountNodes(*child);
    counts.nodes += below.nodes;
    counts.interior_nodes += below.interior_nodes;
    counts.with_geometry += below.with_geometry;
  }
  return counts;
}

void SetVertexElevation(TerrainNode& node, int32_t x, int32_t z, uint16_t sample) {
  if (x < 0 || z < 0) return;
  SetElevationBelow(&node, x, z, sample);
}

void SetVertexNormal(TerrainNode& node, int32_t x, int32_t z, float nx, float ny, float nz) {
  if (x < 0 || z < 0) return;
  SetNormalBelow(&node, x, z, nx, ny, nz);
}

uint32_t GetVertexElevation(const TerrainNode& node, int32_t x, int32_t z) {
  const TerrainNode* leaf = FindLeaf(&node, x, z);
  if (leaf == nullptr) return 0;
  return leaf->Geom->VertexGrid[z * kGridSide + x].Elevation;
}

int32_t GetScaledElevation(const TerrainNode& node, int32_t x, int32_t z) {
  const TerrainNode* leaf = FindLeaf(&node, x, z);
  if (leaf == nullptr) return 0;
  return ScaledElevation(leaf->Geom->VertexGrid[z * kGridSide + x].Elevation, leaf->Base,
                         leaf->VerticalMultiplier);
}

int32_t GetScaledElevation(const TerrainNode& node, int32_t x, int32_t z,
                           const ReusedLeaves& reused) {
  const TerrainNode* leaf = FindLeaf(&node, x, z);
  if (leaf == nullptr) return 0;
  const ReusedLeaf* entry = reused.Find(*leaf);
  // A reused leaf keeps only its corners, which are all that coarse grids sample of it.
  const uint16_t sample = entry != nullptr && x % 16 == 0 && z % 16 == 0
                              ? entry->Corner(x, z).Elevation
                              : leaf->Geom->VertexGrid[z * kGridSide + x].Elevation;
  return ScaledElevation(sample, leaf->Base, leaf->VerticalMultiplier);
}

}  // namespace dunecast
