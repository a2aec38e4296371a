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
  if (tree->root) AllocateGeometry(*tree->root, tree->list, 0, 0, width, breadth, 0, 1.0f);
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

}  // namespace dunecast::testing
