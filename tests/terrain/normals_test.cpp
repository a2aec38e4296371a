#include "terrain/normals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tree_fixture.h"

namespace dunecast {
namespace {

using testing::ForEachNode;
using testing::MakeCoveredTree;
using testing::SetHeights;
using testing::VertexOf;

struct Normal {
  float x, y, z;
};

// The normal of global vertex (x, z) in the leaf that reads hold it in.
Normal LeafNormal(const TerrainNode& root, int x, int z) {
  const TerrainNode* leaf = root.Child((z / 16) * 16 + x / 16);
  const Vertex& vertex = VertexOf(*leaf, x % 16, z % 16);
  return {vertex.NormalX, vertex.NormalY, vertex.NormalZ};
}

TEST(NormalsTest, FlatGroundPointsStraightUpEverywhere) {
  auto tree = MakeCoveredTree(48, 32);
  SetHeights(*tree->root, 48, 32, [](int, int) { return 900; });
  CalculateNormals(*tree->root, 48, 32);
  // Every grid vertex that lies on the target (the root's grid reaches beyond it).
  ForEachNode(*tree->root, [](const TerrainNode& node) {
    const int cell = 1 << (4 * node.Level);
    for (int z = 0; z < kGridSide; ++z) {
      for (int x = 0; x < kGridSide; ++x) {
        if ((node.OriginX + x) * cell > 48 || (node.OriginY + z) * cell > 32) {
          continue;
        }
        const Vertex& vertex = VertexOf(node, x, z);
        EXPECT_EQ(vertex.NormalX, 0.0f);
        EXPECT_EQ(vertex.NormalY, 1.0f);
        EXPECT_EQ(vertex.NormalZ, 0.0f);
      }
    }
  });
}

TEST(NormalsTest, SlopesOf256PerCellTiltByFortyFiveDegreesWithEitherFan) {
  const float half_root = 1.0f / std::sqrt(2.0f);
  struct Case {
    bool along_x;
    Normal expected;
  };
  const Case cases[] = {{true, {-half_root, half_root, 0.0f}},
                        {false, {0.0f, half_root, -half_root}}};
  const int width = 48;
  const int breadth = 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.along_x ? "along x" : "along z");
    auto tree = MakeCoveredTree(width, breadth);
    const TerrainNode& root = *tree->root;
    SetHeights(*tree->root, width, breadth,
               [&](int x, int z) { return 1000 + 256 * (c.along_x ? x : z); });
    CalculateNormals(*tree->root, width, breadth);
    for (int z = 0; z <= breadth - 1; ++z) {
      for (int x = 0; x <= width - 1; ++x) {
        const bool computed = x >= 1 && x <= width - 2 && z >= 1 && z <= breadth - 2;
        const Normal expected = computed ? c.expected : Normal{0.0f, 1.0f, 0.0f};
        const Normal got = LeafNormal(root, x, z);
        ASSERT_NEAR(got.x, expected.x, 1e-6) << x << "," << z;
        ASSERT_NEAR(got.y, expected.y, 1e-6) << x << "," << z;
        ASSERT_NEAR(got.z, expected.z, 1e-6) << x << "," << z;
      }
    }
    // Both leaves on a border and the coarse grid at a multiple of 16 carry the same normal.
    const Vertex& coarse = VertexOf(root, 1, 1);
    const Vertex& left = VertexOf(*root.Child(16), 16, 0);
    const Vertex& right = VertexOf(*root.Child(17), 0, 0);
    for (const Vertex* vertex : {&coarse, &left, &right}) {
      EXPECT_NEAR(vertex->NormalX, c.expected.x, 1e-6);
      EXPECT_NEAR(vertex->NormalY, c.expected.y, 1e-6);
      EXPECT_NEAR(vertex->NormalZ, c.expected.z, 1e-6);
    }
  }
}

TEST(NormalsTest, OnASingleLeafOnlyTheInnerFourteenSquareIsComputed) {
  auto tree = MakeCoveredTree(16, 16);
  SetHeights(*tree->root, 16, 16, [](int x, int z) { return 256 * x + 7 * z * z; });
  CalculateNormals(*tree->root, 16, 16);
  for (int z = 0; z <= 16; ++z) {
    for (int x = 0; x <= 16; ++x) {
      const Vertex& vertex = VertexOf(*tree->root, x, z);
      const bool computed = x >= 1 && x <= 14 && z >= 1 && z <= 14;
      EXPECT_EQ(vertex.NormalY == 1.0f, !computed) << x << "," << z;
      EXPECT_GT(vertex.NormalY, 0.0f);
    }
  }
}

}  // namespace
}  // namespace dunecast
