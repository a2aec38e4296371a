#include "terrain/geometry_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/terrain_tree.h"
#include "tree_fixture.h"

namespace dunecast {
namespace {

using testing::ForEachNode;
using testing::MakeCoveredTree;
using testing::VertexOf;

// The leaves that hold a Geometry, by their global origin.
std::vector<std::pair<int, int>> LeavesWithGeometry(const TerrainNode& root) {
  std::vector<std::pair<int, int>> leaves;
  ForEachNode(root, [&](const TerrainNode& node) {
    if (node.IsLeaf() && node.Geom != nullptr) leaves.push_back({node.OriginX, node.OriginY});
  });
  return leaves;
}

TEST(AllocateGeometryTest, ListGrowsInPreOrder) {
  GeometryList list;
  auto root = CreateTerrainTree(512, 256, 3);
  ASSERT_TRUE(AllocateGeometry(*root, list, {0, 0, 512, 256}, {40, 2.5f}));
  ASSERT_EQ(list.Count(), 1u + 2u + 512u);
  EXPECT_EQ(root->GeometryIndex, 1);
  EXPECT_EQ(root->Base, 0.0f);
  EXPECT_EQ(root->VerticalMultiplier, 1.0f);
  for (int k = 0; k < 2; ++k) {
    const TerrainNode& middle = *root->Child(k);
    const int first = 2 + k * 257;
    EXPECT_EQ(middle.GeometryIndex, first);
    EXPECT_EQ(middle.VerticalMultiplier, 1.0f);
    EXPECT_EQ(middle.Geom, &list.At(first - 1));
    for (int slot = 0; slot < 256; ++slot) {
      const TerrainNode& leaf = *middle.Child(slot);
      EXPECT_EQ(leaf.GeometryIndex, first + 1 + slot);
      EXPECT_EQ(leaf.Geom, &list.At(first + slot));
      EXPECT_EQ(leaf.Base, 40.0f);
      EXPECT_EQ(leaf.VerticalMultiplier, 2.5f);
    }
  }
  // A second record over part of the area adds nothing and leaves its scaling there.
  ASSERT_TRUE(AllocateGeometry(*root, list, {256, 0, 16, 16}, {7, -1.0f}));
  EXPECT_EQ(list.Count(), 515u);
  EXPECT_EQ(root->Child(1)->Child(0)->Base, 7.0f);
  EXPECT_EQ(root->Child(1)->Child(1)->Base, 40.0f);
}

TEST(AllocateGeometryTest, UnalignedRegionsCoverExactlyTheLeavesTheyMeet) {
  struct Case {
    int x, z, width, breadth;
    std::vector<std::pair<int, int>> leaves;
  };
  auto row_of = [](int first, int last, int z) {
    std::vector<std::pair<int, int>> leaves;
    for (int x = first; x <= last; x += 16) leaves.push_back({x, z});
    return leaves;
  };
  const Case cases[] = {
      {8, 0, 256, 16, row_of(0, 256, 0)},  // reaches into the next Level 1 node
      {0, 0, 272, 16, row_of(0, 256, 0)},
      {-8, 8, 24, 16, {{0, 0}, {0, 16}}},  // partly off the target
      {264, 24, 8, 8, {{256, 16}}},        // within one leaf
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.z << " " << c.width);
    GeometryList list;
    auto root = CreateTerrainTree(512, 32, 3);
    ASSERT_TRUE(AllocateGeometry(*root, list, {c.x, c.z, c.width, c.breadth}, {0, 1.0f}));
    EXPECT_EQ(LeavesWithGeometry(*root), c.leaves);
  }
}

TEST(ShareGeometryTest, SecondPlacementPointsItsLeavesAtTheFirst) {
  GeometryList list;
  auto root = CreateTerrainTree(512, 256, 3);
  ASSERT_TRUE(AllocateGeometry(*root, list, {0, 0, 256, 256}, {10, 1.0f}));
  ASSERT_EQ(list.Count(), 258u);
  ASSERT_TRUE(ShareGeometry(*root, list, {256, 0, 256, 256}, {0, 0, 256, 256}, {7, 2.0f}));
  EXPECT_EQ(list.Count(), 259u);
  const TerrainNode& first = *root->Child(0);
  const TerrainNode& second = *root->Child(1);
  EXPECT_EQ(second.GeometryIndex, 259);
  EXPECT_EQ(second.VerticalMultiplier, 1.0f);
  for (int slot = 0; slot < 256; ++slot) {
    const TerrainNode& own = *first.Child(slot);
    const TerrainNode& shared = *second.Child(slot);
    EXPECT_EQ(shared.Geom, own.Geom);
    EXPECT_EQ(shared.GeometryIndex, -own.GeometryIndex);
    EXPECT_EQ(shared.Base, 7.0f);
    EXPECT_EQ(shared.VerticalMultiplier, 2.0f);
    EXPECT_EQ(own.Base, 10.0f);
  }
}

TEST(ShareGeometryTest, LeafRootSharesWithItself) {
  GeometryList list;
  auto root = CreateTerrainTree(16, 16, 3);
  ASSERT_TRUE(AllocateGeometry(*root, list, {0, 0, 16, 16}, {10, 1.0f}));
  Geometry* own = root->Geom;
  ASSERT_TRUE(ShareGeometry(*root, list, {0, 0, 16, 16}, {0, 0, 16, 16}, {3, 0.5f}));
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(root->Geom, own);
  EXPECT_EQ(root->GeometryIndex, -1);
  EXPECT_EQ(root->Base, 3.0f);
  EXPECT_EQ(root->VerticalMultiplier, 0.5f);
}

struct Grid {
  std::vector<float> samples;
  PlacedGrid placed;
  Grid(int side, float spacing, int base_x, int base_y, int width, int breadth)
      : samples(side * side) {
    placed = {&samples, side, spacing, base_x, base_y, width, breadth};
  }
  float& At(int r, int q) { return samples[r * placed.GridSide + q]; }
};

TEST(InterpolateElevationGridTest, OneToOneGridTakesEverySampleUnchanged) {
  auto tree = MakeCoveredTree(48, 48);
  Grid grid(17, 1.0f, 16, 16, 16, 16);
  for (int r = 0; r < 17; ++r) {
    for (int q = 0; q < 17; ++q) grid.At(r, q) = 0.25f * (r * 17 + q) + 1.5f;
  }
  EXPECT_EQ(InterpolateElevationGrid(grid.placed, *tree->root), 0);
  for (int r = 0; r < 17; ++r) {
    for (int q = 0; q < 17; ++q) {
      EXPECT_EQ(GetVertexElevation(*tree->root, 16 + q, 16 + r), 64u * (r * 17 + q) + 384u);
    }
  }
  EXPECT_EQ(GetVertexElevation(*tree->root, 15, 15), 0u);
}

TEST(InterpolateElevationGridTest, StretchedGridWeighsCornersByInverseDistance) {
  auto tree = MakeCoveredTree(16, 16);
  Grid grid(2, 10.0f, 0, 0, 16, 16);
  grid.At(0, 0) = 0.0f;
  grid.At(0, 1) = 10.0f;
  grid.At(1, 0) = 20.0f;
  grid.At(1, 1) = 30.0f;
  EXPECT_EQ(InterpolateElevationGrid(grid.placed, *tree->root), 0);
  auto stored = [](double value) { return static_cast<uint32_t>(value / 10.0 * 256.0 + 0.5); };
  // Vertex (4, 2): remainders fx 4, fz 2 of 16.
  const double d00 = std::sqrt(20.0), d01 = std::sqrt(148.0), d10 = std::sqrt(212.0),
               d11 = std::sqrt(340.0);
  const double value = (0.0 / d00 + 10.0 / d01 + 20.0 / d10 + 30.0 / d11) /
                       (1.0 / d00 + 1.0 / d01 + 1.0 / d10 + 1.0 / d11);
  EXPECT_EQ(GetVertexElevation(*tree->root, 4, 2), stored(value));
  // The last row and column take their source samples unchanged.
  EXPECT_EQ(GetVertexElevation(*tree->root, 16, 0), stored(10.0));
  EXPECT_EQ(GetVertexElevation(*tree->root, 0, 16), stored(20.0));
  EXPECT_EQ(GetVertexElevation(*tree->root, 16, 16), stored(30.0));
  EXPECT_EQ(GetVertexElevation(*tree->root, 16, 5), stored(10.0));
}

// Only the vertices of a region that lie on the target are worked out, so a region beside
// the target costs nothing. Every sample here is beyond 16 bits: the clamp count tells how
// many vertices were worked out. Where the whole region is cheap, the target's vertices are
// also compared with what the whole region gives them.
TEST(InterpolateElevationGridTest, OnlyTheRegionsVerticesOnTheTargetAreWorkedOut) {
  const struct {
    const char* name;
    int base_x, base_y, width, breadth;
    int64_t on_target;  // vertices of the region on the 32 x 32 target (0..32 each way)
  } cases[] = {
      {"inside", 0, 0, 32, 32, 33 * 33},
      {"partly left and below", -8, -24, 16, 32, 9 * 9},
      {"partly beyond the far edges", 20, 24, 64, 40, 13 * 9},
      {"far beyond, touching the far edge", 32, 0, 16384, 16384, 1 * 33},
      {"beside", 48, 0, 16384, 16384, 0},
      {"around the whole target", -4096, -4096, 16384, 16384, 33 * 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid grid(5, 1.0f, c.base_x, c.base_y, c.width, c.breadth);
    grid.placed.TargetWidth = grid.placed.TargetBreadth = 32;
    auto tree = MakeCoveredTree(32, 32);
    for (int k = 0; k < 25; ++k) grid.samples[k] = 1000.0f + k;
    EXPECT_EQ(InterpolateElevationGrid(grid.placed, *tree->root), c.on_target);

    if (int64_t{c.width} * c.breadth > 4096) continue;
    for (int k = 0; k < 25; ++k) grid.samples[k] = 0.5f * (k % 7) + 0.25f * k;
    auto whole = MakeCoveredTree(32, 32);
    InterpolateElevationGrid(grid.placed, *tree->root);
    grid.placed.TargetWidth = grid.placed.TargetBreadth = INT32_MAX;
    InterpolateElevationGrid(grid.placed, *whole->root);
    for (int z = 0; z <= 32; ++z) {
      for (int x = 0; x <= 32; ++x) {
        ASSERT_EQ(GetVertexElevation(*tree->root, x, z), GetVertexElevation(*whole->root, x, z))
            << x << ", " << z;
      }
    }
  }
}

TEST(InterpolateElevationGridTest, SamplesOutsideSixteenBitsAreClampedAndCounted) {
  auto tree = MakeCoveredTree(16, 16);
  Grid grid(17, 1.0f, 0, 0, 16, 16);
  grid.At(0, 0) = -1.0f;      // -255.5 -> 0
  grid.At(0, 1) = -0.001f;    // rounds to 0: not clamped
  grid.At(3, 4) = 300.0f;     // 76800 -> 65535
  grid.At(16, 16) = 255.99f;  // 65533
  grid.At(5, 5) = 256.0f;     // 65536 -> 65535
  // Measured without a tree, as a check of the specifier sees them.
  const InterpolatedSampleRange range = MeasureInterpolatedSamples(grid.placed);
  EXPECT_EQ(range.below, 1);
  EXPECT_EQ(range.above, 2);
  EXPECT_EQ(range.lowest, -255.0);
  EXPECT_EQ(range.highest, 76800.0);
  EXPECT_EQ(InterpolateElevationGrid(grid.placed, *tree->root), 3);
  const TerrainNode& root = *tree->root;
  EXPECT_EQ(VertexOf(root, 0, 0).Elevation, 0);
  EXPECT_EQ(VertexOf(root, 1, 0).Elevation, 0);
  EXPECT_EQ(VertexOf(root, 4, 3).Elevation, 65535);
  EXPECT_EQ(VertexOf(root, 16, 16).Elevation, 65533);
  EXPECT_EQ(VertexOf(root, 5, 5).Elevation, 65535);
}

TEST(FillInteriorElevationsTest, CoarseGridsTakeScaledLeafElevationsUpToTheFarEdge) {
  auto tree = MakeCoveredTree(512, 512);
  TerrainNode& root = *tree->root;
  auto height = [](int x, int z) { return (x + 3 * z) % 60000; };
  testing::SetHeights(root, 512, 512, height);
  // Scaling of one leaf shows in the grids above it, clamped to 16 bits.
  TerrainNode& scaled_leaf = *root.Child(1)->Child(0);  // cells 256..271, 0..15
  scaled_leaf.VerticalMultiplier = 3.0f;
  TerrainNode& steep_leaf = *root.Child(0)->Child(17);  // cells 16..31, 16..31
  steep_leaf.VerticalMultiplier = 2000.0f;
  FillInteriorElevations(root);

  // The far column of the first Level 1 node comes from its own last leaf, not from the
  // scaled leaf beyond it.
  const TerrainNode& middle = *root.Child(0);
  for (int z = 0; z <= 16; ++z) {
    for (int x = 0; x <= 16; ++x) {
      const int expected = x == 1 && z == 1 ? 65535 : height(16 * x, 16 * z);
      EXPECT_EQ(VertexOf(middle, x, z).Elevation, expected) << x << "," << z;
    }
  }
  EXPECT_EQ(VertexOf(*root.Child(1), 0, 0).Elevation, 768);
  // The Level 2 root samples every 256 cells.
  EXPECT_EQ(VertexOf(root, 0, 0).Elevation, 0);
  EXPECT_EQ(VertexOf(root, 1, 0).Elevation, 768);
  EXPECT_EQ(VertexOf(root, 0, 1).Elevation, height(0, 256));
  EXPECT_EQ(VertexOf(root, 1, 1).Elevation, height(256, 256));
}

TEST(FillInteriorElevationsTest, NegativeScalingClampsToZero) {
  auto tree = MakeCoveredTree(32, 16);
  TerrainNode& root = *tree->root;
  testing::SetHeights(root, 32, 16, [](int, int) { return 1000; });
  root.Child(1)->VerticalMultiplier = -2.0f;
  FillInteriorElevations(root);
  EXPECT_EQ(VertexOf(root, 0, 0).Elevation, 1000);
  EXPECT_EQ(VertexOf(root, 1, 0).Elevation, 0);  // -2000 read from slot 1
}

// Blocks come from slabs: across slab boundaries each is zero-filled, apart from every other
// and stays where it is while the list grows; after Clear the list starts again.
TEST(GeometryListTest, BlocksAreZeroedDistinctAndStable) {
  GeometryList list;
  std::vector<Geometry*> blocks;
  for (int round = 0; round < 2; ++round) {
    blocks.clear();
    for (int i = 0; i < 600; ++i) {
      Geometry* block = list.Append();
      ASSERT_NE(block, nullptr);
      const auto* bytes = reinterpret_cast<const unsigned char*>(block);
      EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(Geometry), [](unsigned char b) {
        return b == 0;
      })) << i;
      // Marks the whole block, so that an overlap with the next shows.
      std::memset(static_cast<void*>(block), 0xA5, sizeof(Geometry));
      block->VertexGrid[0].Elevation = static_cast<uint16_t>(i);
      blocks.push_back(block);
    }
    ASSERT_EQ(list.Count(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(&list.At(i), blocks[i]);
      EXPECT_EQ(list.At(i).VertexGrid[0].Elevation, i);
      EXPECT_EQ(list.At(i).DeltaOrder.back(), 0xA5A5);
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
  }
}

}  // namespace
}  // namespace dunecast
