/*
 * Tests the glTF export of terrain files: each test builds a synthetic terrain with the test
 * writer, reads its bytes back with ReadTrnBytes, turns it into a mesh with BuildTerrainMesh,
 * packs that as GLB with MakeGlb and loads the GLB again with tinygltf. The checks then compare
 * the loaded model with numbers worked out from the test terrain itself: positions in metres,
 * accessor bounds, triangle winding, normals, texture colours, vertex counts under growing error
 * limits, level budgets and error messages. File units become metres, and the file's north becomes
 * the mesh's -z.
 */
#include "inspect/gltf_export.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <map>
#include <set>

#include "inspect/texture_source.h"
#include "support/gltf_model.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::ExpectWatertight;
using testing::MakeTestTerrain;
using testing::PutU32;
using testing::TestTrn;
using testing::Triangle;
using testing::Triangles;
using testing::Values;
using testing::Vertex;

// Holds both the builder's own counts and bounds and the model loaded back from the GLB, so a test
// can check one against the other.
struct Exported {
  TerrainMesh mesh;
  tinygltf::Model model;
};

// Each failing step records a test failure with its message and returns nullopt, so a caller only
// has to assert that a value came back.
std::optional<Exported> Export(const TestTrn& trn, const MeshOptions& options = {}) {
  const Result<TrnFile> read = ReadTrnBytes(testing::WriteTestTrn(trn));
  if (!read.ok()) {
    ADD_FAILURE() << read.message();
    return std::nullopt;
  }
  Result<TerrainMesh> mesh = BuildTerrainMesh(*read, options);
  if (!mesh) {
    ADD_FAILURE() << mesh.message();
    return std::nullopt;
  }
  const Result<std::vector<uint8_t>> glb = MakeGlb(*mesh, {"test", "test.trn", "dunecast test"});
  if (!glb) {
    ADD_FAILURE() << glb.message();
    return std::nullopt;
  }
  std::optional<tinygltf::Model> model = testing::LoadGlb(*glb);
  if (!model) return std::nullopt;
  return Exported{std::move(*mesh), std::move(*model)};
}

// Feet per unit times 0.3048 metres per foot; a cell spans 256 units, so kMetresPerCell is 256 x
// 0.0390625 = 10 feet, that is 3.048 m.
constexpr double kMetresPerUnit = 0.0390625 * 0.3048;  // the test writer's unit size
constexpr double kMetresPerCell = 256 * kMetresPerUnit;

TEST(GltfExportTest, LeavesBecomeMetresWithNorthTowardsMinusZAndFacesUp) {
  TestTrn trn = MakeTestTerrain(32, 32, testing::Hills);
  // A leaf placed with its own base and multiplier shows its scaled elevations.
  trn.nodes[2].base = 3000;
  trn.nodes[2].vertical_multiplier = -0.5f;
  testing::FinishTestTerrain(trn);
  const std::optional<Exported> exported = Export(trn);
  ASSERT_TRUE(exported.has_value());

  // Every leaf vertex appears once per leaf, where the leaf's own numbers put it.
  std::multiset<std::array<float, 3>> expected, found;
  for (const testing::TestNode& node : trn.nodes) {
    if (node.level != 0) continue;
    // 289 = 17 x 17 vertices for a leaf of 16 x 16 cells: v % 17 is the column eastward and v / 17
    // the row northward, which is negated into -z.
    for (int v = 0; v < 289; ++v) {
      const auto& vertex = trn.geometries[static_cast<size_t>(node.geometry)].vertices[v];
      const double scaled =
          std::trunc((vertex.elevation - double{node.base}) * node.vertical_multiplier + node.base);
      expected.insert({static_cast<float>((node.origin_x + v % 17) * kMetresPerCell),
                       static_cast<float>(scaled * kMetresPerUnit),
                       static_cast<float>(-(node.origin_y + v / 17) * kMetresPerCell)});
    }
  }
  // A multiset, because vertices on shared leaf edges appear once for each leaf, both in the
  // expected set and in the model.
  for (const tinygltf::Primitive& primitive : exported->model.meshes[0].primitives) {
    const std::vector<float> p =
        Values<float>(exported->model, primitive.attributes.at("POSITION"));
    for (size_t i = 0; i < p.size(); i += 3) found.insert({p[i], p[i + 1], p[i + 2]});
  }
  EXPECT_EQ(found, expected);
  // The POSITION accessor's minValues and maxValues must equal the true extremes on each axis.
  for (const tinygltf::Primitive& primitive : exported->model.meshes[0].primitives) {
    const int index = primitive.attributes.at("POSITION");
    const std::vector<float> p = Values<float>(exported->model, index);
    for (int axis = 0; axis < 3; ++axis) {
      float low = p[axis], high = p[axis];
      for (size_t i = axis; i < p.size(); i += 3) {
        low = std::min(low, p[i]);
        high = std::max(high, p[i]);
      }
      EXPECT_EQ(exported->model.accessors[index].minValues[axis], low);
      EXPECT_EQ(exported->model.accessors[index].maxValues[axis], high);
    }
  }
  // A 32 x 32 target holds 2 x 2 leaves, each with 289 vertices and 16 x 16 x 2 = 512 triangles.
  EXPECT_EQ(exported->mesh.vertices, 4u * 289u);
  EXPECT_EQ(exported->mesh.triangles, 4u * 512u);
  EXPECT_FLOAT_EQ(exported->mesh.min[0], 0.0f);
  EXPECT_FLOAT_EQ(exported->mesh.max[0], static_cast<float>(32 * kMetresPerCell));
  EXPECT_FLOAT_EQ(exported->mesh.min[2], static_cast<float>(-32 * kMetresPerCell));
  EXPECT_FLOAT_EQ(exported->mesh.max[2], 0.0f);

  // Seen from above, every triangle turns counter-clockwise (its face normal points up), and
  // the stored normals, made unit length, lean the way the ground falls: the file's z is
  // North, the mesh's -z.
  for (const Triangle& t : Triangles(exported->model)) {
    const float* a = t.corners[0].position;
    const float* b = t.corners[1].position;
    const float* c = t.corners[2].position;
    // The y part of the cross product (b - a) x (c - a); it is positive when the face normal
    // points up (+y).
    const float up = (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
    ASSERT_GT(up, 0.0f);
    for (const Vertex& corner : t.corners) {
      const float* n = corner.normal;
      EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    }
  }
  // The test writer gives vertex (x, z) of a grid the normal (0.01 x, 1, -0.01 z): leaning
  // South in the file, towards +z in the mesh.
  bool checked = false;
  for (const Triangle& t : Triangles(exported->model)) {
    for (const Vertex& corner : t.corners) {
      if (corner.position[0] != static_cast<float>(5 * kMetresPerCell) ||
          corner.position[2] != static_cast<float>(-7 * kMetresPerCell)) {
        continue;
      }
      // At vertex (5, 7) the writer's normal is (0.05, 1, -0.07); the mesh flips z to +0.07, and
      // the division by its length makes it unit length.
      const double length = std::sqrt(0.05 * 0.05 + 1 + 0.07 * 0.07);
      EXPECT_NEAR(corner.normal[0], 0.05 / length, 1e-6);
      EXPECT_NEAR(corner.normal[1], 1 / length, 1e-6);
      EXPECT_NEAR(corner.normal[2], 0.07 / length, 1e-6);
      checked = true;
    }
  }
  EXPECT_TRUE(checked);
}

TEST(GltfExportTest, LargerErrorsKeepFewerVerticesAndNeverCrack) {
  const TestTrn trn = MakeTestTerrain(48, 32, testing::Hills);
  // Starts at SIZE_MAX so the first limit always passes; after that, each larger error limit must
  // keep strictly fewer vertices.
  size_t previous = SIZE_MAX;
  for (double max_error : {0.0, 0.05, 0.2, 1.0, 100.0}) {
    SCOPED_TRACE(max_error);
    const std::optional<Exported> exported = Export(trn, {0, max_error});
    ASSERT_TRUE(exported.has_value());
    EXPECT_LT(exported->mesh.vertices, previous);
    previous = exported->mesh.vertices;
    ExpectWatertight(exported->model, 48 * kMetresPerCell, 32 * kMetresPerCell);
  }
  // A 48 x 32 target has 3 x 2 leaves, and at an error of 100 each leaf keeps only its 4 corners.
  EXPECT_EQ(previous, 6u * 4u);  // only the corners
}

TEST(GltfExportTest, CoarseLevelsStopAtTheTerrainsEdge) {
  // The root of a 48 x 32 target is a level-1 grid over 256 x 256 cells; only 3 x 2 of its
  // cells lie on the terrain.
  const TestTrn trn = MakeTestTerrain(48, 32, testing::Hills);
  for (double max_error : {0.0, 1.0}) {
    // Level 1 is asked for; at 16 cells a step, 48 x 32 cells give 4 x 3 vertices when nothing is
    // dropped, and never more than that.
    const std::optional<Exported> exported = Export(trn, {1, max_error});
    ASSERT_TRUE(exported.has_value());
    EXPECT_EQ(exported->mesh.grids, 1u);
    // Only a max_error of 0 fixes the count; for 1.0 this line checks nothing, and the upper bound
    // on the next line does the work.
    EXPECT_EQ(exported->mesh.vertices, max_error == 0 ? 4u * 3u : exported->mesh.vertices);
    EXPECT_LE(exported->mesh.vertices, 4u * 3u);
    EXPECT_FLOAT_EQ(exported->mesh.max[0], static_cast<float>(48 * kMetresPerCell));
    EXPECT_FLOAT_EQ(exported->mesh.min[2], static_cast<float>(-32 * kMetresPerCell));
    ExpectWatertight(exported->model, 48 * kMetresPerCell, 32 * kMetresPerCell);
  }
}

// Pixels whose bytes all differ, so that a misplaced one shows.
std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> pattern(bytes);
  // Because 37 is odd, i x 37 + 11 takes every byte value once in any 256 bytes in a row, so
  // within that span no two bytes match.
  for (size_t i = 0; i < bytes; ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
  return pattern;
}

struct TextureCase {
  const char* name;
  TestTrn trn;
  int leaf;                                     // the textured leaf, at cells (16, 0) to (32, 16)
  uint32_t format;                              // of its pixels
  std::vector<uint8_t> south_west, north_east;  // its first and last pixel
};

std::vector<TextureCase> TextureCases() {
  std::vector<TextureCase> cases;
  {  // PAGED: the leaf's own 4 x 4 pixels in 565
    TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
    // 4 x 4 pixels of 2 bytes: the first pixel is bytes 0 and 1, the last is bytes 30 and 31.
    trn.nodes[2].pixels = Pattern(4 * 4 * 2);
    const auto& p = trn.nodes[2].pixels;
    cases.push_back({"paged", trn, 2, 3, {p[0], p[1]}, {p[30], p[31]}});
  }
  {  // TRACK: a whole 4 x 4 map in 888 on the leaf
    TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
    trn.terrain_type = kTerrainTrack;
    trn.texture_block.clear();
    for (uint32_t word : {1u, 0u, 4u, 4u, 1u}) PutU32(trn.texture_block, word);
    const std::vector<uint8_t> map = Pattern(4 * 4 * 3);
    trn.texture_block.insert(trn.texture_block.end(), map.begin(), map.end());
    // Zero bytes as large as the map, where the companion goes.
    trn.texture_block.resize(trn.texture_block.size() + map.size(), 0);  // companion
    trn.nodes[2].texture_map_id = 0;
    trn.nodes[2].texture_format = 1;
    // 4 x 4 pixels of 3 bytes make 48 bytes, so the last pixel is bytes 45 to 47.
    cases.push_back({"track", trn, 2, 1, {map[0], map[1], map[2]}, {map[45], map[46], map[47]}});
  }
  {  // Tiled: tile 6 (tile row 1, column 2) of 8 x 8 pixels in 555; the leaf is the second of
     // its tile's columns, so it shows pixel columns 2 and 3 of the tile's rows 0 and 1
    TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
    trn.terrain_type = kTerrainTiled;
    trn.texture_block.clear();
    for (uint32_t word : {16u, 0u, 8u, 8u, 2u}) PutU32(trn.texture_block, word);
    // 16 tiles of 8 x 8 pixels at 2 bytes, 128 bytes each; the bytes appended on the next line are
    // 16 companions of 4 x 4 pixels.
    const std::vector<uint8_t> tiles = Pattern(16 * 8 * 8 * 2);
    trn.texture_block.insert(trn.texture_block.end(), tiles.begin(), tiles.end());
    trn.texture_block.resize(trn.texture_block.size() + 16 * 4 * 4 * 2, 0);
    trn.nodes[2].texture_map_id = 6;
    trn.nodes[2].texture_format = 2;
    // Tile 6 starts at byte 6 x 128. Its pixel column 2 of row 0 starts at byte 4. Each row is 16
    // bytes, so column 3 of row 1 starts at byte 16 + 6.
    const size_t tile = 6 * 128;
    cases.push_back({"tiled",
                     trn,
                     2,
                     2,
                     {tiles[tile + 4], tiles[tile + 5]},
                     {tiles[tile + 16 + 6], tiles[tile + 16 + 7]}});
  }
  {  // 8 bits: the leaf's own indices through the file's palette
    TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
    trn.palette_flag = 1;
    trn.palette = testing::MakeTestPalette({{1, 1, 1}, {40, 10, 10}, {10, 80, 10}}, 10, true);
    for (testing::TestNode& node : trn.nodes) node.texture_format = 4;
    // Sixteen one-byte indices, all 11 except the last, which is 12.
    trn.nodes[2].pixels = std::vector<uint8_t>(16, 11);
    trn.nodes[2].pixels.back() = 12;
    cases.push_back({"palette", trn, 2, 4, {11}, {12}});
  }
  return cases;
}

TEST(GltfExportTest, TexturesBecomePicturesLaidNorthUp) {
  for (const TextureCase& c : TextureCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<Exported> exported = Export(c.trn);
    ASSERT_TRUE(exported.has_value());
    const Result<TrnFile> read = ReadTrnBytes(testing::WriteTestTrn(c.trn));
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(exported->model.images.size(), 1u);
    const tinygltf::Image& picture = exported->model.images[0];
    // The picture's colour under vertex (column, row) of the leaf, and the colour of a pixel.
    auto colour_at = [&](int column, int row) -> std::array<int, 3> {
      for (const tinygltf::Primitive& primitive : exported->model.meshes[0].primitives) {
        if (primitive.attributes.count("TEXCOORD_0") == 0) continue;
        const std::vector<float> p =
            Values<float>(exported->model, primitive.attributes.at("POSITION"));
        const std::vector<float> uv =
            Values<float>(exported->model, primitive.attributes.at("TEXCOORD_0"));
        for (size_t i = 0; i < p.size() / 3; ++i) {
          if (p[3 * i] != static_cast<float>((16 + column) * kMetresPerCell) ||
              p[3 * i + 2] != static_cast<float>(-row * kMetresPerCell)) {
            continue;
          }
          const int x = static_cast<int>(uv[2 * i] * picture.width);
          const int y = static_cast<int>(uv[2 * i + 1] * picture.height);
          const uint8_t* rgb = picture.image.data() + (y * picture.width + x) * 3;
          return {rgb[0], rgb[1], rgb[2]};
        }
      }
      ADD_FAILURE() << "no textured vertex at " << column << ", " << row;
      return {};
    };
    // Turns the raw file pixel into bytes through the same colour conversion, so the two sides
    // compare as equal numbers.
    auto colour_of = [&](const std::vector<uint8_t>& pixel) -> std::array<int, 3> {
      const RgbColor color = TexturePixelColor(*read, c.format, pixel.data());
      return {ColorByte(color.r), ColorByte(color.g), ColorByte(color.b)};
    };
    // Vertex (1, 1) is held to the leaf's first pixel and vertex (15, 15) to its last.
    EXPECT_EQ(colour_at(1, 1), colour_of(c.south_west));
    EXPECT_EQ(colour_at(15, 15), colour_of(c.north_east));
  }
}

TEST(GltfExportTest, TheFinestLevelWithinABudget) {
  // 3 x 2 leaves under one root.
  const Result<TrnFile> read =
      ReadTrnBytes(testing::WriteTestTrn(MakeTestTerrain(48, 32, testing::Hills)));
  ASSERT_TRUE(read.ok());
  // Level 0 has 6 leaves, so a budget of 6 allows it; 5 does not, which leaves the single root at
  // level 1.
  EXPECT_EQ(FinestLevelWithin(*read, 6), 0);
  EXPECT_EQ(FinestLevelWithin(*read, 5), 1);
  EXPECT_EQ(FinestLevelWithin(*read, 0), 1);  // the coarsest when none is small enough
}

TEST(GltfExportTest, RefusesWhatCannotBeDrawn) {
  const Result<TrnFile> read =
      ReadTrnBytes(testing::WriteTestTrn(MakeTestTerrain(32, 16, testing::Hills)));
  ASSERT_TRUE(read.ok());
  // A 32 x 16 target has only levels 0 and 1, so asking for level 2 fails with a message that
  // names that range.
  EXPECT_EQ(BuildTerrainMesh(*read, {2, 0}).message(),
            "no level 2: the tree's levels run from 0 to 1");
  TrnFile no_unit = *read;
  no_unit.terrain.unit_size = 0;
  EXPECT_EQ(BuildTerrainMesh(no_unit, {}).message(),
            "the unit size of 0 feet is not a positive number");
  TrnFile no_geometry = *read;
  // A geometry number of -1 on every node leaves level 0 without a single grid to draw.
  for (TrnNode& node : no_geometry.nodes) node.geometry_number = -1;
  EXPECT_EQ(BuildTerrainMesh(no_geometry, {}).message(), "level 0 has no grids");
}

}  // namespace
}  // namespace dunecast
