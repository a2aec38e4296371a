/*
 * Tests the chunk encoding of terrain nodes. Decode parses a chunk into a fixed header, a list of
 * child records, a meshopt-compressed vertex grid and trailing picture bytes, and checks that the
 * lengths add up. The first test places every decoded grid vertex by its world position and
 * matches it against the positions and normals that BuildTerrainMesh exports for the same level.
 * The second test checks the tree that DescribeChunkTree reports, the child records of the root,
 * the effect of a level limit, and error messages.
 */
#include "inspect/terrain_chunks.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <map>

#include "inspect/terrain_mesh.h"
#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::MakeTestTerrain;

// memcpy reads unaligned fields in host byte order.
template <typename T>
T Get(const std::vector<uint8_t>& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

struct DecodedChunk {
  int32_t node = -1;
  uint32_t flags = 0;
  double base = 0, multiplier = 0;
  std::vector<ChunkRecord> children;
  std::vector<uint8_t> vertices;  // kGridVertices x kChunkVertexBytes
  size_t picture_bytes = 0;
};

// Reads a chunk as the page does, the grid through meshopt's own decoder.
DecodedChunk Decode(const std::vector<uint8_t>& chunk) {
  DecodedChunk d;
  // The first four bytes must be the magic tag.
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "DCC1");
  d.node = Get<int32_t>(chunk, 4);
  d.flags = Get<uint32_t>(chunk, 8);
  const auto count = Get<uint32_t>(chunk, 12);
  // This is the byte length of the compressed grid, and 0 means the chunk carries none.
  const auto grid = Get<uint32_t>(chunk, 16);
  d.picture_bytes = Get<uint32_t>(chunk, 20);
  d.base = Get<double>(chunk, 24);
  d.multiplier = Get<double>(chunk, 32);
  // Equality means nothing trails the picture bytes and no part is cut short.
  EXPECT_EQ(chunk.size(), kChunkHeaderBytes + count * kChunkRecordBytes + grid + d.picture_bytes);
  for (uint32_t i = 0; i < count; ++i) {
    // Records follow the header back to back at a fixed stride. Their fields sit at fixed offsets
    // 0 to 44 within each record.
    const size_t at = kChunkHeaderBytes + i * kChunkRecordBytes;
    ChunkRecord& r = d.children.emplace_back();
    r.x0 = Get<double>(chunk, at);
    r.z0 = Get<double>(chunk, at + 8);
    r.spacing = Get<double>(chunk, at + 16);
    r.low = Get<float>(chunk, at + 24);
    r.high = Get<float>(chunk, at + 28);
    r.error = Get<float>(chunk, at + 32);
    r.node = Get<int32_t>(chunk, at + 36);
    r.level = Get<int32_t>(chunk, at + 40);
    r.flags = Get<uint32_t>(chunk, at + 44);
  }
  // With no grid the vertex buffer stays empty.
  if (grid > 0) {
    d.vertices.resize(kGridVertices * kChunkVertexBytes);
    const size_t at = kChunkHeaderBytes + count * kChunkRecordBytes;
    // meshopt returns 0 on success and fills kGridVertices vertices of kChunkVertexBytes each.
    EXPECT_EQ(meshopt_decodeVertexBuffer(d.vertices.data(), kGridVertices, kChunkVertexBytes,
                                         chunk.data() + at, grid),
              0);
  }
  return d;
}

TEST(TerrainChunksTest, ChunksDecodeToTheExportedPositionsAndNormals) {
  // 3 x 2 leaves under one root, one leaf with a base and multiplier of its own.
  testing::TestTrn trn = MakeTestTerrain(48, 32, testing::Hills);
  // Giving node 2 its own base and multiplier makes the decode below depend on each chunk's own
  // d.base and d.multiplier.
  trn.nodes[2].base = 3000;
  trn.nodes[2].vertical_multiplier = 0.25f;
  const Result<TrnFile> file = ReadTrnBytes(testing::WriteTestTrn(trn));
  ASSERT_TRUE(file.ok()) << file.message();
  const Result<ChunkTree> tree = DescribeChunkTree(*file);
  ASSERT_TRUE(tree.ok()) << tree.message();
  GeometryReader reader(*file);
  for (const int level : {0, 1}) {
    SCOPED_TRACE(level);
    // Each chunk vertex by its place in millimetres, with its elevation and normal; grids that
    // meet share places on their edges.
    std::multimap<std::pair<int64_t, int64_t>, std::array<double, 4>> placed;
    for (size_t n = 0; n < file->nodes.size(); ++n) {
      if (file->nodes[n].level != level) continue;
      const Result<std::vector<uint8_t>> chunk =
          EncodeChunk(*file, *tree, static_cast<int32_t>(n), reader, {});
      ASSERT_TRUE(chunk.ok()) << chunk.message();
      const DecodedChunk d = Decode(*chunk);
      EXPECT_EQ(d.node, static_cast<int32_t>(n));
      ASSERT_EQ(d.flags & kChunkHasGrid, kChunkHasGrid);
      // The record supplies the corner and spacing that place each grid vertex in the world.
      const ChunkRecord record = MakeChunkRecord(*file, *tree, static_cast<int32_t>(n));
      for (int v = 0; v < kGridVertices; ++v) {
        const uint8_t* p = d.vertices.data() + static_cast<size_t>(v) * kChunkVertexBytes;
        uint16_t raw;
        // The first two bytes are the raw elevation code. Bytes 2 to 4 are signed normal
        // components scaled by 127.
        std::memcpy(&raw, p, 2);
        const double x = record.x0 + (v % kGridSide) * record.spacing;
        const double z = record.z0 - (v / kGridSide) * record.spacing;
        // Scales the code about the base and truncates. For example, raw 3100 with base 3000 and
        // multiplier 0.25 gives 3025 units, which are then converted to metres.
        const double y = std::trunc((raw - d.base) * d.multiplier + d.base) * tree->metres_per_unit;
        // Rounding to millimetres lets the export's float positions meet these double positions. A
        // multimap keeps every grid's copy of a shared edge vertex.
        placed.insert({{std::llround(x * 1000), std::llround(z * 1000)},
                       {y, static_cast<int8_t>(p[2]) / 127.0, static_cast<int8_t>(p[3]) / 127.0,
                        static_cast<int8_t>(p[4]) / 127.0}});
      }
    }
    const Result<TerrainMesh> mesh = BuildTerrainMesh(*file, {level, 0});
    ASSERT_TRUE(mesh.ok()) << mesh.message();
    size_t compared = 0;
    for (const MeshPrimitive& primitive : mesh->primitives) {
      for (size_t i = 0; i < primitive.vertex_count(); ++i) {
        const float* position = &primitive.positions[i * 3];
        const auto [first, last] = placed.equal_range(
            {std::llround(position[0] * 1000.0), std::llround(position[2] * 1000.0)});
        // Every exported vertex must have at least one chunk vertex at its place.
        ASSERT_NE(first, last) << position[0] << ", " << position[2];
        // One of the grids there has the vertex: the elevation exact (but for the float of the
        // export), the normal within half a step of its bytes (1/127).
        const float* normal = &primitive.normals[i * 3];
        bool matched = false;
        for (auto it = first; it != last && !matched; ++it) {
          // Each candidate restarts the test, and the loop ends at the first one that matches in
          // elevation and all three normal components.
          matched = std::fabs(it->second[0] - position[1]) < 1e-4;
          for (int axis = 0; axis < 3; ++axis) {
            matched = matched && std::fabs(it->second[1 + axis] - normal[axis]) <= 0.5 / 127 + 1e-6;
          }
        }
        EXPECT_TRUE(matched) << position[0] << ", " << position[1] << ", " << position[2];
        compared += matched;
      }
    }
    // Every exported vertex must have matched, not only some of them.
    EXPECT_EQ(compared, mesh->vertices);
  }
}

TEST(TerrainChunksTest, AChunkNamesItsChildrenDownToTheFinestLevelAsked) {
  const Result<TrnFile> file =
      ReadTrnBytes(testing::WriteTestTrn(MakeTestTerrain(48, 32, testing::Hills)));
  ASSERT_TRUE(file.ok()) << file.message();
  const Result<ChunkTree> tree = DescribeChunkTree(*file);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->finest_level, 0);
  EXPECT_EQ(tree->coarsest_level, 1);
  // Width and breadth scale the terrain's 48 and 32 columns by the same factor.
  EXPECT_NEAR(tree->width_metres, 48 * 256 * 0.0390625 * kMetresPerFoot, 1e-9);
  EXPECT_NEAR(tree->breadth_metres, 32 * 256 * 0.0390625 * kMetresPerFoot, 1e-9);
  EXPECT_EQ(tree->root.flags & (kChunkHasGrid | kChunkHasChildren),
            kChunkHasGrid | kChunkHasChildren);
  GeometryReader reader(*file);
  const DecodedChunk root = Decode(*EncodeChunk(*file, *tree, 0, reader, {}));
  // Six children are the 3 x 2 leaves under the root, node 0.
  ASSERT_EQ(root.children.size(), 6u);
  for (const ChunkRecord& child : root.children) {
    const ChunkRecord expected = MakeChunkRecord(*file, *tree, child.node);
    EXPECT_EQ(child.level, 0);
    EXPECT_EQ(child.x0, expected.x0);
    EXPECT_EQ(child.z0, expected.z0);
    EXPECT_EQ(child.spacing, 16 * 0.0390625 * kMetresPerFoot * 16);
    EXPECT_EQ(child.error, 0.0f);  // a leaf is as fine as it gets
    EXPECT_EQ(child.flags & kChunkHasChildren, 0u);
    EXPECT_LE(child.low, child.high);
  }
  // A page that stops at level 1 learns of no children.
  EXPECT_TRUE(Decode(*EncodeChunk(*file, *tree, 0, reader, {1, true})).children.empty());
  // A node that does not exist, and a file without a unit size.
  EXPECT_EQ(EncodeChunk(*file, *tree, 7, reader, {}).message(), "no node 7");
  TrnFile no_unit = *file;
  // A zero unit size is rejected while the tree is described, before any chunk is encoded.
  no_unit.terrain.unit_size = 0;
  EXPECT_EQ(DescribeChunkTree(no_unit).message(),
            "the unit size of 0 feet is not a positive number");
}

}  // namespace
}  // namespace dunecast
