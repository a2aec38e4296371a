#include "inspect/terrain_preview.h"

#include <gtest/gtest.h>

#include <vector>

#include "trn/trn_reader.h"
#include "trn/trn_test_writer.h"

namespace dunecast {
namespace {

using testing::TestTrn;

// A 16 x 16 TRACK terrain whose one leaf carries map 0: 8 x 8 pixels of |pixel| in |format|.
TrnFile TexturedLeaf(int32_t format, const std::vector<uint8_t>& pixel) {
  TestTrn trn = testing::MakeTestTerrain(16, 16, testing::Hills);
  trn.terrain_type = kTerrainTrack;
  for (testing::TestNode& node : trn.nodes) node.texture_format = format;
  trn.nodes[0].texture_map_id = 0;
  trn.texture_block.clear();
  for (uint32_t word : {1u, 0u, 8u, 8u, static_cast<uint32_t>(format)}) {
    testing::PutU32(trn.texture_block, word);
  }
  for (int image = 0; image < 2; ++image) {  // the map and its companion
    for (int i = 0; i < 64; ++i) {
      trn.texture_block.insert(trn.texture_block.end(), pixel.begin(), pixel.end());
    }
  }
  Result<TrnFile> file = ReadTrnBytes(testing::WriteTestTrn(trn));
  EXPECT_TRUE(file.ok()) << file.message();
  return file ? std::move(*file) : TrnFile();
}

// Leaves with a texture show its colour, shaded: a red map gives red pixels in every format,
// and FIF pixels, red, green and blue bytes, are drawn as 888 ones are.
TEST(TerrainPreviewTest, TexturesAreDrawnInTheirColours) {
  const PreviewImage rgb = RenderPreview(TexturedLeaf(kTexture888, {200, 30, 20}), 8);
  ASSERT_EQ(rgb.rgb.size(), 8u * 8 * 3);
  const struct {
    int32_t format;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {kTextureFif, {200, 30, 20}},
      {kTexture565, {0xE3, 0xC8}},  // 25, 6, 3 of 31, 63, 31
      {kTexture555, {0x62, 0x64}},  // 25, 3, 2 of 31
  };
  for (const auto& c : cases) {
    const PreviewImage image = RenderPreview(TexturedLeaf(c.format, c.pixel), 8);
    ASSERT_EQ(image.rgb.size(), rgb.rgb.size()) << c.format;
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
      EXPECT_GT(image.rgb[i], 2 * image.rgb[i + 1]) << c.format << " at " << i / 3;
      EXPECT_GT(image.rgb[i], 2 * image.rgb[i + 2]) << c.format << " at " << i / 3;
    }
    if (c.format == kTextureFif) {
      EXPECT_EQ(image.rgb, rgb.rgb);
    }
  }
}

}  // namespace
}  // namespace dunecast
