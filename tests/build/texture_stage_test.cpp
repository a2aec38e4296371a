/*
 * Builds small terrains end to end and checks the texture part of the .trn files written. TerText
 * and AscGrid describe a 256 x 256 terrain over a 3 x 3 elevation grid, and the TextureBuild
 * fixture writes the texture maps beside it. TrnWalker reads back the texture block and node tree.
 * TRACK leaves must carry their placement's map and transform, PAGED nodes their pixels, and a
 * failing texture stage must leave no .trn and log its error.
 */
#include "build/texture_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "build/build_driver.h"
#include "support/test_support.h"
#include "texture/texture_fixture.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::LoadedPicture;
using testing::TempDir;

// A node record as the file holds it, with its children by slot.
struct NodeRecord {
  // Level 0 marks a leaf, for which no child table is read.
  int32_t level = 0;
  int32_t child_index = 0;
  int32_t texture_map_id = 0;
  // For leaves of PAGED terrains, this is the byte count of the pixels following the record.
  uint32_t texture_param = 0;
  Bytes pixels;
  std::vector<std::unique_ptr<NodeRecord>> children;  // 256 slots, or none for a leaf
};

// Reads what the test needs of a whole .trn file: the texture block's bytes (the layout is
// the test's to know: |texture_block| bytes) and the node tree, which must end the file.
class TrnWalker {
 public:
  explicit TrnWalker(Bytes bytes) : bytes_(std::move(bytes)) {}

  // Checks the magic and version 2, then skips what precedes the texture block. That covers an
  // optional part flagged by a word of 1 (12 bytes plus three length-prefixed blocks), 8 bytes,
  // and each geometry's 4-byte entry with its three sized records. Walk succeeds only if every
  // read fitted and the tree ends exactly at the end of the file.
  bool Walk(size_t texture_block, bool paged) {
    if (Take(4) != Bytes{'T', 'R', 'N', 0} || Word() != 2) return false;
    if (Word() == 1) {
      Skip(12);
      for (int block = 0; block < 3; ++block) Skip(Word());
    }
    Skip(8);  // terrain type and unit size
    const uint32_t geometries = Word();
    Skip(4 * static_cast<size_t>(geometries));
    // Each of the geometries * 3 records holds a size word, then 4 bytes, then that many stored
    // bytes.
    for (uint32_t g = 0; g < geometries * 3; ++g) {
      const uint32_t stored = Word();
      Skip(4 + static_cast<size_t>(stored));
    }
    texture_block_ = Take(texture_block);
    root_ = Node(paged);
    return ok_ && root_ != nullptr && position_ == bytes_.size();
  }
  const Bytes& TextureBlock() const { return texture_block_; }
  const NodeRecord& Root() const { return *root_; }

 private:
  // Reads a record's fields at fixed places, then its table offset. Each non-zero child offset
  // must equal the current position, so children must follow the table depth-first in slot order;
  // a zero offset marks an empty slot.
  std::unique_ptr<NodeRecord> Node(bool paged) {
    auto node = std::make_unique<NodeRecord>();
    Skip(20);
    node->level = static_cast<int32_t>(Word());
    Skip(12);
    node->child_index = static_cast<int32_t>(Word());
    Skip(4);
    node->texture_map_id = static_cast<int32_t>(Word());
    node->texture_param = Word();
    Skip(4);
    const uint32_t table = Word();
    // Interior nodes say where their table lies; leaves of PAGED terrains carry pixels.
    const size_t pixels = node->level > 0 ? table - position_ : paged ? node->texture_param : 0;
    node->pixels = Take(pixels);
    if (node->level == 0) return node;
    // Fails if the table does not begin where the pixels ended, including after a short read.
    if (table != position_) ok_ = false;
    std::vector<uint32_t> offsets;
    for (int slot = 0; slot < 256; ++slot) offsets.push_back(Word());
    for (int slot = 0; slot < 256; ++slot) {
      node->children.emplace_back();
      if (offsets[static_cast<size_t>(slot)] == 0) continue;
      // A child out of place ends the walk and marks it failed.
      if (offsets[static_cast<size_t>(slot)] != position_ || !ok_) {
        ok_ = false;
        return node;
      }
      node->children.back() = Node(paged);
    }
    return node;
  }
  uint32_t Word() {
    const Bytes b = Take(4);
    // Little-endian; a short read gives 0.
    return b.size() < 4 ? 0 : static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  }
  Bytes Take(size_t count) {
    // Comparing against the bytes left avoids overflow when adding a huge count. Running past the
    // end moves to the end, so every later read comes back empty.
    if (count > bytes_.size() - position_) {
      ok_ = false;
      position_ = bytes_.size();
      return {};
    }
    Bytes out(bytes_.begin() + static_cast<ptrdiff_t>(position_),
              bytes_.begin() + static_cast<ptrdiff_t>(position_ + count));
    position_ += count;
    return out;
  }
  void Skip(size_t count) { Take(count); }

  Bytes bytes_;
  size_t position_ = 0;
  bool ok_ = true;
  Bytes texture_block_;
  std::unique_ptr<NodeRecord> root_;
};

// A 256 x 256 terrain from a 3 x 3 ASC grid, with the given texture sections.
std::string TerText(const std::string& type, const std::string& format, int maps, int placements,
                    const std::string& sections, const std::string& main_extra = "") {
  // TextureMapPath ends in a backslash, which is why map paths in errors appear as maps\name.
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
    // Vertex i lies at x = i % 3, y = i / 3, with height 10 + i.
    text += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.0\n", i, i % 3, i / 3, 10 + i);
  }
  return text;
}

class TextureBuild : public ::testing::Test {
 protected:
  TextureBuild() { dir_.Write("hill.asc", AscGrid()); }

  LoadedPicture Picture(const std::string& name, int side, int tag, int depth) {
    // 16-bit maps take two bytes per pixel and others three; the tag keeps each map's content
    // distinct.
    LoadedPicture picture{depth == 16 ? testing::DistinctWords(tag) : testing::DistinctColors(tag),
                          side, depth == 16 ? 2 : 3, 0};
    testing::WriteMap(dir_, "maps/" + name, side, side, depth, picture.value);
    return picture;
  }

  TempDir dir_;
};

TEST_F(TextureBuild, TrackLeavesCarryTheirMapAndTransform) {
  const LoadedPicture map = Picture("rock.tga", 256, 1, 24);
  // rocka.tga is the companion name ReplaceFileExtension derives from rock.tga.
  const LoadedPicture companion = Picture("rocka.tga", 256, 2, 24);
  const std::string ter =
      dir_.Write("track.ter",
                 TerText("TRACK", "888", 1, 1,
                         "[TextureMapFile_1]\nName=rock.tga\nCoverageInGrids=32\nPixelsPerGrid=8\n"
                         "[TexturePlacement_1]\nMapId=1\nXIndex=48\nYIndex=16\nTransform=HV\n"));
  ASSERT_TRUE(ProcessTerrainFile(ter)) << testing::ReadText(dir_.File("dunecast.log"));

  TrnWalker walker(testing::ReadBytes(dir_.File("track.trn")));
  const size_t pixels = 256 * 256 * 3;
  ASSERT_TRUE(walker.Walk(20 + 2 * pixels, false));
  // These 20 bytes precede the pixels of the map and then of its companion, each whole.
  Bytes expected = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
  for (const LoadedPicture& picture : {map, companion}) {
    const Bytes whole = picture.Whole();
    expected.insert(expected.end(), whole.begin(), whole.end());
  }
  EXPECT_EQ(walker.TextureBlock(), expected);
  for (int slot = 0; slot < 256; ++slot) {
    const NodeRecord& leaf = *walker.Root().children[static_cast<size_t>(slot)];
    // XIndex 48 and YIndex 16 fall in column 48 / 16 = 3 and row 16 / 16 = 1 of the root's 16 x 16
    // slots, hence slot 19. Map 1 is stored as id 0 and transform HV as 3; every other leaf has -1
    // and 0.
    EXPECT_EQ(leaf.texture_map_id, slot == 1 * 16 + 3 ? 0 : -1) << slot;
    EXPECT_EQ(leaf.texture_param, slot == 1 * 16 + 3 ? 3u : 0u) << slot;
  }
}

TEST_F(TextureBuild, PagedNodesCarryTheirPixels) {
  // A 64 x 64 map of 2-byte pixels, matching the 565 format.
  const LoadedPicture map = Picture("sand.tga", 64, 3, 16);
  const std::string ter =
      dir_.Write("paged.ter",
                 TerText("PAGED", "565", 1, 1,
                         "[TextureMapFile_1]\nName=sand.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
                         "[TexturePlacement_1]\nMapId=1\nXIndex=32\nYIndex=0\n",
                         "UpPropagateTextures=1\n"));
  ASSERT_TRUE(ProcessTerrainFile(ter)) << testing::ReadText(dir_.File("dunecast.log"));

  TrnWalker walker(testing::ReadBytes(dir_.File("paged.trn")));
  ASSERT_TRUE(walker.Walk(8, true));
  // For PAGED terrains, the texture block is 8 zero bytes.
  EXPECT_EQ(walker.TextureBlock(), Bytes(8, 0));
  const NodeRecord& root = walker.Root();
  // 4 x 4 leaves of 16 x 16 pixels from cell (2, 0); the root has one pixel per leaf.
  for (int slot = 0; slot < 256; ++slot) {
    const int row = slot / 16, column = slot % 16;
    const NodeRecord& leaf = *root.children[static_cast<size_t>(slot)];
    if (row < 4 && column >= 2 && column < 6) {
      // XIndex 32 puts the map's left edge at slot column 2. For example, slot 19 (row 1, column
      // 3) holds the 16 x 16 region starting at map pixel (16, 16).
      EXPECT_EQ(leaf.pixels, map.Region((column - 2) * 16, row * 16, 16, 16)) << slot;
    } else {
      EXPECT_TRUE(leaf.pixels.empty()) << slot;
    }
  }
  ASSERT_EQ(root.pixels.size(), 16u * 16 * 2);
  // The root image is 16 x 16 pixels of 2 bytes each, and its texture_param gives that byte count.
  EXPECT_EQ(root.texture_param, 16u * 16 * 2);
  // Root pixel (2, 0) lies over the placed map and so is not zero; pixel (0, 0) lies outside it
  // and stays zero.
  EXPECT_NE(root.pixels[2 * 2] | root.pixels[2 * 2 + 1], 0);
  EXPECT_EQ(root.pixels[0] | root.pixels[1], 0);
}

// A texture stage that fails ends the build: no .trn, and the log ends with the error.
TEST_F(TextureBuild, AFailingStageFailsTheBuild) {
  // Only rock.tga is written, so no rocka.tga exists for the build to read.
  Picture("rock.tga", 256, 1, 24);
  const std::string ter = dir_.Write(
      "broken.ter",
      TerText("QUARRY", "888", 1, 0,
              "[TextureMapFile_1]\nName=rock.tga\nCoverageInGrids=32\nPixelsPerGrid=8\n"));
  const auto result = testing::RunDunecast({"build", ter});
  // The command exits with status 1 and writes no .trn.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(testing::Exists(dir_.File("broken.trn")));
  const auto log = testing::SplitLines(testing::ReadText(dir_.File("dunecast.log")));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "error while reading maps\\rocka.tga");
}

}  // namespace
}  // namespace dunecast
