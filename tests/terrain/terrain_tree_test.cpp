/*
 * Checks CreateTerrainTree's node layout and the descents that read and write single vertices.
 * CheckNode walks the tree recursively, checking each node's links, origin, shift and initial
 * values, and counts nodes per level into a Shape. ShapeOf builds a tree of texture format 3 and
 * runs that walk. The remaining tests show that a write on a leaf border reaches every grid
 * holding the vertex, and that a read takes exactly one holder.
 */
#include "terrain/terrain_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tree_fixture.h"

namespace dunecast {
namespace {

using testing::ForEachNode;
using testing::MakeCoveredTree;
using testing::VertexOf;

struct Shape {
  int level = 0;
  std::map<int, int> nodes_per_level;
  std::vector<int> root_slots;  // occupied slots of the root
};

// Walks the tree checking the invariants every node must keep, and counts its nodes.
void CheckNode(const TerrainNode& node, const TerrainNode* parent, int slot, Shape& shape) {
  SCOPED_TRACE(::testing::Message() << "level " << node.Level << " slot " << slot);
  EXPECT_EQ(node.Parent, parent);
  EXPECT_EQ(node.ChildIndex, slot);
  // Each level widens a cell by 16, or 4 bits: a leaf has shift 8 and a level-1 node has 12.
  EXPECT_EQ(node.CellShift, 8 + 4 * node.Level);
  EXPECT_EQ(node.IsLeaf(), node.Level == 0);
  EXPECT_EQ(node.TextureMapId, -1);
  EXPECT_EQ(node.TextureFormat, 3);
  // Elevation bounds start at the int32 extremes, so no range has been recorded yet.
  EXPECT_EQ(node.MinElevation, 2147483647);
  EXPECT_EQ(node.MaxElevation, -2147483647 - 1);
  EXPECT_EQ(node.GeometryIndex, 0);
  if (parent != nullptr) {
    EXPECT_EQ(node.Level, parent->Level - 1);
    // Origins count cells of the child's own level. With a parent origin of 0, slot 17 gives a
    // child origin of (16, 16).
    EXPECT_EQ(node.OriginX, (parent->OriginX + slot % 16) * 16);
    EXPECT_EQ(node.OriginY, (parent->OriginY + slot / 16) * 16);
  }
  ++shape.nodes_per_level[node.Level];
  if (node.IsLeaf()) return;
  for (int k = 0; k < 256; ++k) {
    // Absent slots are skipped, so a partial target yields only the nodes it needs.
    if (const TerrainNode* child = node.Child(k)) CheckNode(*child, &node, k, shape);
  }
}

Shape ShapeOf(int width, int breadth) {
  auto root = CreateTerrainTree(width, breadth, 3);
  Shape shape;
  // A null root is a failure, and the empty shape returned then fails the comparisons too.
  if (!root) {
    ADD_FAILURE() << "no tree";
    return shape;
  }
  shape.level = root->Level;
  CheckNode(*root, nullptr, 0, shape);
  for (int k = 0; k < 256; ++k) {
    if (root->Child(k)) shape.root_slots.push_back(k);
  }
  return shape;
}

TEST(TerrainTreeTest, ShapesOfTargets) {
  struct Case {
    int width, breadth, level;
    std::map<int, int> nodes_per_level;
    std::vector<int> root_slots;
  };
  // Each case lists the root level, node counts per level and occupied root slots. For example, 32
  // x 16 needs one level-1 root with leaves in slots 0 and 1.
  const Case cases[] = {
      {16, 16, 0, {{0, 1}}, {}},
      {32, 16, 1, {{1, 1}, {0, 2}}, {0, 1}},
      {256, 256, 1, {{1, 1}, {0, 256}}, {}},
      {512, 512, 2, {{2, 1}, {1, 4}, {0, 1024}}, {0, 1, 16, 17}},
      {4096, 4096, 2, {{2, 1}, {1, 256}, {0, 65536}}, {}},
      // All leaves at one depth: the 16 cells past 4096 hang a Level 2 node with one Level 1
      // node and one leaf from the root.
      {4112, 16, 3, {{3, 1}, {2, 2}, {1, 17}, {0, 257}}, {0, 1}},
      {272, 16, 2, {{2, 1}, {1, 2}, {0, 17}}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.breadth);
    const Shape shape = ShapeOf(c.width, c.breadth);
    EXPECT_EQ(shape.level, c.level);
    EXPECT_EQ(shape.nodes_per_level, c.nodes_per_level);
    // Full roots leave root_slots empty, so their slot list goes unchecked.
    if (!c.root_slots.empty()) {
      EXPECT_EQ(shape.root_slots, c.root_slots);
    }
  }
}

TEST(TerrainTreeTest, ElevationOnACornerGoesToFourLeaves) {
  auto tree = MakeCoveredTree(32, 32);
  TerrainNode& root = *tree->root;
  // A code left by an earlier stage is cleared by the write.
  root.Child(17)->Geom->VertexGrid[0].DeltaCode = 9;
  SetVertexElevation(root, 16, 16, 777);
  const std::pair<int, std::pair<int, int>> holders[] = {
      {0, {16, 16}}, {1, {0, 16}}, {16, {16, 0}}, {17, {0, 0}}};
  // Counts every nonzero elevation in every grid, the root's included. A total of 4 shows that
  // only the four leaf copies were written.
  int written = 0;
  ForEachNode(root, [&](const TerrainNode& node) {
    for (int v = 0; v < kGridVertices; ++v) {
      if (node.Geom->VertexGrid[v].Elevation != 0) ++written;
    }
  });
  EXPECT_EQ(written, 4);
  for (const auto& [slot, at] : holders) {
    const Vertex& vertex = VertexOf(*root.Child(slot), at.first, at.second);
    EXPECT_EQ(vertex.Elevation, 777) << "slot " << slot;
    EXPECT_EQ(vertex.DeltaCode, 0);
  }
  EXPECT_EQ(VertexOf(root, 1, 1).Elevation, 0);  // interior grids are filled later
}

TEST(TerrainTreeTest, NormalOnACoarseVertexReachesTheInteriorGrid) {
  auto tree = MakeCoveredTree(32, 16);
  TerrainNode& root = *tree->root;
  // Global (16, 0) sits on the root's coarse grid at (1, 0) and on the shared edge of slots 0 and
  // 1.
  SetVertexNormal(root, 16, 0, 0.25f, 0.5f, 0.75f);
  for (const Vertex* vertex :
       {&VertexOf(root, 1, 0), &VertexOf(*root.Child(0), 16, 0), &VertexOf(*root.Child(1), 0, 0)}) {
    EXPECT_EQ(vertex->NormalX, 0.25f);
    EXPECT_EQ(vertex->NormalY, 0.5f);
    EXPECT_EQ(vertex->NormalZ, 0.75f);
  }
  // Off the coarse grid only the leaf receives it; a node without a Geometry is skipped.
  SetVertexNormal(root, 5, 3, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(VertexOf(*root.Child(0), 5, 3).NormalY, 2.0f);
  // With slot 1's Geometry gone, the write at (16, 16) still reaches slot 0 and the root's coarse
  // vertex.
  root.Child(1)->Geom = nullptr;
  SetVertexNormal(root, 16, 16, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(VertexOf(*root.Child(0), 16, 16).NormalY, 2.0f);
  EXPECT_EQ(VertexOf(root, 1, 1).NormalY, 2.0f);
}

TEST(TerrainTreeTest, ReadsTakeTheChildBeyondABorderAndTheLastChildAtTheFarEdge) {
  auto tree = MakeCoveredTree(256, 16);
  TerrainNode& root = *tree->root;
  root.Child(0)->Geom->VertexGrid[16].Elevation = 11;   // (16, 0) of slot 0
  root.Child(1)->Geom->VertexGrid[0].Elevation = 22;    // (0, 0) of slot 1
  root.Child(15)->Geom->VertexGrid[16].Elevation = 33;  // (16, 0) of slot 15
  // Slot 0's copy holds 11, but the read takes the child beyond the border.
  EXPECT_EQ(GetVertexElevation(root, 16, 0), 22u);
  // At the far edge x / 16 would point past the row, so the read takes the last child, slot 15, at
  // its (16, 0).
  EXPECT_EQ(GetVertexElevation(root, 256, 0), 33u);
  EXPECT_EQ(GetVertexElevation(root, 257, 0), 0u);
  // Slot 0 holds (0, 16), but the read goes to row 1, and a 16-cell-deep target has no row 1.
  EXPECT_EQ(GetVertexElevation(root, 0, 16), 0u);  // read from row 1, which is absent

  TerrainNode& leaf = *root.Child(1);
  leaf.Base = 200.0f;
  leaf.VerticalMultiplier = -2.0f;
  leaf.Geom->VertexGrid[0].Elevation = 1000;
  // Base and VerticalMultiplier change only the scaled read. The raw elevation below is unchanged,
  // and a leaf without a Geometry scales to 0.
  EXPECT_EQ(GetScaledElevation(root, 16, 0), -1400);
  EXPECT_EQ(GetVertexElevation(root, 16, 0), 1000u);
  leaf.Geom = nullptr;
  EXPECT_EQ(GetScaledElevation(root, 16, 0), 0);
}

}  // namespace
}  // namespace dunecast
