/*
 * Checks the TrnWriter's output byte by byte: the 12-byte header, the terrain words with their
 * table of geometry offsets and the geometry records, the node records written depth first with
 * child tables, and the reports when the output refuses writes, refuses seeks or cannot be
 * created. WriterHarness wires a capturing status sink through a Reporter into a writer over the
 * given stream. FieldReader walks the bytes as little-endian fields and throws when it would read
 * past the end. ExpectGeometryRecord and ExpectNodeRecords decode the records and compare them
 * with the tree in memory.
 */
#include "pipeline/trn_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/capture_status.h"
#include "support/packed_stream_decoder.h"
#include "support/test_support.h"
#include "terrain/deltas.h"
#include "terrain/normals.h"
#include "terrain/tree_fixture.h"

namespace dunecast {
namespace {

// A writer over a given output, its reports kept.
struct WriterHarness {
  // The members are built in declaration order, so status, reporter and coder exist before the
  // writer takes them.
  explicit WriterHarness(OutputStream& out)
      : reporter(&status), writer(reporter, coder, "t.trn", out) {}

  testing::CaptureStatus status;
  Reporter reporter;
  BlockCoder coder;
  TrnWriter writer;
};

// Reads the little-endian fields of a written file in order.
class FieldReader {
 public:
  explicit FieldReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t position() const { return position_; }
  bool AtEnd() const { return position_ == bytes_.size(); }
  // Widening the top byte before shifting it keeps a byte of 0x80 or more out of the sign bit of
  // int.
  uint32_t U32() {
    Need(4);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 4;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
  std::vector<uint8_t> Bytes(size_t size) {
    Need(size);
    std::vector<uint8_t> out(bytes_.begin() + position_, bytes_.begin() + position_ + size);
    position_ += size;
    return out;
  }

 private:
  void Need(size_t size) {
    // An overrun throws, and GoogleTest reports the uncaught exception as a test failure instead
    // of reading out of bounds.
    if (position_ + size > bytes_.size()) throw std::runtime_error("read past the end");
  }
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

// One section of a geometry record, unpacked.
std::vector<uint8_t> ReadSection(FieldReader& in, uint32_t unpacked, bool* was_packed) {
  // A section holds its stored size, then its unpacked size, then the stored bytes; a stored size
  // smaller than the unpacked one means the bytes are packed, otherwise the two must be equal.
  const uint32_t stored = in.U32();
  EXPECT_EQ(in.U32(), unpacked);
  const std::vector<uint8_t> data = in.Bytes(stored);
  *was_packed = stored < unpacked;
  if (!*was_packed) {
    EXPECT_EQ(stored, unpacked);
    return data;
  }
  const auto decoded = testing::DecodePackedStream(data.data(), data.size());
  if (!decoded) {
    ADD_FAILURE() << "bad packed section";
    return {};
  }
  return decoded->bytes;
}

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

float F32At(const std::vector<uint8_t>& bytes, size_t at) {
  const uint32_t bits =
      bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

void ExpectGeometryRecord(FieldReader& in, const Geometry& geometry, int* packed, int* raw) {
  bool was_packed = false;
  // Adds to the packed or the raw count, depending on the section read last.
  auto count = [&] { ++(was_packed ? *packed : *raw); };
  const auto index = ReadSection(in, 512, &was_packed);
  count();
  ASSERT_EQ(index.size(), 512u);
  // 512 bytes hold 256 16-bit DeltaIndex entries, 580 bytes hold 290 DeltaOrder entries, and 4624
  // bytes hold 289 vertices of 16 bytes.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(U16At(index, 2 * k), geometry.DeltaIndex[k]);
  const auto order = ReadSection(in, 580, &was_packed);
  count();
  ASSERT_EQ(order.size(), 580u);
  for (int k = 0; k < 290; ++k) EXPECT_EQ(U16At(order, 2 * k), geometry.DeltaOrder[k]);
  const auto grid = ReadSection(in, 4624, &was_packed);
  count();
  ASSERT_EQ(grid.size(), 4624u);
  for (int v = 0; v < kGridVertices; ++v) {
    const Vertex& vertex = geometry.VertexGrid[v];
    const size_t at = 16 * v;
    // Each vertex takes a zero byte, the DeltaCode byte, a 16-bit elevation and three float
    // normals.
    EXPECT_EQ(grid[at], 0);
    EXPECT_EQ(grid[at + 1], vertex.DeltaCode);
    EXPECT_EQ(U16At(grid, at + 2), vertex.Elevation);
    EXPECT_EQ(F32At(grid, at + 4), vertex.NormalX);
    EXPECT_EQ(F32At(grid, at + 8), vertex.NormalY);
    EXPECT_EQ(F32At(grid, at + 12), vertex.NormalZ);
  }
}

// Reads one node record and, through its child table, its subtree; checks every field
// against the node in memory and that the records follow each other depth first.
void ExpectNodeRecords(FieldReader& in, const TerrainNode& node) {
  SCOPED_TRACE(::testing::Message()
               << "node at " << node.OriginX << "," << node.OriginY << " level " << node.Level);
  // The fixed part of a record is 15 four-byte fields, 60 bytes; the table check below counts from
  // |start|.
  const size_t start = in.position();
  EXPECT_EQ(in.F32(), node.Base);
  EXPECT_EQ(in.F32(), node.VerticalMultiplier);
  EXPECT_EQ(in.I32(), node.MinElevation);
  EXPECT_EQ(in.I32(), node.MaxElevation);
  EXPECT_EQ(in.I32(), node.DeltaMax);
  EXPECT_EQ(in.I32(), node.Level);
  EXPECT_EQ(in.I32(), node.CellShift);
  EXPECT_EQ(in.I32(), node.OriginX);
  EXPECT_EQ(in.I32(), node.OriginY);
  EXPECT_EQ(in.I32(), node.ChildIndex);
  // The file stores abs(GeometryIndex) - 1, so 0 is written as -1 and -4 as 3.
  EXPECT_EQ(in.I32(), std::abs(node.GeometryIndex) - 1);
  EXPECT_EQ(in.I32(), node.TextureMapId);
  const uint32_t texture_param = in.U32();
  EXPECT_EQ(texture_param, node.TextureParam);
  EXPECT_EQ(in.I32(), node.TextureFormat);
  const uint32_t table_offset = in.U32();
  // Pixels follow the fixed fields only when the node holds pixel data, and their count is the
  // texture param; a leaf whose param is a transform code has none.
  if (node.TexturePixels) {
    EXPECT_EQ(in.Bytes(texture_param),
              std::vector<uint8_t>(node.TexturePixels.get(),
                                   node.TexturePixels.get() + node.TextureParam));
  }
  if (node.IsLeaf()) {
    EXPECT_EQ(table_offset, 0u);
    return;
  }
  // For an inner node, the offset points just past its record and pixels, at a table of 256
  // absolute offsets; an empty slot holds 0, and each child's record must begin where its entry
  // points, which makes the order depth first by slot.
  EXPECT_EQ(table_offset, in.position());
  EXPECT_EQ(table_offset, start + 60 + (node.TexturePixels ? texture_param : 0));
  std::vector<uint32_t> table(256);
  for (auto& entry : table) entry = in.U32();
  for (int k = 0; k < 256; ++k) {
    const TerrainNode* child = node.Child(k);
    if (child == nullptr) {
      EXPECT_EQ(table[k], 0u) << "slot " << k;
      continue;
    }
    EXPECT_EQ(table[k], in.position()) << "slot " << k;
    ExpectNodeRecords(in, *child);
  }
}

TEST(TrnWriterTest, HeaderIsMagicVersionAndPaletteFlag) {
  for (const bool palette : {false, true}) {
    MemoryOutput out;
    WriterHarness harness(out);
    ASSERT_TRUE(harness.writer.WriteHeader(palette));
    // The header is 'T' 'R' 'N' 0, then the word 2, then the palette flag as a 32-bit word.
    EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{'T', 'R', 'N', 0, 2, 0, 0, 0,
                                                 static_cast<uint8_t>(palette), 0, 0, 0}));
  }
}

TEST(TrnWriterTest, SmallBuildReadsBackFieldByField) {
  auto tree = testing::MakeCoveredTree(32, 16);
  TerrainNode& root = *tree->root;
  testing::SetHeights(root, 32, 16, [](int x, int z) { return 900 + 37 * ((x * x + 3 * z) % 29); });
  // A negative multiplier and a different base on one child show that each node's floats are
  // written from that node.
  root.Child(1)->VerticalMultiplier = -1.5f;
  root.Child(1)->Base = 1000.0f;
  // The steps run in the order the builder's status lines show: interior elevations, normals,
  // deltas, then delta max.
  FillInteriorElevations(root);
  CalculateNormals(root, 32, 16);
  TriangulateDeltas(root);
  CalculateDeltaMax(root);

  MemoryOutput out;
  WriterHarness harness(out);
  ASSERT_TRUE(harness.writer.WriteHeader(false));
  ASSERT_TRUE(harness.writer.WriteTerrainWords(0, 10.0f / 256.0f, tree->list));
  ASSERT_TRUE(harness.writer.WriteNodeRecords(root));

  FieldReader in(out.Bytes());
  // Skips the 12-byte header.
  in.Bytes(12);
  EXPECT_EQ(in.I32(), 0);
  EXPECT_EQ(in.F32(), 10.0f / 256.0f);
  ASSERT_EQ(in.U32(), 3u);
  // The type code, the unit size and the count take 12 bytes, after the 12-byte header and before
  // the three offset words; the offsets are absolute, so the first record starts at byte 36.
  const uint32_t after_table = static_cast<uint32_t>(12 + 12 + 3 * 4);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(in.U32(), after_table + k * 5724);
  int packed = 0;
  int raw = 0;
  for (size_t k = 0; k < 3; ++k) ExpectGeometryRecord(in, tree->list.At(k), &packed, &raw);
  EXPECT_GT(packed, 0);
  EXPECT_GT(raw, 0);  // vertex grids full of normals do not shrink
  ExpectNodeRecords(in, root);
  EXPECT_TRUE(in.AtEnd());
  // Writing leaves geometry numbers in the tree: 1 for the root and 3 for child 1.
  EXPECT_EQ(root.GeometryIndex, 1);
  EXPECT_EQ(root.Child(1)->GeometryIndex, 3);
}

TEST(TrnWriterTest, LeafRootWithoutGeometryIsOneRecord) {
  // A lone leaf root has no child table and no geometry, so its record is just the 60 fixed bytes.
  auto root = CreateTerrainTree(16, 16, 2);
  MemoryOutput out;
  WriterHarness harness(out);
  ASSERT_TRUE(harness.writer.WriteNodeRecords(*root));
  ASSERT_EQ(out.Bytes().size(), 60u);
  FieldReader in(out.Bytes());
  ExpectNodeRecords(in, *root);
  const std::vector<uint8_t> minus_one(4, 0xFF);
  // Bytes 40 to 43 are the eleventh field, the geometry index: abs(0) - 1 = -1, written as four
  // 0xFF bytes.
  EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin() + 40, out.Bytes().begin() + 44), minus_one);
  EXPECT_EQ(in.position(), 60u);
}

std::unique_ptr<TerrainNode> DeepTreeWithTextures() {
  // Level 2 root: 16 leaves under slot 0, one Level 1 node with one leaf under slot 1.
  auto root = CreateTerrainTree(272, 16, 3);
  // The root and child 1 carry 5 and 2 pixel bytes, which are written right after their fixed
  // fields.
  root->TextureParam = 5;
  root->TexturePixels.reset(new uint8_t[5]{1, 2, 3, 4, 5});
  TerrainNode& leaf = *root->Child(0)->Child(3);
  leaf.TextureMapId = 2;
  leaf.TextureParam = 6;  // a transform code: no pixels follow
  root->Child(1)->Child(0)->GeometryIndex = -4;
  root->Child(1)->TextureParam = 2;
  root->Child(1)->TexturePixels.reset(new uint8_t[2]{9, 8});
  return root;
}

TEST(TrnWriterTest, ChildTablesPrecedeTheirSubtreesAndPointAtEachChild) {
  auto root = DeepTreeWithTextures();
  MemoryOutput out;
  WriterHarness harness(out);
  ASSERT_TRUE(harness.writer.WriteHeader(false));
  ASSERT_TRUE(harness.writer.WriteNodeRecords(*root));
  FieldReader in(out.Bytes());
  in.Bytes(12);
  ExpectNodeRecords(in, *root);
  EXPECT_TRUE(in.AtEnd());
  // 12 header bytes, 5 + 2 pixel bytes, 20 records of 60 bytes (root, two inner children, 17
  // leaves), and 3 child tables of 256 × 4 = 1024 bytes.
  EXPECT_EQ(out.Bytes().size(), 12u + 5 + 2 + 20 * 60 + 3 * 1024);
}

// Accepts writes up to a byte limit, and optionally refuses every seek.
class LimitedOutput final : public OutputStream {
 public:
  // A write that would go past |limit| fails, and from then on every write and seek fails; with
  // |seeks_fail|, every seek fails as well.
  LimitedOutput(size_t limit, bool seeks_fail) : limit_(limit), seeks_fail_(seeks_fail) {}
  bool Write(const void* data, size_t size) override {
    if (failed_ || memory_.Position() + size > limit_) {
      failed_ = true;
      return false;
    }
    return memory_.Write(data, size);
  }
  uint64_t Position() const override { return memory_.Position(); }
  bool Seek(uint64_t position) override {
    if (failed_ || seeks_fail_) {
      failed_ = true;
      return false;
    }
    return memory_.Seek(position);
  }
  bool Failed() const override { return failed_; }

 private:
  MemoryOutput memory_;
  size_t limit_;
  bool seeks_fail_;
  bool failed_ = false;
};

// Every failing write or seek fails the writer, and the failure is reported once, however
// many blocks are tried after it.
TEST(TrnWriterTest, EveryFailedWriteOrSeekIsReportedOnce) {
  auto root = DeepTreeWithTextures();
  auto tree = testing::MakeCoveredTree(32, 16);
  MemoryOutput whole;
  {
    WriterHarness harness(whole);
    ASSERT_TRUE(harness.writer.WriteTerrainWords(1, 1.0f, tree->list));
    ASSERT_TRUE(harness.writer.WriteNodeRecords(*root));
  }
  // The end of the terrain words: 12 bytes of fixed fields plus one 4-byte offset per geometry.
  const size_t words = 12 + 4 * tree->list.Count();
  const size_t size = whole.Bytes().size();
  struct Case {
    size_t limit;
    bool seeks_fail;
  };
  // The limits fall inside the first word, inside the first geometry record, in the node records
  // and on the very last byte; the last case accepts every write but refuses seeks, and it still
  // fails, so writing these blocks needs at least one seek.
  const Case cases[] = {{0, false},           {3, false},           {words + 20, false},
                        {size - 1200, false}, {size - 1100, false}, {size / 2 + 300, false},
                        {size - 1, false},    {size, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << (c.seeks_fail ? ", no seek" : ""));
    LimitedOutput out(c.limit, c.seeks_fail);
    WriterHarness harness(out);
    const bool words_written = harness.writer.WriteTerrainWords(1, 1.0f, tree->list);
    const bool nodes_written = harness.writer.WriteNodeRecords(*root);
    // Whichever call hits the limit fails; the writer then stays failed, so later pixel writes and
    // Commit also return false, and only one error is reported.
    EXPECT_FALSE(words_written && nodes_written);
    EXPECT_TRUE(harness.writer.Failed());
    EXPECT_FALSE(harness.writer.TextureBlock().WritePixels(nullptr, 0));
    EXPECT_FALSE(harness.writer.Commit());
    EXPECT_EQ(harness.status.errors(), std::vector<std::string>{"could not write t.trn"});
  }
}

TEST(TrnWriterTest, AnOutputThatCannotBeMadeIsReported) {
  testing::TempDir dir;
  testing::CaptureStatus status;
  Reporter reporter(&status);
  BlockCoder coder;
  const std::string path = dir.File("missing/a.trn");
  TrnWriter writer(reporter, coder, path);
  // The directory "missing" is never created, so creating the file fails and the report names the
  // full path.
  EXPECT_FALSE(writer.Create());
  EXPECT_EQ(status.errors(), std::vector<std::string>{"could not create " + path});
}

}  // namespace
}  // namespace dunecast
