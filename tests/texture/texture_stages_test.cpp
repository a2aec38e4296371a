/*
 * Checks the texture stages, which load a spec's maps and their companions, write a texture block
 * of header words and pixel data into a TextureBlockBytes, and mark or fill the terrain tree's
 * leaves. The fixture writes each picture into a temporary directory with Picture and names it in
 * a record with Map; a BlockReader then walks the block in order, words first, and each test
 * checks it has nothing left. Status lines and the last error come from the TextureHarness, and
 * the final test requires a pooled run to match a single-threaded run byte for byte and line for
 * line.
 */
#include "texture/texture_stages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "texture/pixel_reduction.h"
#include "texture_fixture.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::AddMap;
using testing::AddPlacement;
using testing::BlockReader;
using testing::DistinctColors;
using testing::DistinctWords;
using testing::LeafAt;
using testing::LoadedPicture;
using testing::MakeTree;
using testing::MapRecord;
using testing::PixelBytes;
using testing::PixelFunction;
using testing::Placement;
using testing::TempDir;
using testing::TextureHarness;
using testing::TextureSpec;
using testing::WriteMap;

// Each test gets its own temporary directory and its own output block.
class TextureStages : public ::testing::Test {
 protected:
  // Writes a picture named |name| (24-bit unless |depth| says otherwise) and returns it as
  // the stage will hold it.
  LoadedPicture Picture(const std::string& name, int side, int tag, int depth = 24,
                        int interior = 0) {
    // 16-bit pictures take distinct words and 2 bytes a pixel, others distinct colours and 3;
    // interior is the tile interior side of a bordered picture, 0 for a plain one.
    LoadedPicture picture{depth == 16 ? DistinctWords(tag) : DistinctColors(tag), side,
                          depth == 16 ? 2 : 3, interior};
    // The file must exist before a stage runs, since the stages read their maps from disk.
    WriteMap(dir_, name, side, side, depth, picture.value);
    return picture;
  }
  // Only names a file in the directory; it need not exist, which the error cases rely on.
  TextureMapRecord Map(const std::string& name, int coverage, int pixels_per_grid) {
    return MapRecord(dir_.File(name), coverage, pixels_per_grid);
  }
  // The harness's last reported error, or empty when there is none.
  std::string ErrorOf(const TextureHarness& harness) const {
    const auto errors = harness.status.errors();
    return errors.empty() ? "" : errors.back();
  }
  // Reads one word per expected value, in order, so the list must follow the block's header order.
  static void ExpectWords(BlockReader& reader, const std::vector<uint32_t>& words) {
    for (const uint32_t word : words) EXPECT_EQ(reader.Word(), word);
  }

  TempDir dir_;
  testing::TextureBlockBytes out_;
};

TEST_F(TextureStages, TrackWritesEveryMapThenEveryCompanionWhole) {
  TerrainSpec spec = TextureSpec(kTerrainTrack, kTexture888);
  const LoadedPicture maps[] = {Picture("a.tga", 256, 1), Picture("b.tga", 256, 2)};
  const LoadedPicture companions[] = {Picture("aa.tga", 256, 3), Picture("ba.tga", 256, 4)};
  AddMap(spec, Map("a.tga", 32, 8));
  AddMap(spec, Map("b.tga", 32, 8));
  AddPlacement(spec, Placement(1, 48, 16, 3));
  auto root = MakeTree(512, 512, kTexture888);
  TextureHarness harness;

  // The expected header words: 2 maps, then 0, a side of 256 by 256, and the format.
  ASSERT_TRUE(BuildTrackTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  ExpectWords(reader, {2, 0, 256, 256, kTexture888});
  // All maps come first in record order, then every companion in the same order, each written
  // whole.
  for (const LoadedPicture& picture : {maps[0], maps[1], companions[0], companions[1]}) {
    EXPECT_EQ(reader.Take(256 * 256 * 3), picture.Whole());
  }
  EXPECT_EQ(reader.Remaining(), 0u);

  // Placement(1, 48, 16, 3) gives leaf (1, 3) the map index 1 and the parameter 3.
  const TerrainNode& leaf = *LeafAt(*root, 1, 3);
  EXPECT_EQ(leaf.TextureMapId, 1);
  EXPECT_EQ(leaf.TextureParam, 3u);
  const std::string a = dir_.File("a.tga"), b = dir_.File("b.tga");
  // Maps are read first, then companions, then placements; the names count records from 1.
  EXPECT_EQ(harness.status.lines(),
            (std::vector<std::string>{"Reading " + a + " for TextureMapFile_1",
                                      "Reading " + b + " for TextureMapFile_2",
                                      "Reading " + dir_.File("aa.tga") + " for TextureMapFile_1",
                                      "Reading " + dir_.File("ba.tga") + " for TextureMapFile_2",
                                      "Placing " + b + " for TexturePlacement_1"}));
}

// 252 pixels at 8 per grid: two tiles of 126 a side; the companion has two tiles of 62.
TEST_F(TextureStages, TrackWithBorderedMaps) {
  TerrainSpec spec = TextureSpec(kTerrainTrack, kTexture888);
  const LoadedPicture map = Picture("a.tga", 252, 1, 24, 126);
  const LoadedPicture companion = Picture("aa.tga", 124, 2, 24, 62);
  AddMap(spec, Map("a.tga", 32, 8));
  auto root = MakeTree(256, 256, kTexture888);
  TextureHarness harness;

  ASSERT_TRUE(BuildTrackTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  // The header gives 254 a side while the block holds the loaded 256-pixel map and 128-pixel
  // companion.
  ExpectWords(reader, {1, 0, 254, 254, kTexture888});
  EXPECT_EQ(reader.Take(256 * 256 * 3), map.Whole());
  EXPECT_EQ(reader.Take(128 * 128 * 3), companion.Whole());
  EXPECT_EQ(reader.Remaining(), 0u);
}

// Three 64-pixel maps of 16-bit words in a 555 build: tiles of 16, companion tiles of 8.
TEST_F(TextureStages, QuarryWritesSixteenTilesAndSixteenCompanionTilesPerMap) {
  TerrainSpec spec = TextureSpec(kTerrainQuarry, kTexture555);
  std::vector<LoadedPicture> maps, companions;
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i));
    maps.push_back(Picture(name + ".tga", 64, i, 16));
    companions.push_back(Picture(name + "a.tga", 64, i + 8, 16));
    AddMap(spec, Map(name + ".tga", 64, 1));
  }
  AddPlacement(spec, Placement(2, 0, 0, 5));
  AddPlacement(spec, Placement(0, 16, 16));
  auto root = MakeTree(256, 256, kTexture555);
  TextureHarness harness;

  ASSERT_TRUE(BuildTiledTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  // 48 is three maps of 16 tiles each, every tile 16 pixels a side.
  ExpectWords(reader, {48, 0, 16, 16, kTexture555});
  for (int i = 0; i < 3; ++i) {
    // Each map's 16 tiles are followed by its companion's 16 tiles of 8 pixels, half the map's.
    EXPECT_EQ(reader.Take(16 * 16 * 16 * 2), maps[static_cast<size_t>(i)].Tiles(16, 16)) << i;
    EXPECT_EQ(reader.Take(16 * 8 * 8 * 2), companions[static_cast<size_t>(i)].Tiles(8, 8)) << i;
  }
  EXPECT_EQ(reader.Remaining(), 0u);

  // Maps are placed in map order: map 1's placement (the second) first, then map 3's.
  EXPECT_EQ(LeafAt(*root, 5, 9)->TextureMapId, 2 * 16 + 1 * 4 + 2);
  EXPECT_EQ(LeafAt(*root, 5, 9)->TextureParam, 5u);
  // The third map's ids run from 32 to 47: its index 2 times 16 plus a tile number.
  EXPECT_EQ(LeafAt(*root, 0, 0)->TextureMapId, 32);
  EXPECT_EQ(LeafAt(*root, 15, 15)->TextureMapId, 47);
  EXPECT_EQ(LeafAt(*root, 1, 1)->TextureMapId, 32);  // map 1's id overwritten by map 3's
  const auto lines = harness.status.lines();
  // The last two lines are the placements, in map order.
  EXPECT_EQ(lines[lines.size() - 2], "Placing " + dir_.File("a.tga") + " for TexturePlacement_2");
  EXPECT_EQ(lines.back(), "Placing " + dir_.File("c.tga") + " for TexturePlacement_1");
}

// 504 pixels at 2 per grid are 4 x 4 tiles of 126; tiles of 128 with their borders.
TEST_F(TextureStages, BajaWithBorderedMaps) {
  TerrainSpec spec = TextureSpec(kTerrainTiled, kTexture888);
  const LoadedPicture map = Picture("a.tga", 504, 1, 24, 126);
  const LoadedPicture companion = Picture("aa.tga", 248, 2, 24, 62);
  AddMap(spec, Map("a.tga", 256, 2));
  AddPlacement(spec, Placement(0, 0, 0));
  auto root = MakeTree(256, 256, kTexture888);
  TextureHarness harness;

  ASSERT_TRUE(BuildTiledTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  // 16 tiles of 128 pixels: an interior of 126 with its borders.
  ExpectWords(reader, {16, 0, 128, 128, kTexture888});
  EXPECT_EQ(reader.Take(16 * 128 * 128 * 3), map.Tiles(128, 128));
  // The 248-pixel companion is 4 x 4 tiles of 62, written as tiles of 64.
  EXPECT_EQ(reader.Take(16 * 64 * 64 * 3), companion.Tiles(64, 64));
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_EQ(LeafAt(*root, 15, 0)->TextureMapId, 12);
}

// The whole map is the second map, written last row first; its companion is narrower than
// half the map, so the rest of each of its rows is 0. The first map is tiled.
TEST_F(TextureStages, NationalWritesTheWholeMapInFront) {
  TerrainSpec spec = TextureSpec(kTerrainTiled, kTexture888, true);
  const LoadedPicture tiled = Picture("a.tga", 64, 1);
  const LoadedPicture tiled_companion = Picture("aa.tga", 64, 2);
  const LoadedPicture whole = Picture("b.tga", 64, 3);
  const LoadedPicture whole_companion = Picture("ba.tga", 16, 4);
  AddMap(spec, Map("a.tga", 64, 1));
  AddMap(spec, Map("b.tga", 64, 1));
  // This placement is for the whole map; the expected lines show no placing line for it.
  AddPlacement(spec, Placement(1, 0, 0));
  AddPlacement(spec, Placement(0, 0, 0, 2));
  auto root = MakeTree(256, 256, kTexture888);
  TextureHarness harness;

  ASSERT_TRUE(BuildTiledTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  // A second word of 1 puts the whole map in front: 64 rows last first, then 16 companion rows
  // widened to 32 pixels.
  ExpectWords(reader, {16, 1, 64, 64, kTexture888});
  EXPECT_EQ(reader.Take(64 * 64 * 3), whole.RowsLastFirst(64));
  EXPECT_EQ(reader.Take(16 * 32 * 3), whole_companion.RowsLastFirst(32));
  // A second header of three words starts the tiled maps.
  ExpectWords(reader, {16, 16, kTexture888});
  EXPECT_EQ(reader.Take(16 * 16 * 16 * 3), tiled.Tiles(16, 16));
  EXPECT_EQ(reader.Take(16 * 8 * 8 * 3), tiled_companion.Tiles(8, 8));
  EXPECT_EQ(reader.Remaining(), 0u);

  // Only the tiled map is placed.
  EXPECT_EQ(LeafAt(*root, 4, 4)->TextureMapId, 5);
  EXPECT_EQ(LeafAt(*root, 4, 4)->TextureParam, 2u);
  const auto lines = harness.status.lines();
  // The whole map and its companion give no reading line.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Reading " + dir_.File("a.tga") + " for TextureMapFile_1",
                       "Reading " + dir_.File("aa.tga") + " for TextureMapFile_1",
                       "Placing " + dir_.File("a.tga") + " for TexturePlacement_2"}));
}

// 252 pixels at 8 per grid are a bordered whole map (tiles of one cell, interior 126), its
// companion bordered at 4 per grid. With a third map the second is tiled as well and keeps
// its companion's 4 per grid there: 63 grids of 4 pixels are its 252 pixels, so its tiles are
// written (at 8 per grid it would be too small); its half-size companion is then too small,
// as every unbordered tiled companion of half its map's size is.
TEST_F(TextureStages, NationalTilesTheWholeMapAtItsCompanionsScale) {
  TerrainSpec spec = TextureSpec(kTerrainTiled, kTexture888, true);
  const LoadedPicture first = Picture("a.tga", 64, 1);
  // Written only so the first map's companion exists; its tiles are skipped below.
  Picture("aa.tga", 64, 2);
  const LoadedPicture whole = Picture("b.tga", 252, 3, 24, 126);
  const LoadedPicture whole_companion = Picture("ba.tga", 124, 4, 24, 62);
  AddMap(spec, Map("a.tga", 64, 1));
  AddMap(spec, Map("b.tga", 63, 8));
  // c.tga is never written, but the stage fails on ba.tga first.
  AddMap(spec, Map("c.tga", 64, 1));
  auto root = MakeTree(256, 256, kTexture888);
  TextureHarness harness;

  // The stage fails, yet what it wrote before the failure stays in the block.
  EXPECT_FALSE(BuildTiledTextures(harness.context, spec, *root, out_));
  EXPECT_EQ(ErrorOf(harness), "texture map too small: " + dir_.File("ba.tga"));
  BlockReader reader(out_.Bytes());
  // 32 is two tiled maps of 16 tiles; the whole map is 254 rows of 256 pixels, its companion 127
  // rows of 128.
  ExpectWords(reader, {32, 1, 254, 254, kTexture888});
  EXPECT_EQ(reader.Take(256 * 254 * 3), whole.RowsLastFirst(254));
  EXPECT_EQ(reader.Take(128 * 127 * 3), whole_companion.RowsLastFirst(127));
  ExpectWords(reader, {16, 16, kTexture888});
  EXPECT_EQ(reader.Take(16 * 16 * 16 * 3), first.Tiles(16, 16));
  // The first map's companion tiles are read without a check.
  reader.Take(16 * 8 * 8 * 3);
  // The whole map tiled again without borders: the same pixel values, a side of 252 and no
  // interior.
  const LoadedPicture unbordered{whole.value, 252, 3, 0};
  EXPECT_EQ(reader.Take(16 * 16 * 16 * 3), unbordered.Tiles(16, 16));
  // Nothing of the failed companion or of the third map follows.
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST_F(TextureStages, WithoutMapsTheHeaderWordsStandAlone) {
  // The quarry and tiled types both run BuildTiledTextures.
  for (const int type : {kTerrainTrack, kTerrainQuarry, kTerrainTiled, kTerrainPaged}) {
    TerrainSpec spec = TextureSpec(type, kTexture565);
    // Propagation is asked for, yet the paged stage gives the root no texture without maps.
    spec.UpPropagateTextures = 1;
    auto root = MakeTree(256, 256, kTexture565);
    TextureHarness harness;
    testing::TextureBlockBytes out;
    const auto stage = type == kTerrainTrack   ? BuildTrackTextures
                       : type == kTerrainPaged ? BuildPagedTextures
                                               : BuildTiledTextures;
    ASSERT_TRUE(stage(harness.context, spec, *root, out));
    BlockReader reader(out.Bytes());
    if (type == kTerrainPaged) {
      // The paged block has just two words, none for a tile size or format.
      ExpectWords(reader, {0, 0});
      EXPECT_EQ(root->TexturePixels, nullptr);
    } else {
      ExpectWords(reader, {0, 0, 0, 0, kTexture565});
    }
    EXPECT_EQ(reader.Remaining(), 0u) << type;
  }
}

TEST_F(TextureStages, PagedFillsTheLeavesAndPropagates) {
  TerrainSpec spec = TextureSpec(kTerrainPaged, kTexture888);
  const LoadedPicture map = Picture("a.tga", 64, 1);
  AddMap(spec, Map("a.tga", 64, 1));  // 4 x 4 leaves of 16 x 16 pixels
  AddPlacement(spec, Placement(0, 16, 0));
  spec.UpPropagateTextures = 1;
  auto root = MakeTree(256, 256, kTexture888);
  TextureHarness harness;

  ASSERT_TRUE(BuildPagedTextures(harness.context, spec, *root, out_)) << ErrorOf(harness);
  BlockReader reader(out_.Bytes());
  ExpectWords(reader, {0, 0});
  EXPECT_EQ(reader.Remaining(), 0u);

  const TerrainNode& leaf = *LeafAt(*root, 2, 3);
  ASSERT_NE(leaf.TexturePixels, nullptr);
  ASSERT_EQ(leaf.TextureParam, 16u * 16 * 3);
  // The leaf holds its own 16 x 16 square of the map.
  EXPECT_EQ(Bytes(leaf.TexturePixels.get(), leaf.TexturePixels.get() + 16 * 16 * 3),
            map.Region(32, 32, 16, 16));
  // Leaf (0, 0) lies outside the placement and gets no pixels.
  EXPECT_EQ(LeafAt(*root, 0, 0)->TexturePixels, nullptr);
  // The root's texture has one pixel per leaf: leaf (2, 3)'s reduced, an uncovered leaf's 0.
  ASSERT_NE(root->TexturePixels, nullptr);
  // The root's side is 16, one pixel for each of its 16 x 16 leaves, 3 bytes each.
  ASSERT_EQ(root->TextureParam, 16u * 16 * 3);
  Bytes reduced(3);
  ReducePixels({reduced.data(), leaf.TexturePixels.get(), 1, 1, 1, 16, 4}, PixelLayout::k888,
               nullptr);
  // Leaf (2, 3)'s pixel is at row 2, column 3 of the root's texture.
  const uint8_t* pixel = root->TexturePixels.get() + (2 * 16 + 3) * 3;
  EXPECT_EQ(Bytes(pixel, pixel + 3), reduced);
  // The first pixel comes from the uncovered leaf (0, 0) and stays 0.
  EXPECT_EQ(Bytes(root->TexturePixels.get(), root->TexturePixels.get() + 3), Bytes(3, 0));

  // Maps without a placement give no leaf a texture, and nothing is propagated.
  spec.TexturePlacements.clear();
  auto bare = MakeTree(256, 256, kTexture888);
  // The harness and block are reused from the first run; only the fresh tree's root is checked.
  ASSERT_TRUE(BuildPagedTextures(harness.context, spec, *bare, out_));
  EXPECT_EQ(bare->TexturePixels, nullptr);
}

TEST_F(TextureStages, ErrorsEndTheStage) {
  // Only a.tga exists; aa.tga and gone.tga do not.
  Picture("a.tga", 64, 1);
  struct Case {
    const char* name;
    int type;
    std::string first_map;
    std::string error;
  };
  const Case cases[] = {
      {"missing companion", kTerrainTrack, "a.tga", "error while reading " + dir_.File("aa.tga")},
      {"first header", kTerrainTrack, "gone.tga", "error while reading " + dir_.File("gone.tga")},
      {"tiled companion", kTerrainQuarry, "a.tga", "error while reading " + dir_.File("aa.tga")},
      {"paged too small", kTerrainPaged, "a.tga", "texture map too small: " + dir_.File("a.tga")},
  };
  for (const Case& c : cases) {
    TerrainSpec spec = TextureSpec(c.type, kTexture888);
    // Paged maps cover 65 grid units at 1 pixel a grid, needing 65 pixels where a.tga has 64; the
    // other types fit and fail on a missing file.
    AddMap(spec, Map(c.first_map, c.type == kTerrainPaged ? 65 : 64, 1));
    auto root = MakeTree(256, 256, kTexture888);
    TextureHarness harness;
    testing::TextureBlockBytes out;
    const auto stage = c.type == kTerrainTrack   ? BuildTrackTextures
                       : c.type == kTerrainPaged ? BuildPagedTextures
                                                 : BuildTiledTextures;
    EXPECT_FALSE(stage(harness.context, spec, *root, out)) << c.name;
    // Each error names the file that caused it.
    EXPECT_EQ(ErrorOf(harness), c.error) << c.name;
  }
}

// The pool loads several maps at once, each dithered on its own thread. What a stage writes,
// lays on the tree and reports is what one thread gives: in 8-bit and 16-bit builds, with
// companions, and up to the first map that fails (none of the maps loaded beside it speaks).
TEST_F(TextureStages, ThePoolGivesTheBytesAndLinesOfOneThread) {
  constexpr int kMaps = 5;
  for (int i = 0; i < kMaps; ++i) {
    const std::string name(1, static_cast<char>('a' + i));
    // Every map and companion is 128 pixels a side, each with a tag of its own.
    Picture(name + ".tga", 128, i);
    Picture(name + "a.tga", 128, i + 8);
  }
  // A palette of 6 x 6 x 6 levels, so that the 8-bit dither picks among many colours.
  const ColorMapPtr palette(new ColorMap);
  // The whole colour table is cleared before its first 216 entries are filled.
  std::memset(palette->Colors, 0, sizeof palette->Colors);
  palette->ColorCount = 216;
  for (int i = 0; i < 216; ++i) {
    const int levels[] = {i / 36, i / 6 % 6, i % 6};
    // Levels 0 to 5 times 51 give 0 to 255 for each channel.
    for (int c = 0; c < 3; ++c) palette->Colors[i][c] = static_cast<uint8_t>(levels[c] * 51);
  }
  // Scales a value in 0..top to a level in 0..5, rounding: level(31, 31) = (155 + 15) / 31 = 5,
  // level(16, 31) = (80 + 15) / 31 = 3.
  const auto level = [](int value, int top) { return (value * 5 + top / 2) / top; };
  for (int v = 0; v < 32768; ++v) {
    // A 555 word keeps red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; level * 36, * 6
    // and * 1 index Colors in the order it was filled.
    palette->Lookup555[v] = static_cast<uint8_t>(level(v >> 10, 31) * 36 +
                                                 level(v >> 5 & 31, 31) * 6 + level(v & 31, 31));
  }
  for (int v = 0; v < 65536; ++v) {
    // In a 565 word green has six bits, 5 to 10, so its top is 63.
    palette->Lookup565[v] = static_cast<uint8_t>(level(v >> 11, 31) * 36 +
                                                 level(v >> 5 & 63, 63) * 6 + level(v & 31, 31));
  }

  struct Case {
    const char* name;
    int type;
    int format;
    const char* missing;  // a file the maps need that is not there, or null
  };
  const Case cases[] = {
      {"track 8", kTerrainTrack, kTexture8, nullptr},
      {"quarry 565", kTerrainQuarry, kTexture565, nullptr},
      {"paged 565", kTerrainPaged, kTexture565, nullptr},
      {"paged 8", kTerrainPaged, kTexture8, nullptr},
      {"track 565, third companion missing", kTerrainTrack, kTexture565, "ca.tga"},
      {"paged 8, second map missing", kTerrainPaged, kTexture8, "b.tga"},
  };
  struct Outcome {
    Bytes block;
    Bytes textures;  // every node's, in tree order
    std::vector<uint32_t> ids;
    std::vector<std::string> lines;
    bool ok = false;
  };
  for (const Case& c : cases) {
    TerrainSpec spec = TextureSpec(c.type, c.format);
    // Placement i lands at (i % 2 * 256 + i / 4 * 64, i / 2 % 2 * 256): maps 0 to 3 at (0, 0),
    // (256, 0), (0, 256) and (256, 256), map 4 at (64, 0) in the first node.
    for (int i = 0; i < kMaps; ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      // A missing map points its record at name + "x.tga", which is never written.
      const bool missing = c.missing != nullptr && name + ".tga" == c.missing;
      AddMap(spec, Map(missing ? name + "x.tga" : name + ".tga", 128, 1));
      if (c.missing != nullptr && name + "a.tga" == c.missing) {
        // back() is the record just added; only its companion path is sent to a file that does not
        // exist.
        spec.TextureMapFiles.back().CompanionOpenPath = dir_.File("none.tga");
      }
      // A map in each level-1 node, the fifth over the first.
      AddPlacement(spec, Placement(i, i % 2 * 256 + i / 4 * 64, i / 2 % 2 * 256));
    }
    spec.UpPropagateTextures = 1;
    const auto stage = c.type == kTerrainTrack   ? BuildTrackTextures
                       : c.type == kTerrainPaged ? BuildPagedTextures
                                                 : BuildTiledTextures;
    // Each run builds a fresh tree, harness and block, so runs share only the spec and the files.
    const auto run = [&](ThreadPool* pool) {
      auto root = MakeTree(512, 512, c.format);
      // The palette is given only to 8-bit builds.
      TextureHarness harness(c.format == kTexture8 ? palette.get() : nullptr);
      harness.context.pool = pool;
      testing::TextureBlockBytes out;
      Outcome outcome;
      outcome.ok = stage(harness.context, spec, *root, out);
      outcome.block = out.Bytes();
      // Records each node's id and parameter, and its pixel bytes with TextureParam as their
      // length, each parent before its children.
      std::function<void(const TerrainNode&)> visit = [&](const TerrainNode& node) {
        outcome.ids.push_back(static_cast<uint32_t>(node.TextureMapId));
        outcome.ids.push_back(node.TextureParam);
        if (node.TexturePixels != nullptr) {
          outcome.textures.insert(outcome.textures.end(), node.TexturePixels.get(),
                                  node.TexturePixels.get() + node.TextureParam);
        }
        // Leaves have no children to scan.
        for (int slot = 0; slot < 256 && !node.IsLeaf(); ++slot) {
          if (const TerrainNode* child = node.Child(slot)) visit(*child);
        }
      };
      visit(*root);
      outcome.lines = harness.status.lines();
      return outcome;
    };
    const Outcome alone = run(nullptr);
    // The single-threaded run fails exactly when a file is missing.
    EXPECT_EQ(alone.ok, c.missing == nullptr) << c.name;
    for (const int threads : {2, 3}) {
      ThreadPool pool(threads);
      const Outcome pooled = run(&pool);
      EXPECT_EQ(pooled.ok, alone.ok) << c.name << ", " << threads;
      // Comparing with == inside EXPECT_TRUE reports a mismatch without printing the whole block.
      EXPECT_TRUE(pooled.block == alone.block) << c.name << ", " << threads;
      EXPECT_TRUE(pooled.textures == alone.textures) << c.name << ", " << threads;
      EXPECT_EQ(pooled.ids, alone.ids) << c.name << ", " << threads;
      // The same lines in the same order: no map loaded beside a failing one adds a line.
      EXPECT_EQ(pooled.lines, alone.lines) << c.name << ", " << threads;
    }
  }
}

}  // namespace
}  // namespace dunecast
