#pragma once
// Trees for the terrain tests: a target with every node given its Geometry.

#include <functional>
#include <memory>

#include "terrain/geometry_allocation.h"
#include "terrain/geometry_list.h"
#include "terrain/terrain_tree.h"

namespace dunecast::testing {

struct CoveredTree {
  GeometryList list;
  std::unique_ptr<TerrainNode> root;
};

// A width x breadth target covered by one region (pivot 0, multiplier 1).
inline std::unique_ptr<CoveredTree> MakeCoveredTree(int width, int breadth) {
  auto tree = std::make_unique<CoveredTree>();
  tree->root = CreateTerrainTree(width, breadth, 3);
  if (tree->root) AllocateGeometry(*tree->root, tree->list, {0, 0, width, breadth}, {0, 1.0f});
  return tree;
}

// Every target vertex gets height(x, z) through the tree's own descent.
inline void SetHeights(TerrainNode& root, int width, int breadth,
                       const std::function<int(int, int)>& height) {
  for (int z = 0; z <= breadth; ++z) {
    for (int x = 0; x <= width; ++x) {
      SetVertexElevation(root, x, z, static_cast<uint16_t>(height(x, z)));
    }
  }
}

inline void ForEachNode(const TerrainNode& node, const std::function<void(const TerrainNode&)>& f) {
  f(node);
  if (node.IsLeaf()) return;
  for (const auto& child : *node.Children) {
    if (child) ForEachNode(*child, f);
  }
}

inline const Vertex& VertexOf(const TerrainNode& node, int x, int z) {
  return node.Geom->VertexGrid[z * kGridSide + x];
}

// A 272 x 48 target (a root of level 2 over a full and a one-leaf-wide level-1 node) whose
// leaves are partly missing geometry and partly share it: the three leaves of the second
// level-1 node take the geometry of leaves one column in on the first, so shared blocks have
// users of both diagonals and users where the target's edge stops the normals. Samples jump
// across the whole 16-bit range in places and run smooth elsewhere.
inline std::unique_ptr<CoveredTree> MakeAwkwardTree() {
  auto tree = std::make_unique<CoveredTree>();
  tree->root = CreateTerrainTree(272, 48, 3);
  TerrainNode& root = *tree->root;
  AllocateGeometry(root, tree->list, {0, 0, 256, 32}, {100, 1.5f});
  AllocateGeometry(root, tree->list, {32, 32, 64, 16}, {-40, -0.75f});
  ShareGeometry(root, tree->list, {256, 0, 16, 48}, {16, 0, 16, 48}, {7, 2.0f});
  uint32_t state = 12345;
  SetHeights(root, 272, 48, [&state](int x, int z) {
    state = state * 1103515245u + 12345u;
    if ((x / 8 + z / 8) % 3 == 0) return static_cast<int>(state >> 16);  // anything at all
    return 20000 + 300 * x - 170 * z + static_cast<int>((state >> 16) % 50);
  });
  FillInteriorElevations(root);
  return tree;
}

}  // namespace dunecast::testing
