/*
 * Tests TriangulateDeltas and CalculateDeltaMax. LoneNode wires one Geometry into a bare node, so
 * a test can set elevations, triangulate, and read back each vertex's DeltaCode, the DeltaIndex
 * table and the DeltaOrder permutation. The last test checks that ranges and DeltaMax pass up to
 * nodes without Geometry.
 */
#include "terrain/deltas.h"

#include <gtest/gtest.h>

#include <memory>

#include "terrain/terrain_tree.h"

namespace dunecast {
namespace {

// A lone node with its own Geometry, all samples 0.
struct LoneNode {
  Geometry geometry;
  TerrainNode node;
  explicit LoneNode(int child_index = 0) {
    node.Geom = &geometry;
    node.ChildIndex = child_index;
  }
  // Row-major: At(2, 1) is vertex 1 * kGridSide + 2, the |raised| index used below.
  Vertex& At(int x, int z) { return geometry.VertexGrid[z * kGridSide + x]; }
};

TEST(TriangulateDeltasTest, FlatGeometryHasOnlyCodeZero) {
  LoneNode lone;
  for (Vertex& vertex : lone.geometry.VertexGrid) vertex.Elevation = 500;
  TriangulateDeltas(lone.node);
  for (const Vertex& vertex : lone.geometry.VertexGrid) EXPECT_EQ(vertex.DeltaCode, 0);
  EXPECT_EQ(lone.geometry.DeltaIndex[0], 0);
  // DeltaIndex[k] is where code k starts in DeltaOrder: with every code 0, code 0 starts at 0 and
  // every higher code at 289, past the last vertex.
  for (int k = 1; k < 256; ++k) EXPECT_EQ(lone.geometry.DeltaIndex[k], 289);
  for (int v = 0; v < kGridVertices; ++v) EXPECT_EQ(lone.geometry.DeltaOrder[v], v);
  // Equal codes keep their grid order, and the one entry beyond the vertices stays 0.
  EXPECT_EQ(lone.geometry.DeltaOrder[kGridVertices], 0);
  EXPECT_EQ(lone.node.MinElevation, 500);
  EXPECT_EQ(lone.node.MaxElevation, 500);
}

TEST(TriangulateDeltasTest, OneRaisedVertexSortsLastAndOthersKeepTheirOrder) {
  LoneNode lone;
  // (2, 1) is a midpoint of the finest level and no hypotenuse ends there, so it alone
  // gets a code: its delta 5247 is exactly code 200.
  lone.At(2, 1).Elevation = 5247;
  TriangulateDeltas(lone.node);
  const int raised = 1 * kGridSide + 2;
  for (int v = 0; v < kGridVertices; ++v) {
    EXPECT_EQ(lone.geometry.VertexGrid[v].DeltaCode, v == raised ? 200 : 0) << v;
  }
  // The 288 zero-coded vertices come first, so codes 1 to 200 all start at 288 and codes above 200
  // at 289.
  for (int k = 1; k <= 200; ++k) EXPECT_EQ(lone.geometry.DeltaIndex[k], 288) << k;
  for (int k = 201; k < 256; ++k) EXPECT_EQ(lone.geometry.DeltaIndex[k], 289) << k;
  EXPECT_EQ(lone.geometry.DeltaOrder[288], raised);
  // Vertices before |raised| keep their index, and later ones move down one place to fill its
  // slot.
  for (int k = 0; k < 288; ++k) EXPECT_EQ(lone.geometry.DeltaOrder[k], k < raised ? k : k + 1);
}

TEST(TriangulateDeltasTest, EveryVertexButTheCornersIsAMidpointOnEitherDiagonal) {
  for (int child_index : {0, 1}) {
    for (int v = 0; v < kGridVertices; ++v) {
      const int x = v % kGridSide;
      const int z = v / kGridSide;
      const bool corner = (x == 0 || x == 16) && (z == 0 || z == 16);
      LoneNode lone(child_index);
      lone.geometry.VertexGrid[v].Elevation = 1000;
      // Each vertex is raised alone in a fresh node, so a non-zero code on it comes from its own
      // rise.
      TriangulateDeltas(lone.node);
      if (corner) {
        EXPECT_EQ(lone.geometry.VertexGrid[v].DeltaCode, 0) << v;
      } else {
        EXPECT_GT(lone.geometry.VertexGrid[v].DeltaCode, 0) << child_index << " " << v;
      }
    }
  }
}

TEST(TriangulateDeltasTest, DiagonalAlternatesWithTheSlotParity) {
  // Raising corner (0, 0) moves the centre only when the cut runs from (0, 0) to (16, 16).
  const std::pair<int, bool> cases[] = {{0, true}, {1, false}, {16, false}, {17, true}};
  // Slots 0 and 17 give the main diagonal, and slots 1 and 16 the other.
  for (const auto& [child_index, main_diagonal] : cases) {
    LoneNode lone(child_index);
    lone.At(0, 0).Elevation = 1000;
    TriangulateDeltas(lone.node);
    EXPECT_EQ(lone.At(8, 8).DeltaCode != 0, main_diagonal) << child_index;
  }
}

TEST(TriangulateDeltasTest, RangesAndDeltaMaxPassUpThroughNodesWithoutGeometry) {
  auto root = CreateTerrainTree(32, 16, 3);
  ASSERT_TRUE(root);
  Geometry left;
  Geometry right;
  TerrainNode& a = *root->Child(0);
  TerrainNode& b = *root->Child(1);
  a.Geom = &left;
  b.Geom = &right;
  // Leaf a: samples 100 and 300 scaled by -2 about 100 -> 100 and -300.
  a.Base = 100.0f;
  a.VerticalMultiplier = -2.0f;
  for (Vertex& vertex : left.VertexGrid) vertex.Elevation = 100;
  left.VertexGrid[1].Elevation = 300;  // (1, 0): its delta 200 -> code 100 (204)
  for (Vertex& vertex : right.VertexGrid) vertex.Elevation = 40;
  TriangulateDeltas(*root);
  CalculateDeltaMax(*root);
  EXPECT_EQ(left.VertexGrid[1].DeltaCode, 100);
  EXPECT_EQ(a.MinElevation, -300);
  EXPECT_EQ(a.MaxElevation, 100);
  // The decoded delta 204 of code 100, times the magnitude 2 of the multiplier -2, gives 408.
  EXPECT_EQ(a.DeltaMax, 408);
  // Leaf b is flat at 40, so it contributes DeltaMax 0 and a range inside a's.
  EXPECT_EQ(b.DeltaMax, 0);
  EXPECT_EQ(root->MinElevation, -300);
  EXPECT_EQ(root->MaxElevation, 100);
  EXPECT_EQ(root->DeltaMax, 408);

  // A 16 x 16 tree is a lone leaf without Geometry. Its range stays empty at the int32 extremes,
  // with min above max, and the stale DeltaMax 5 is reset to 0.
  auto bare = CreateTerrainTree(16, 16, 3);
  bare->DeltaMax = 5;
  TriangulateDeltas(*bare);
  CalculateDeltaMax(*bare);
  EXPECT_EQ(bare->MinElevation, 2147483647);
  EXPECT_EQ(bare->MaxElevation, -2147483647 - 1);
  EXPECT_EQ(bare->DeltaMax, 0);
}

}  // namespace
}  // namespace dunecast
