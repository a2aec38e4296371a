/*
 * Builds small terrains whose .ter files carry texture map and placement sections, reads each .trn
 * back with the product's reader, and compares the texture block, tiles, companions and per-leaf
 * texture fields with the pictures that were written. The TextureBuild fixture writes a 3 x 3 ASC
 * grid, hill.asc, into its temporary directory. Picture writes a TGA map under maps/ and returns
 * what it should load as. BuildAndRead runs ProcessTerrainFile and reads the result back, using
 * texture map hints loaded from the same .ter. The last test runs the dunecast executable itself,
 * to check that a failing texture stage leaves no .trn behind.
 */
#include "pipeline/texture_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "check/texture_map_hints_of_specifier.h"
#include "pipeline/build_driver.h"
#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "texture/texture_fixture.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::LoadedPicture;
using testing::TempDir;

// A 256 x 256 terrain from a 3 x 3 ASC grid, with the given texture sections.
std::string TerText(const std::string& type, const std::string& format, int maps, int placements,
                    const std::string& sections, const std::string& main_extra = "") {
  return Format(
             "[ElevationData]\nTerrainType=%s\nTextureFormat=%s\nElevationFormat=ASC\n"
             "TotalElevationFiles=1\nTotalTextureMapFiles=%d\nTotalTexturePlacements=%d\n"
             "TotalTargetWidth=256\nTotalTargetBreadth=256\nGridResolutionInFeet=10\n"
             "TextureMapPath=maps\\\n",
             type.c_str(), format.c_str(), maps, placements) +
         main_extra + "[ElevationFile_1]\nName=hill.asc\nWidth=256\nBreadth=256\n" + sections;
}

std::string AscGrid() {
  std::string text = "Vertices: 9\nVertex list:\n";
  for (int i = 0; i < 9; ++i) {
    // The elevations rise from 10 to 18 with the vertex index.
    text += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.0\n", i, i % 3, i / 3, 10 + i);
  }
  return text;
}

class TextureBuild : public ::testing::Test {
 protected:
  TextureBuild() { dir_.Write("hill.asc", AscGrid()); }

  LoadedPicture Picture(const std::string& name, int side, int tag, int depth, int interior = 0) {
    // A 16-bit picture is built from DistinctWords with 2 bytes per pixel, any other depth from
    // DistinctColors with 3; |tag| keeps each picture's values apart from the others'.
    LoadedPicture picture{depth == 16 ? testing::DistinctWords(tag) : testing::DistinctColors(tag),
                          side, depth == 16 ? 2 : 3, interior};
    testing::WriteMap(dir_, "maps/" + name, side, side, depth, picture.value);
    return picture;
  }

  // Builds |name|.ter and reads the .trn back with the product's reader.
  TrnFile BuildAndRead(const std::string& name, const std::string& text) {
    const std::string ter = dir_.Write(name + ".ter", text);
    EXPECT_TRUE(ProcessTerrainFile(ter)) << testing::ReadText(dir_.File("dunecast.log"));
    // The reader needs the hints derived from the same .ter to read the texture block back.
    const Result<TextureMapHints> hints = LoadTextureMapHints(ter);
    EXPECT_TRUE(hints.ok()) << hints.message();
    // When the hints fail to load, an empty TrnFile comes back, so the calling test goes on with
    // failing expectations.
    if (!hints) return TrnFile();
    Result<TrnFile> read = ReadTrnFile(dir_.File(name + ".trn"), {&*hints});
    EXPECT_TRUE(read.ok()) << read.message();
    return read.ok() ? std::move(*read) : TrnFile();
  }

  static Bytes Of(const TrnFile& file, const TextureImage& image) {
    // View gives the bytes that the image's pixel reference points to inside the file that was
    // read.
    const auto view = file.View(image.pixels);
    return Bytes(view.begin(), view.end());
  }

  static Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }

  // The leaf in cell (row, column) of a level-1 root.
  static const TrnNode& Leaf(const TrnFile& file, int row, int column) {
    // The root's child table has 16 x 16 slots in row-major order, so row 1, column 3 is slot 19;
    // the slot holds an index into nodes.
    return file
        .nodes[static_cast<size_t>(file.nodes[0].children[static_cast<size_t>(row * 16 + column)])];
  }

  TempDir dir_;
};

TEST_F(TextureBuild, TrackLeavesCarryTheirMapAndTransform) {
  const LoadedPicture map = Picture("rock.tga", 256, 1, 24);
  // The companion's name is the map's name with "a" appended, as the error line in the
  // failing-stage test shows.
  const LoadedPicture companion = Picture("rocka.tga", 256, 2, 24);
  const TrnFile file = BuildAndRead(
      "track", TerText("TRACK", "888", 1, 1,
                       "[TextureMapFile_1]\nName=rock.tga\nCoverageInGrids=32\nPixelsPerGrid=8\n"
                       "[TexturePlacement_1]\nMapId=1\nXIndex=48\nYIndex=16\nTransform=HV\n"));
  ASSERT_EQ(file.texture.maps.size(), 1u);
  ASSERT_EQ(file.texture.companions.size(), 1u);
  EXPECT_EQ(file.texture.texture_count, 1u);
  EXPECT_EQ(file.texture.width, 256u);
  EXPECT_EQ(file.texture.texture_format, 1u);
  EXPECT_EQ(Of(file, file.texture.maps[0]), map.Whole());
  EXPECT_EQ(Of(file, file.texture.companions[0]), companion.Whole());
  for (int slot = 0; slot < 256; ++slot) {
    const TrnNode& leaf = Leaf(file, slot / 16, slot % 16);
    // XIndex 48 and YIndex 16 over 16-wide leaves land on column 3, row 1, which is slot 19; only
    // that leaf gets map 0 and param 3, the value paired here with Transform=HV.
    EXPECT_EQ(leaf.texture_map_id, slot == 1 * 16 + 3 ? 0 : -1) << slot;
    EXPECT_EQ(leaf.texture_param, slot == 1 * 16 + 3 ? 3u : 0u) << slot;
  }
}

// Bordered maps are written wider than their size words say; the reader finds them.
TEST_F(TextureBuild, BajaWithBorderedMapsReadsBack) {
  const LoadedPicture map = Picture("mesa.tga", 504, 1, 24, 126);
  const LoadedPicture companion = Picture("mesaa.tga", 248, 2, 24, 62);
  const TrnFile file = BuildAndRead(
      "baja", TerText("BAJA", "888", 1, 1,
                      "[TextureMapFile_1]\nName=mesa.tga\nCoverageInGrids=256\nPixelsPerGrid=2\n"
                      "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\nTransform=D\n"));
  // The 504-pixel map and the 248-pixel companion come back as 16 tiles each.
  ASSERT_EQ(file.texture.tiles.size(), 16u);
  ASSERT_EQ(file.texture.companion_tiles.size(), 16u);
  EXPECT_EQ(file.texture.tile_width, 128u);
  std::vector<Bytes> tiles, companion_tiles;
  for (size_t t = 0; t < 16; ++t) {
    tiles.push_back(Of(file, file.texture.tiles[t]));
    companion_tiles.push_back(Of(file, file.texture.companion_tiles[t]));
  }
  EXPECT_EQ(Join(tiles), map.Tiles(128, 128));
  EXPECT_EQ(Join(companion_tiles), companion.Tiles(64, 64));
  // The leaf at row 5, column 9 gets tile 1 * 4 + 2 = 6 and param 5, the value paired here with
  // Transform=D.
  EXPECT_EQ(Leaf(file, 5, 9).texture_map_id, 1 * 4 + 2);
  EXPECT_EQ(Leaf(file, 5, 9).texture_param, 5u);
}

TEST_F(TextureBuild, NationalReadsBack) {
  const LoadedPicture tiled = Picture("a.tga", 64, 1, 24);
  const LoadedPicture tiled_companion = Picture("aa.tga", 64, 2, 24);
  const LoadedPicture whole = Picture("b.tga", 64, 3, 24);
  const LoadedPicture whole_companion = Picture("ba.tga", 32, 4, 24);
  const TrnFile file = BuildAndRead(
      "national", TerText("NATIONAL", "888", 2, 1,
                          "[TextureMapFile_1]\nName=a.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
                          "[TextureMapFile_2]\nName=b.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
                          "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n"));
  // The placed map a.tga is stored as 16 tiles of 16 x 16, with a companion of 8 x 8 tiles; b.tga
  // and its companion are stored whole, with their rows written last first.
  EXPECT_EQ(file.texture.national, 1u);
  EXPECT_EQ(file.texture.texture_count, 16u);
  ASSERT_EQ(file.texture.maps.size(), 1u);
  ASSERT_EQ(file.texture.companions.size(), 1u);
  EXPECT_EQ(Of(file, file.texture.maps[0]), whole.RowsLastFirst(64));
  EXPECT_EQ(Of(file, file.texture.companions[0]), whole_companion.RowsLastFirst(32));
  ASSERT_EQ(file.texture.tiles.size(), 16u);
  std::vector<Bytes> tiles, companion_tiles;
  for (size_t t = 0; t < 16; ++t) {
    tiles.push_back(Of(file, file.texture.tiles[t]));
    companion_tiles.push_back(Of(file, file.texture.companion_tiles[t]));
  }
  EXPECT_EQ(Join(tiles), tiled.Tiles(16, 16));
  EXPECT_EQ(Join(companion_tiles), tiled_companion.Tiles(8, 8));
  // The leaf in the last cell gets the last of the 16 tiles.
  EXPECT_EQ(Leaf(file, 15, 15).texture_map_id, 15);
}

TEST_F(TextureBuild, PagedNodesCarryTheirPixels) {
  const LoadedPicture map = Picture("sand.tga", 64, 3, 16);
  const TrnFile file = BuildAndRead(
      "paged", TerText("PAGED", "565", 1, 1,
                       "[TextureMapFile_1]\nName=sand.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
                       "[TexturePlacement_1]\nMapId=1\nXIndex=32\nYIndex=0\n",
                       "UpPropagateTextures=1\n"));
  // A PAGED file has no map tiles, and its texture block spans just 8 bytes.
  EXPECT_EQ(file.texture.texture_count, 0u);
  EXPECT_EQ(file.texture.end - file.texture.position, 8u);
  // 4 x 4 leaves of 16 x 16 pixels from cell (2, 0); the root has one pixel per leaf.
  for (int slot = 0; slot < 256; ++slot) {
    const int row = slot / 16, column = slot % 16;
    const Bytes pixels = Of(file, {Leaf(file, row, column).pixels, 0, 0});
    if (row < 4 && column >= 2 && column < 6) {
      // XIndex 32 over 16-wide leaves starts at column 2, and the 64-pixel map covers four leaves
      // in each direction.
      EXPECT_EQ(pixels, map.Region((column - 2) * 16, row * 16, 16, 16)) << slot;
    } else {
      EXPECT_TRUE(pixels.empty()) << slot;
    }
  }
  const TrnNode& root = file.nodes[0];
  // The root holds 16 x 16 pixels of 2 bytes, 512 bytes in all; the pixel for column 2, row 0
  // starts at byte 4, and it is covered while slot 0 is not.
  EXPECT_EQ(root.texture_param, 16u * 16 * 2);
  const Bytes pixels = Of(file, {root.pixels, 0, 0});
  ASSERT_EQ(pixels.size(), 16u * 16 * 2);
  EXPECT_NE(pixels[2 * 2] | pixels[2 * 2 + 1], 0);
  EXPECT_EQ(pixels[0] | pixels[1], 0);
}

// A texture stage that fails ends the build: no .trn, and the log ends with the error.
TEST_F(TextureBuild, AFailingStageFailsTheBuild) {
  // Only rock.tga is written, so reading its companion rocka.tga fails.
  Picture("rock.tga", 256, 1, 24);
  const std::string ter = dir_.Write(
      "broken.ter",
      TerText("QUARRY", "888", 1, 0,
              "[TextureMapFile_1]\nName=rock.tga\nCoverageInGrids=32\nPixelsPerGrid=8\n"));
  // Runs the dunecast executable with the build command; exit status 1 marks the failure.
  const auto result = testing::RunDunecast({"build", ter});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(testing::Exists(dir_.File("broken.trn")));
  const auto log = testing::SplitLines(testing::ReadText(dir_.File("dunecast.log")));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "error while reading maps\\rocka.tga");
}

}  // namespace
}  // namespace dunecast
