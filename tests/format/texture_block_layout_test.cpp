#include "format/texture_block_layout.h"

#include <gtest/gtest.h>

namespace dunecast {
namespace {

TEST(TextureBlockLayoutTest, BorderedTilesAndTheSidesTheyAreWrittenWith) {
  // 16 x PixelsPerGrid x CellsPerTile pixels a tile, 2 of them border.
  EXPECT_EQ(TileInterior(4, 1), 62);
  EXPECT_EQ(TileInterior(2, 4), 126);
  EXPECT_EQ(BorderedTileSide(2, 4), 128);
  EXPECT_EQ(BorderedSide(3 * 62, 62), 3 * 64);
  const struct {
    int64_t width, pixels_per_grid, cells_per_tile;
    bool bordered;
  } cases[] = {
      {62, 4, 1, true},  {124, 4, 1, true},  {64, 4, 1, false}, {0, 4, 1, false}, {14, 1, 1, true},
      {126, 2, 4, true}, {128, 2, 4, false}, {10, 0, 1, false},  // no interior: a PixelsPerGrid of
                                                                 // 0 borders nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBorderedWidth(c.width, c.pixels_per_grid, c.cells_per_tile), c.bordered)
        << c.width << " " << c.pixels_per_grid << " " << c.cells_per_tile;
  }
}

}  // namespace
}  // namespace dunecast
