/*
 * Reads files built by WriteTestTrn back through ReadTrnBytes and ReadTrnFile and checks the
 * parsed model field by field: header, geometry records, the node tree with its child tables,
 * texture blocks in TRACK, tiled, bordered and national layouts, palette blocks packed or raw, and
 * the messages for unreadable files. Small helpers build texture words and patterned pixel runs,
 * and ExpectImage compares an image's size and the bytes its view picks out of the file. Expected
 * positions follow the writer's layout: a 12-byte header, 12 bytes of terrain words, one 4-byte
 * offset per geometry, then the records.
 */
#include "trn/trn_reader.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::GetU32;
using testing::MakeTestTerrain;
using testing::PutU32;
using testing::TestTrn;
using testing::WriteTestTrn;

// Returns the parsed file, or, after recording a failure with the reader's message, an empty
// TrnFile so the caller's later checks fail instead of touching a failed Result.
TrnFile ReadOk(const std::vector<uint8_t>& bytes, const TrnReadOptions& options = {}) {
  Result<TrnFile> result = ReadTrnBytes(bytes, options);
  EXPECT_TRUE(result.ok()) << result.message();
  if (!result.ok()) return TrnFile{};
  return std::move(*result);
}

// Compares every entry: 256 DeltaIndex values, 290 DeltaOrder values and 289 vertices with
// reserved word, delta code, elevation and all three normal components.
void ExpectSameGeometry(const testing::TestGeometry& expected, const GeometryRecord& actual) {
  for (int k = 0; k < 256; ++k) ASSERT_EQ(actual.delta_index[k], expected.delta_index[k]) << k;
  for (int k = 0; k < 290; ++k) ASSERT_EQ(actual.delta_order[k], expected.delta_order[k]) << k;
  for (int v = 0; v < 289; ++v) {
    const TrnVertex& a = actual.vertices[v];
    const testing::TestVertex& e = expected.vertices[v];
    ASSERT_EQ(a.reserved, e.reserved);
    ASSERT_EQ(a.delta_code, e.code) << v;
    ASSERT_EQ(a.elevation, e.elevation) << v;
    ASSERT_EQ(a.normal_x, e.normal[0]);
    ASSERT_EQ(a.normal_y, e.normal[1]);
    ASSERT_EQ(a.normal_z, e.normal[2]);
  }
}

TEST(TrnReaderTest, PagedTerrainReadsBackFieldByField) {
  TestTrn trn = MakeTestTerrain(32, 16, testing::Hills);
  trn.nodes[2].pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  trn.nodes[0].pixels = {9, 9, 9, 9};  // propagated pixels before a child table
  // The packed and raw runs must give the same model and positions; only the sections' packed
  // flags differ.
  for (bool pack : {true, false}) {
    trn.pack_sections = pack;
    const std::vector<uint8_t> bytes = WriteTestTrn(trn);
    const TrnFile file = ReadOk(bytes);
    ASSERT_EQ(file.nodes.size(), 3u);
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(file.header.version, 2u);
    EXPECT_EQ(file.header.palette_flag, 0u);
    EXPECT_FALSE(file.palette.has_value());
    EXPECT_EQ(file.terrain.position, 12u);
    EXPECT_EQ(file.terrain.terrain_type, kTerrainPaged);
    EXPECT_EQ(file.terrain.unit_size, 0.0390625f);
    ASSERT_EQ(file.terrain.geometry_count, 3u);
    // Records start at 36 = 12 + 12 + 3 offsets of 4 bytes and lie 5724 bytes apart in both runs.
    EXPECT_EQ(file.terrain.geometry_offsets, (std::vector<uint32_t>{36, 36 + 5724, 36 + 2 * 5724}));
    ASSERT_EQ(file.geometries.size(), 3u);
    EXPECT_EQ(file.geometries[0].position, 36u);
    for (int g = 0; g < 3; ++g) ExpectSameGeometry(trn.geometries[g], file.geometries[g]);
    bool any_packed = false;
    for (const GeometryRecord& record : file.geometries) {
      for (const GeometrySection& section : record.sections) any_packed |= section.packed;
    }
    EXPECT_EQ(any_packed, pack);

    EXPECT_EQ(file.texture.texture_count, 0u);
    // A paged terrain with no textures still has an 8-byte texture block, and the nodes start
    // where it ends.
    EXPECT_EQ(file.texture.end, file.texture.position + 8);
    EXPECT_EQ(file.node_start, file.texture.end);

    const TrnNode& root = file.nodes[0];
    EXPECT_EQ(root.position, file.node_start);
    EXPECT_EQ(root.level, 1);
    EXPECT_EQ(root.cell_shift, 12);
    EXPECT_EQ(root.geometry_number, 0);
    EXPECT_EQ(root.min_elevation, trn.nodes[0].min_elevation);
    EXPECT_EQ(root.max_elevation, trn.nodes[0].max_elevation);
    EXPECT_EQ(root.delta_max, trn.nodes[0].delta_max);
    EXPECT_EQ(root.texture_param, 4u);
    // The root's 4 propagated pixel bytes follow its 60-byte record, so its table starts at +64
    // and its first child after 256 slots of 4 bytes, at +64 + 1024.
    EXPECT_EQ(root.child_table_offset, root.position + 64);
    EXPECT_EQ(root.child_table_position, root.position + 64);
    ASSERT_EQ(root.child_table.size(), 256u);
    EXPECT_EQ(root.child_table[0], file.nodes[1].position);
    EXPECT_EQ(root.child_table[1], file.nodes[2].position);
    // A zero slot is empty; children holds node indices, with -1 for an empty slot.
    EXPECT_EQ(root.child_table[2], 0u);
    EXPECT_EQ(root.children[1], 2);
    EXPECT_EQ(root.children[16], -1);
    EXPECT_EQ(file.nodes[1].position, root.position + 64 + 1024);

    const TrnNode& right = file.nodes[2];
    EXPECT_EQ(right.parent, 0);
    EXPECT_EQ(right.slot, 1);
    EXPECT_EQ(right.child_index, 1);
    // The child in slot 1 starts 16 units across, one level below the root.
    EXPECT_EQ(right.origin_x, 16);
    EXPECT_EQ(right.origin_y, 0);
    EXPECT_EQ(right.level, 0);
    EXPECT_EQ(right.child_table_offset, 0u);
    EXPECT_TRUE(right.child_table.empty());
    const auto pixels = file.View(right.pixels);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.end()), trn.nodes[2].pixels);
    // The last node read ends exactly at the end of the file.
    EXPECT_EQ(right.end, file.size());
  }
}

// A default TestTrn with one node has no geometry, so geometry_number is -1, and the leaf's
// 60-byte record ends the file.
TEST(TrnReaderTest, SingleLeafRootWithoutGeometry) {
  TestTrn trn;
  trn.nodes.emplace_back();
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  ASSERT_EQ(file.nodes.size(), 1u);
  EXPECT_EQ(file.nodes[0].geometry_number, -1);
  EXPECT_TRUE(file.geometries.empty());
  EXPECT_EQ(file.nodes[0].position + 60, file.size());
}

// seed + i * 7 wraps modulo 256, so runs with different seeds differ and a misplaced view shows up
// in the comparison.
std::vector<uint8_t> Filled(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A TRACK or tiled terrain of one leaf that carries texture id |id|.
TestTrn LeafTerrain(uint32_t terrain_type, int32_t id) {
  TestTrn trn = MakeTestTerrain(16, 16, testing::Hills);
  trn.terrain_type = terrain_type;
  trn.nodes[0].texture_map_id = id;
  trn.nodes[0].texture_param = 3;
  return trn;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : words) PutU32(bytes, word);
  return bytes;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

void ExpectImage(const TrnFile& file, const TextureImage& image, uint32_t width, uint32_t rows,
                 const std::vector<uint8_t>& pixels) {
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.rows, rows);
  const auto view = file.View(image.pixels);
  EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), pixels);
}

// Words are count 2, national 0, size 8 by 8 and format 3, giving 2 bytes per pixel; the four
// 128-byte images are both maps then both companions, so companions[1] is images[3]. The leaf
// keeps its map id and param and has no pixels of its own.
TEST(TrnReaderTest, TrackMapsAsTheSizeWordsSay) {
  TestTrn trn = LeafTerrain(kTerrainTrack, 1);
  trn.texture_block = Words({2, 0, 8, 8, 3});
  std::vector<std::vector<uint8_t>> images;
  for (uint8_t i = 0; i < 4; ++i) images.push_back(Filled(8 * 8 * 2, 40 * i));
  for (const auto& image : images) Append(trn.texture_block, image);
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  const TextureBlock& t = file.texture;
  EXPECT_EQ(t.texture_count, 2u);
  EXPECT_EQ(t.bytes_per_pixel, 2u);
  EXPECT_EQ(t.texture_format, 3u);
  ASSERT_EQ(t.maps.size(), 2u);
  ASSERT_EQ(t.companions.size(), 2u);
  ExpectImage(file, t.maps[0], 8, 8, images[0]);
  ExpectImage(file, t.maps[1], 8, 8, images[1]);
  ExpectImage(file, t.companions[1], 8, 8, images[3]);
  EXPECT_EQ(t.layout, "as the size words say");
  EXPECT_EQ(file.nodes[0].texture_map_id, 1);
  EXPECT_EQ(file.nodes[0].texture_param, 3u);
  EXPECT_TRUE(file.nodes[0].pixels.length == 0);
}

// With a count of 0 the block is its five words alone, 20 bytes.
TEST(TrnReaderTest, TrackWithoutMapsHasOnlyItsWords) {
  TestTrn trn = LeafTerrain(kTerrainTrack, -1);
  trn.nodes[0].texture_param = 0;
  trn.texture_block = Words({0, 0, 0, 0, 3});
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  EXPECT_TRUE(file.texture.maps.empty());
  EXPECT_EQ(file.texture.end, file.texture.position + 20);
}

TEST(TrnReaderTest, TrackBorderedMapsAreWrittenWiderThanTheirSizeWords) {
  // Maps of 2 tiles of 126 pixels (PixelsPerGrid 8): the size words say 254, the bordered
  // map is 256 a side; the companion, 124 pixels in 2 tiles of 62, becomes 128 a side.
  TestTrn trn = LeafTerrain(kTerrainTrack, 0);
  trn.texture_block = Words({1, 0, 254, 254, 2});
  const std::vector<uint8_t> map = Filled(256 * 256 * 2, 1);
  const std::vector<uint8_t> companion = Filled(128 * 128 * 2, 2);
  Append(trn.texture_block, map);
  Append(trn.texture_block, companion);
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  ASSERT_EQ(file.texture.maps.size(), 1u);
  ExpectImage(file, file.texture.maps[0], 256, 256, map);
  ExpectImage(file, file.texture.companions[0], 128, 128, companion);
  EXPECT_EQ(file.texture.layout, "bordered maps of 2 tiles of 126 pixels a side");
  // The root follows straight after the texture block, so the reader took exactly the bordered
  // lengths, 256 * 256 * 2 and 128 * 128 * 2 bytes.
  EXPECT_EQ(file.nodes[0].position, file.texture.end);
}

TEST(TrnReaderTest, TiledBlocksSayHowLongTheyAre) {
  TestTrn trn = LeafTerrain(kTerrainQuarry, 31);
  // 32 tiles of 4 by 6, format 3; each map's 16 tiles are followed by its 16 half-size companions
  // of 2 by 3, so tiles[17] is tile 1 of map 1 and companion_tiles[31] the last half.
  trn.texture_block = Words({32, 0, 4, 6, 3});
  std::vector<std::vector<uint8_t>> tiles, halves;
  for (int map = 0; map < 2; ++map) {
    for (int t = 0; t < 16; ++t) {
      tiles.push_back(Filled(4 * 6 * 2, static_cast<uint8_t>(map * 16 + t)));
      Append(trn.texture_block, tiles.back());
    }
    for (int t = 0; t < 16; ++t) {
      halves.push_back(Filled(2 * 3 * 2, static_cast<uint8_t>(100 + map * 16 + t)));
      Append(trn.texture_block, halves.back());
    }
  }
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  const TextureBlock& t = file.texture;
  ASSERT_TRUE(t.has_tiles);
  // In this layout pixels follow the five words directly, with no image header.
  EXPECT_FALSE(t.has_image_header);
  ASSERT_EQ(t.tiles.size(), 32u);
  ASSERT_EQ(t.companion_tiles.size(), 32u);
  ExpectImage(file, t.tiles[0], 4, 6, tiles[0]);
  ExpectImage(file, t.tiles[17], 4, 6, tiles[17]);
  ExpectImage(file, t.companion_tiles[31], 2, 3, halves[31]);
}

TEST(TrnReaderTest, NationalBorderedWholeMapThenTiles) {
  // The whole map: 2 tiles of 30 pixels (PixelsPerGrid 2), size words 62 x 62, written as 64
  // rows of 62 pixels; its companion (30 pixels, 2 tiles of 14) as 32 rows of 31 pixels.
  TestTrn trn = LeafTerrain(kTerrainTiled, 5);
  trn.texture_block = Words({16, 1, 62, 62, 3});
  const std::vector<uint8_t> whole = Filled(62 * 64 * 2, 3);
  const std::vector<uint8_t> companion = Filled(31 * 32 * 2, 4);
  Append(trn.texture_block, whole);
  Append(trn.texture_block, companion);
  // After the whole map and its companion come three words for the tiles, 6 by 6 with format 3,
  // then 16 tiles and 16 companions of 3 by 3.
  Append(trn.texture_block, Words({6, 6, 3}));
  for (int t = 0; t < 16; ++t) Append(trn.texture_block, Filled(6 * 6 * 2, 50));
  std::vector<uint8_t> last_half;
  for (int t = 0; t < 16; ++t) {
    last_half = Filled(3 * 3 * 2, static_cast<uint8_t>(t));
    Append(trn.texture_block, last_half);
  }
  const TrnFile file = ReadOk(WriteTestTrn(trn));
  const TextureBlock& t = file.texture;
  EXPECT_EQ(t.national, 1u);
  ASSERT_EQ(t.maps.size(), 1u);
  ExpectImage(file, t.maps[0], 62, 64, whole);
  ExpectImage(file, t.companions[0], 31, 32, companion);
  ASSERT_EQ(t.tiles.size(), 16u);
  EXPECT_EQ(t.tile_width, 6u);
  ExpectImage(file, t.companion_tiles[15], 3, 3, last_half);
  EXPECT_EQ(t.layout, "bordered whole map of 2 tiles of 30 pixels a side");
}

TEST(TrnReaderTest, TerFileGivesMapsOfDifferentSizes) {
  // Maps of 16 and 10 pixels: no single size fits both, so only the .ter file can tell.
  TestTrn trn = LeafTerrain(kTerrainTrack, 0);
  trn.texture_block = Words({2, 0, 16, 16, 3});
  const std::vector<uint8_t> a = Filled(16 * 16 * 2, 1), b = Filled(10 * 10 * 2, 2);
  // The block holds map a, map b, then companion a, companion b.
  for (const auto* image : {&a, &b, &a, &b}) Append(trn.texture_block, *image);
  const std::vector<uint8_t> bytes = WriteTestTrn(trn);

  // Without hints no single map length fits, so the read must fail.
  const Result<TrnFile> blind = ReadTrnBytes(bytes);
  ASSERT_FALSE(blind.ok());
  EXPECT_NE(blind.message().find("no pixel length its layout allows"), std::string::npos)
      << blind.message();

  // What the .ter file of these maps says (check/texture_map_hints_of_specifier.h).
  TextureMapHints hints;
  // One hint per map, in map order; the second gives 10 by 10, which lets the reader split the
  // block as a, b, a, b.
  hints.maps = {{1, 16, 16, true, 16, 16}, {1, 10, 10, true, 10, 10}};
  TrnReadOptions options;
  options.hints = &hints;
  const TrnFile file = ReadOk(bytes, options);
  ASSERT_EQ(file.texture.maps.size(), 2u);
  ExpectImage(file, file.texture.maps[1], 10, 10, b);
  ExpectImage(file, file.texture.companions[0], 16, 16, a);
  EXPECT_EQ(file.texture.layout, "map sizes from the .ter file");
}

TEST(TrnReaderTest, PaletteBlockPackedOrRaw) {
  TestTrn trn = testing::MakePaletteTerrain(testing::Hills);
  for (bool packed : {true, false}) {
    trn.palette->packed = packed;
    const TrnFile file = ReadOk(WriteTestTrn(trn));
    ASSERT_TRUE(file.palette.has_value());
    const PaletteBlock& p = *file.palette;
    EXPECT_EQ(p.position, 12u);
    EXPECT_EQ(p.first_index, 10u);
    EXPECT_EQ(p.color_count, 5u);
    EXPECT_EQ(p.packed_flag, packed ? 1u : 0u);
    EXPECT_EQ(p.colors.bytes, trn.palette->colors);
    EXPECT_EQ(p.lookup555.bytes, trn.palette->lookup555);
    EXPECT_EQ(p.lookup565.bytes, trn.palette->lookup565);
    EXPECT_EQ(p.lookup565.packed, packed);
    // Raw, the 565 lookup takes its full 65536 bytes; packed it is stored in fewer.
    EXPECT_EQ(p.lookup565.stored.length < 65536, packed);
    EXPECT_EQ(file.terrain.position, p.end);
  }
  trn.palette->packed = false;
  // Raw, the terrain words follow the 12-byte header, the three palette words and the 768-, 32768-
  // and 65536-byte tables.
  EXPECT_EQ(ReadOk(WriteTestTrn(trn)).terrain.position, 12u + 12 + 768 + 32768 + 65536);
}

// A block of |size| bytes that packs to exactly |size| bytes.
std::vector<uint8_t> BlockPackingToItsOwnSize(size_t size) {
  // Tries seeds and lengths of a leading zero run until ReferencePack returns exactly |size|
  // bytes; the rest is filled from a linear congruential sequence, taking bits 16 to 23 of each
  // state. Returns empty if no pair matches within seeds 1 to 49.
  for (uint32_t seed = 1; seed < 50; ++seed) {
    for (size_t zeros = 0; zeros < size; ++zeros) {
      std::vector<uint8_t> block(size, 0);
      uint32_t state = seed;
      for (size_t i = zeros; i < size; ++i) {
        state = state * 1103515245 + 12345;
        block[i] = static_cast<uint8_t>(state >> 16);
      }
      if (testing::ReferencePack(block).size() == size) return block;
    }
  }
  return {};
}

// A length word equal to the table's size fits both raw bytes and a packed stream of that length;
// the reader decodes to decide and sets length_was_size either way.
TEST(TrnReaderTest, PackedTableAsLongAsTheTableIsDecidedByDecoding) {
  TestTrn trn = testing::MakePaletteTerrain(testing::Hills);
  // Raw colours stored with a length word equal to their size.
  std::vector<uint8_t> raw = Words({768});
  Append(raw, trn.palette->colors);
  trn.palette->stored_colors = raw;
  TrnFile file = ReadOk(WriteTestTrn(trn));
  EXPECT_TRUE(file.palette->colors.length_was_size);
  EXPECT_FALSE(file.palette->colors.packed);
  EXPECT_EQ(file.palette->colors.bytes, trn.palette->colors);

  // A packed stream of exactly 768 bytes.
  const std::vector<uint8_t> block = BlockPackingToItsOwnSize(768);
  ASSERT_EQ(block.size(), 768u);
  std::vector<uint8_t> stream = Words({768});
  Append(stream, testing::ReferencePack(block));
  trn.palette->stored_colors = stream;
  file = ReadOk(WriteTestTrn(trn));
  EXPECT_TRUE(file.palette->colors.length_was_size);
  EXPECT_TRUE(file.palette->colors.packed);
  EXPECT_EQ(file.palette->colors.bytes, block);
}

TEST(TrnReaderTest, ReadTrnFileNamesTheFile) {
  testing::TempDir dir;
  // A file that does not exist gives a message containing "cannot read".
  const Result<TrnFile> missing = ReadTrnFile(dir.File("none.trn"));
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("cannot read"), std::string::npos);

  const std::string path =
      dir.WriteBytes("t.trn", WriteTestTrn(MakeTestTerrain(16, 16, testing::Hills)));
  EXPECT_TRUE(ReadTrnFile(path).ok());
  // Six bytes, the magic and part of the next word, are too short for a header.
  const std::string bad = dir.WriteBytes("bad.trn", {'T', 'R', 'N', 0, 2, 0});
  const Result<TrnFile> truncated = ReadTrnFile(bad);
  // rfind from 0 checks that the message starts with the path followed by ": truncated file".
  EXPECT_EQ(truncated.message().rfind(bad + ": truncated file", 0), 0u) << truncated.message();
}

}  // namespace
}  // namespace dunecast
