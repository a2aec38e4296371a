#include "check/texture_map_hints_of_specifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace dunecast {
namespace {

std::vector<uint8_t> TgaHeaderOf(uint16_t width, uint16_t height) {
  std::vector<uint8_t> header(18, 0);
  header[2] = 2;
  header[12] = static_cast<uint8_t>(width);
  header[14] = static_cast<uint8_t>(height);
  header[16] = 24;
  return header;
}

// A .ter that the build refuses (an unknown TerrainType, no elevation files) still tells the
// reader its maps: the prefix written with backslashes, each map's PixelsPerGrid, the sizes of
// the map and companion images, and a companion that is missing.
TEST(TextureMapHintsOfSpecifierTest, EveryMapOfTheTerWithItsImageSizes) {
  testing::TempDir dir;
  dir.WriteBytes("maps/a.tga", TgaHeaderOf(16, 12));
  dir.WriteBytes("maps/aa.tga", TgaHeaderOf(8, 6));
  dir.WriteBytes("maps/b.tga", TgaHeaderOf(10, 10));
  const std::string ter = dir.Write("t.ter",
                                    "[ElevationData]\nTerrainType=SOMETHING\n"
                                    "TextureMapPath=maps\\\nTotalTextureMapFiles=2\n"
                                    "[TextureMapFile_1]\nName=a.tga\nPixelsPerGrid=2\n"
                                    "[TextureMapFile_2]\nName=b.tga\nPixelsPerGrid=1\n");
  const Result<TextureMapHints> hints = LoadTextureMapHints(ter);
  ASSERT_TRUE(hints.ok()) << hints.message();
  ASSERT_EQ(hints->maps.size(), 2u);
  const TextureMapHint& a = hints->maps[0];
  EXPECT_EQ(a.pixels_per_grid, 2);
  EXPECT_EQ(a.width, 16u);
  EXPECT_EQ(a.height, 12u);
  EXPECT_TRUE(a.has_companion);
  EXPECT_EQ(a.companion_width, 8u);
  EXPECT_EQ(a.companion_height, 6u);
  const TextureMapHint& b = hints->maps[1];
  EXPECT_EQ(b.pixels_per_grid, 1);
  EXPECT_EQ(b.width, 10u);
  EXPECT_FALSE(b.has_companion);
  EXPECT_EQ(b.companion_width, 0u);

  const Result<TextureMapHints> missing = LoadTextureMapHints(dir.File("missing.ter"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("cannot read the specifier"), std::string::npos);
}

}  // namespace
}  // namespace dunecast
