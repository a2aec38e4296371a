/*
 * Tests SimplifyGrids, which reduces grids of per-vertex errors to triangle meshes that keep a
 * subset of the vertices. Column and Row split a vertex index into grid coordinates. TwiceArea and
 * ExpectConforming use them to check that a mesh winds one way, covers its cells exactly and has
 * no T-junctions. Grid builds a LodGrid at a place, optionally with random errors. The tests drive
 * SimplifyGrids over single grids, neighbouring pairs and a 3 x 3 block, and check vertex counts,
 * the edges that grids share, and which vertices survive as the error bound changes.
 */
#include "inspect/lod_mesh.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace dunecast {
namespace {

int Column(int v) {
  return v % kGridSide;
}
int Row(int v) {
  return v / kGridSide;
}

// Twice the area, positive for counter-clockwise triangles.
int TwiceArea(const std::array<uint16_t, 3>& t) {
  // Cross product of the two edges from t[0]. With the 17-vertex side that 289 vertices imply, t =
  // {0, 1, 17} is (0,0), (1,0), (0,1), giving 1 * 1 - 0 * 0 = 1, half of a unit cell.
  return (Column(t[1]) - Column(t[0])) * (Row(t[2]) - Row(t[0])) -
         (Row(t[1]) - Row(t[0])) * (Column(t[2]) - Column(t[0]));
}

// The triangles turn one way, tile |columns| x |rows| cells, and no used vertex lies inside an
// edge of a triangle (a T-junction).
void ExpectConforming(const LodGridMesh& mesh, int columns, int rows) {
  // Each cell has a twice-area of 2, so the sum must equal twice the cell count whenever the
  // triangles neither overlap nor leave gaps.
  int area = 0;
  for (const auto& t : mesh.triangles) {
    // An assert stops at the first flat or reversed triangle, because one of them would let the
    // area sum balance out wrongly.
    ASSERT_GT(TwiceArea(t), 0);
    area += TwiceArea(t);
    for (int e = 0; e < 3; ++e) {
      const int p = t[e], q = t[(e + 1) % 3];
      for (int v = 0; v < kGridVertices; ++v) {
        if (!mesh.used[v] || v == p || v == q) continue;
        // A zero cross product means v is collinear with p-q. Along lies strictly between 0 and
        // the squared length only when v falls between the endpoints, and the endpoints themselves
        // are skipped above.
        const int cross = (Column(q) - Column(p)) * (Row(v) - Row(p)) -
                          (Row(q) - Row(p)) * (Column(v) - Column(p));
        const int along = (Column(v) - Column(p)) * (Column(q) - Column(p)) +
                          (Row(v) - Row(p)) * (Row(q) - Row(p));
        const int length = (Column(q) - Column(p)) * (Column(q) - Column(p)) +
                           (Row(q) - Row(p)) * (Row(q) - Row(p));
        EXPECT_FALSE(cross == 0 && along > 0 && along < length)
            << "vertex " << v << " inside edge " << p << "-" << q;
      }
    }
  }
  EXPECT_EQ(area, 2 * columns * rows);
}

LodGrid Grid(int64_t column, int64_t row, std::mt19937* random = nullptr) {
  LodGrid grid;
  grid.column = column;
  grid.row = row;
  // Packs the low four bits of row and column into 0..255. For example, column 1 and row 2 give 2
  // * 16 + 1 = 33.
  grid.child_index = static_cast<int32_t>((row & 15) * 16 + (column & 15));
  if (random != nullptr) {
    // Few important vertices, as on real ground: most deltas small, some large.
    std::exponential_distribution<float> error(1.0f);
    // Rate 1 gives a mean error of 1, so bounds of 0.5 to 3 used below drop a varying share of
    // vertices.
    for (float& e : grid.error) e = error(*random);
  }
  return grid;
}

TEST(LodMeshTest, AtZeroErrorEveryVertexIsKeptWithEitherDiagonal) {
  // These four indices cover each combination of odd and even row and column.
  for (int32_t child_index : {0, 1, 16, 17}) {
    SCOPED_TRACE(child_index);
    LodGrid grid;
    grid.child_index = child_index;
    grid.error.fill(0.0f);
    const std::vector<LodGridMesh> meshes = SimplifyGrids({&grid, 1}, 0.0);
    // 289 vertices are all 17 x 17, and 512 triangles are two per cell of 16 x 16.
    EXPECT_EQ(meshes[0].used.count(), 289u);
    EXPECT_EQ(meshes[0].triangles.size(), 512u);
    ExpectConforming(meshes[0], 16, 16);
  }
}

TEST(LodMeshTest, AVertexBringsItsParentsAndItsNeighboursEdge) {
  struct Case {
    const char* name;
    int column, row;  // the one vertex that matters in the south grid
    size_t south_triangles, north_triangles;
  };
  for (const Case& c : std::vector<Case>{
           {"centre", 8, 8, 4, 2},          // the two triangles split at the centre
           {"edge midpoint", 8, 16, 5, 5},  // the centre too; the north grid splits its edge
           {"nothing", -1, -1, 2, 2}}) {
    SCOPED_TRACE(c.name);
    // Grid(0, 1) lies north of Grid(0, 0). The south grid's row 16 is the north grid's row 0, so
    // splitting vertex (8, 16) forces the north grid to split that edge too.
    std::vector<LodGrid> grids = {Grid(0, 0), Grid(0, 1)};
    // Only this vertex exceeds the bound of 1.0, and all other errors stay 0.
    if (c.column >= 0) grids[0].error[c.row * kGridSide + c.column] = 5.0f;
    const std::vector<LodGridMesh> meshes = SimplifyGrids(grids, 1.0);
    EXPECT_EQ(meshes[0].triangles.size(), c.south_triangles);
    EXPECT_EQ(meshes[1].triangles.size(), c.north_triangles);
    for (const LodGridMesh& mesh : meshes) ExpectConforming(mesh, 16, 16);
  }
}

TEST(LodMeshTest, NeighboursAgreeOnEveryEdgeAndLargerErrorsKeepFewer) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<LodGrid> grids;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) grids.push_back(Grid(column, row, &random));
    }
    // Starting from all-set lets the first bound pass the subset check. Each larger bound must
    // then keep no vertex that a smaller one dropped.
    std::vector<std::bitset<kGridVertices>> previous(grids.size());
    for (auto& used : previous) used.set();
    for (double max_error : {0.0, 0.5, 1.5, 3.0, 100.0}) {
      SCOPED_TRACE(max_error);
      const std::vector<LodGridMesh> meshes = SimplifyGrids(grids, max_error);
      for (size_t g = 0; g < grids.size(); ++g) {
        ExpectConforming(meshes[g], 16, 16);
        EXPECT_EQ((meshes[g].used & ~previous[g]).count(), 0u) << "grid " << g;
        for (int v = 0; v < kGridVertices; ++v) {
          // At a bound of 0 this is skipped, since every vertex is expected anyway.
          if (max_error > 0 && grids[g].error[v] > max_error) {
            EXPECT_TRUE(meshes[g].used[v]);
          }
        }
        previous[g] = meshes[g].used;
      }
      // Grids are stored as row * 3 + column. Column 16 of a west grid must match column 0 of its
      // east neighbour, and row 16 of a south grid must match row 0 of its north neighbour.
      for (int i = 0; i < kGridSide; ++i) {
        for (int row = 0; row < 3; ++row) {
          for (int column = 0; column + 1 < 3; ++column) {  // west grid's east edge
            EXPECT_EQ(meshes[row * 3 + column].used[i * kGridSide + 16],
                      meshes[row * 3 + column + 1].used[i * kGridSide]);
          }
        }
        for (int row = 0; row + 1 < 3; ++row) {
          for (int column = 0; column < 3; ++column) {  // south grid's north edge
            EXPECT_EQ(meshes[row * 3 + column].used[16 * kGridSide + i],
                      meshes[(row + 1) * 3 + column].used[i]);
          }
        }
      }
    }
    // Grid 4 is the centre one. After the bound of 100 it must have dropped at least one vertex.
    EXPECT_LT(previous[4].count(), 289u);
  }
}

TEST(LodMeshTest, GridsBeyondTheTerrainDrawOnlyTheirInside) {
  std::mt19937 random(7);
  for (double max_error : {0.0, 1.0, 4.0}) {
    LodGrid grid = Grid(0, 0, &random);
    // These counts are vertices, so 9 x 5 vertices span the 8 x 4 cells checked below.
    grid.columns_inside = 9;
    grid.rows_inside = 5;
    const std::vector<LodGridMesh> meshes = SimplifyGrids({&grid, 1}, max_error);
    ExpectConforming(meshes[0], 8, 4);
    for (int v = 0; v < kGridVertices; ++v) {
      if (meshes[0].used[v]) {
        EXPECT_TRUE(Column(v) <= 8 && Row(v) <= 4) << v;
      }
    }
  }
}

}  // namespace
}  // namespace dunecast
