/*
 * Checks CalculateNormals on trees from the fixture builders: flat ground, constant slopes along
 * either axis, a single leaf, and a bit-for-bit comparison with a reference that walks vertex by
 * vertex through SetVertexNormal and GetVertexElevation. Heights are always written before
 * CalculateNormals runs. Vertices outside 1..width-2 and 1..breadth-2 must keep the upward default
 * (0, 1, 0). Each expectation reads the leaf, or coarse grid, that the tree's reads would use.
 */
#include "terrain/normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tree_fixture.h"

namespace dunecast {
namespace {

using testing::ForEachNode;
using testing::MakeAwkwardTree;
using testing::MakeCoveredTree;
using testing::SetHeights;
using testing::VertexOf;

struct Normal {
  float x, y, z;
};

// The normal of global vertex (x, z) in the leaf that reads hold it in.
Normal LeafNormal(const TerrainNode& root, int x, int z) {
  // Assumes a level-1 root, so the slot is row z/16 times 16 plus column x/16. A vertex on a
  // border goes to the child beyond it: (16, 5) reads slot 1 at (0, 5), not slot 0 at (16, 5).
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
    // Each grid step of a node spans 16^Level target cells. A leaf step is 1 cell and a level-1
    // root step is 16, so root vertex (3, 0) lies at x = 48.
    const int cell = 1 << (4 * node.Level);
    for (int z = 0; z < kGridSide; ++z) {
      for (int x = 0; x < kGridSide; ++x) {
        // The root's 17-wide grid reaches x = 256, far past a 48-wide target, so its vertices from
        // column 4 and row 3 onward are skipped.
        if ((node.OriginX + x) * cell > 48 || (node.OriginY + z) * cell > 32) {
          continue;
        }
        const Vertex& vertex = VertexOf(node, x, z);
        // Exact equality: flat ground must give exactly (0, 1, 0), the same bits as an untouched
        // vertex.
        EXPECT_EQ(vertex.NormalX, 0.0f);
        EXPECT_EQ(vertex.NormalY, 1.0f);
        EXPECT_EQ(vertex.NormalZ, 0.0f);
      }
    }
  });
}

// Heights rise 256 per vertex, which matches the 256 horizontal spacing used by ReferenceNormals,
// so the slope is 1:1 and the unit normal leans 45 degrees against the rise. Both the 8-triangle
// and the 4-triangle fans of a plane give that same normal. The largest height, 1000 + 256 * 48 =
// 13288, fits in 16 bits.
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
    // Stops at width - 1 because x = 48 would ask LeafNormal for slot 3, which a three-leaf-wide
    // tree does not have.
    for (int z = 0; z <= breadth - 1; ++z) {
      for (int x = 0; x <= width - 1; ++x) {
        // Only vertices 1 through width - 2 get a computed normal, so the last inner column and
        // row keep the default as well.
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
    // Slot 16 is row 1, column 0, so its (16, 0) is global (16, 16). Slot 17's (0, 0) and root
    // vertex (1, 1) are the same point.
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
  // The 7 z squared term bends the surface along z, so computed normals vary from vertex to
  // vertex. Heights stay below 4096 + 1792.
  SetHeights(*tree->root, 16, 16, [](int x, int z) { return 256 * x + 7 * z * z; });
  CalculateNormals(*tree->root, 16, 16);
  for (int z = 0; z <= 16; ++z) {
    for (int x = 0; x <= 16; ++x) {
      const Vertex& vertex = VertexOf(*tree->root, x, z);
      const bool computed = x >= 1 && x <= 14 && z >= 1 && z <= 14;
      // A computed normal always has a slope of 256 per cell along x, so its NormalY falls below
      // 1. An exact 1.0 therefore marks an untouched vertex.
      EXPECT_EQ(vertex.NormalY == 1.0f, !computed) << x << "," << z;
      EXPECT_GT(vertex.NormalY, 0.0f);
    }
  }
}

// The normals written vertex by vertex through the tree's own descents, in the target's column
// order: every vertex faces up, then each inner vertex gets the mean of its fan's unit normals.
void ReferenceNormals(TerrainNode& root, int width, int breadth) {
  // Every vertex, border included, starts facing up, and only inner ones are overwritten below.
  for (int x = 0; x <= width; ++x) {
    for (int z = 0; z <= breadth; ++z) SetVertexNormal(root, x, z, 0.0f, 1.0f, 0.0f);
  }
  const double spacing = 256.0;
  // Neighbour offsets in order around the centre, so consecutive entries bound one triangle of the
  // fan.
  const int eight[8][2] = {{1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
  const int four[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  // x is the outer loop, so writes reach shared blocks in the target's column order. The last
  // writer's normal is the one that stays.
  for (int x = 1; x <= width - 2; ++x) {
    for (int z = 1; z <= breadth - 2; ++z) {
      // Vertices whose x + z is even use all eight neighbours. Odd ones use only the four straight
      // neighbours.
      const bool even = (x + z) % 2 == 0;
      const int count = even ? 8 : 4;
      const int(*fan)[2] = even ? eight : four;
      const double h0 = GetVertexElevation(root, x, z);
      double e[8][3];
      for (int k = 0; k < count; ++k) {
        e[k][0] = fan[k][0] * spacing;
        // The edge's y part is the height difference. Elevations are unsigned, but the subtraction
        // happens in double, so it can be negative.
        e[k][1] = GetVertexElevation(root, x + fan[k][0], z + fan[k][1]) - h0;
        e[k][2] = fan[k][1] * spacing;
      }
      double sum[3] = {0.0, 0.0, 0.0};
      for (int k = 0; k < count; ++k) {
        const double* a = e[k];
        const double* b = e[(k + 1) % count];
        // Cross product of consecutive edges, with (k + 1) % count closing the fan. On flat ground
        // a = (256, 0, 256) and b = (256, 0, 0) give (0, 65536, 0), which points up.
        const double q[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
        // Each triangle normal is scaled to unit length before summing, so every triangle counts
        // equally whatever its steepness.
        const double scale = 1.0 / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        for (int c = 0; c < 3; ++c) sum[c] += q[c] * scale;
      }
      double n[3];
      // The mean is not renormalised, so it is unit length only when all the triangle normals
      // agree, as on a plane.
      for (int c = 0; c < 3; ++c) n[c] = sum[c] * (1.0 / count);
      if (n[1] < 0.0) {
        for (double& component : n) component = -component;
      }
      SetVertexNormal(root, x, z, static_cast<float>(n[0]), static_cast<float>(n[1]),
                      static_cast<float>(n[2]));
    }
  }
}

// Bit for bit what the descents give, on every thread count: shared blocks keep the normal of
// their last user that computes one, coarse grids the normals of their places, blocks beside
// missing geometry read 0 there.
TEST(NormalsTest, SameBitsAsTheVertexByVertexFansOnAnAwkwardTree) {
  auto expected = MakeAwkwardTree();
  ReferenceNormals(*expected->root, 272, 48);
  // One thread and three threads must both match the sequential reference exactly.
  for (int threads : {1, 3}) {
    auto tree = MakeAwkwardTree();
    ThreadPool pool(threads);
    CalculateNormals(*tree->root, 272, 48, &pool);
    ASSERT_EQ(tree->list.Count(), expected->list.Count());
    for (size_t g = 0; g < tree->list.Count(); ++g) {
      const auto& got = tree->list.At(g).VertexGrid;
      const auto& want = expected->list.At(g).VertexGrid;
      for (int v = 0; v < kGridVertices; ++v) {
        // memcmp compares whole vertices, heights and codes included, and tells -0.0 from 0.0. The
        // message reads v as 17-wide rows.
        ASSERT_EQ(std::memcmp(&got[v], &want[v], sizeof got[v]), 0)
            << "geometry " << g << " vertex (" << v % 17 << ", " << v / 17
            << "): " << got[v].NormalX << " " << got[v].NormalY << " " << got[v].NormalZ
            << " instead of " << want[v].NormalX << " " << want[v].NormalY << " "
            << want[v].NormalZ;
      }
    }
  }
}

}  // namespace
}  // namespace dunecast
