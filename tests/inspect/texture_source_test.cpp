#include "inspect/texture_source.h"

#include <gtest/gtest.h>

#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::MakeTestTerrain;
using testing::PutU32;
using testing::TestTrn;

TEST(TextureSourceTest, PixelsOfEveryFormatBecomeColours) {
  TrnFile file;
  file.palette.emplace();
  file.palette->colors.bytes.assign(768, 0);
  file.palette->colors.bytes[3 * 7 + 1] = 255;  // index 7 is pure green
  struct Case {
    uint32_t format;
    std::vector<uint8_t> pixel;
    RgbColor expected;
  };
  for (const Case& c :
       std::vector<Case>{{1, {255, 0, 51}, {1, 0, 0.2}},   // 888
                         {5, {0, 255, 102}, {0, 1, 0.4}},  // FIF keeps the map's bytes
                         {2, {0x1F, 0x7C}, {1, 0, 1}},     // 555 key colour 0x7C1F
                         {3, {0xE0, 0x07}, {0, 1, 0}},     // 565 green 0x07E0
                         {3, {0x1F, 0x00}, {0, 0, 1}},     // 565 blue
                         {4, {7}, {0, 1, 0}},              // palette index
                         {9, {1, 2, 3}, {0, 0, 0}}}) {     // not a format
    SCOPED_TRACE(c.format);
    const RgbColor color = TexturePixelColor(file, c.format, c.pixel.data());
    EXPECT_DOUBLE_EQ(color.r, c.expected.r);
    EXPECT_DOUBLE_EQ(color.g, c.expected.g);
    EXPECT_DOUBLE_EQ(color.b, c.expected.b);
  }
}

TEST(TextureSourceTest, NodesFindTheirPixelsMapsAndTiles) {
  // Leaves of a tiled terrain: the leaf in column 5 and row 2 shows the part of its tile that
  // lies one leaf east and two north of the tile's corner.
  TestTrn trn = MakeTestTerrain(96, 48, testing::Hills);
  trn.terrain_type = kTerrainTiled;
  trn.texture_block.clear();
  for (uint32_t word : {16u, 0u, 2u, 2u, 3u}) PutU32(trn.texture_block, word);
  trn.texture_block.resize(trn.texture_block.size() + 16 * 2 * 2 * 2 + 16 * 2, 0);
  int leaf = -1;
  for (size_t i = 0; i < trn.nodes.size(); ++i) {
    if (trn.nodes[i].level == 0 && trn.nodes[i].origin_x == 80 && trn.nodes[i].origin_y == 32) {
      leaf = static_cast<int>(i);
    }
  }
  ASSERT_GE(leaf, 0);
  trn.nodes[leaf].texture_map_id = 9;
  trn.nodes[1].pixels.assign(2 * 4 * 4, 1);  // a PAGED-style leaf of its own pixels
  const Result<TrnFile> read = ReadTrnBytes(testing::WriteTestTrn(trn));
  ASSERT_TRUE(read.ok()) << read.message();

  const std::optional<NodeTexture> tile = FindNodeTexture(*read, read->nodes[leaf]);
  ASSERT_TRUE(tile.has_value());
  EXPECT_EQ(tile->source, NodeTexture::Source::kTile);
  EXPECT_EQ(tile->index, 9u);
  EXPECT_EQ(tile->image.width, 2u);
  EXPECT_DOUBLE_EQ(tile->u0, 0.25);
  EXPECT_DOUBLE_EQ(tile->v0, 0.5);
  EXPECT_DOUBLE_EQ(tile->size_u, 0.25);

  const std::optional<NodeTexture> own = FindNodeTexture(*read, read->nodes[1]);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->source, NodeTexture::Source::kOwnPixels);
  EXPECT_EQ(own->image.width, 4u);
  EXPECT_EQ(own->image.rows, 4u);
  EXPECT_FALSE(FindNodeTexture(*read, read->nodes[2]).has_value());
}

}  // namespace
}  // namespace dunecast
