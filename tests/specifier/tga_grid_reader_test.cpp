/*
 * Tests ReadTgaGrid by building TGA pictures with PictureTga, writing them into a temporary
 * directory and reading them back through ReadGrid. The tests check three things: how picture rows
 * map to grid rows, which stored bits become the height sample, and the exact messages for
 * pictures the reader refuses.
 */
#include "specifier/tga_grid_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/grid_samples.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::PictureTga;
using testing::TempDir;

struct TgaRead {
  bool ok = false;
  std::string message;
  ElevationGrid grid;
};

// Turns the Result into plain fields so a test can assert on ok and then check either the grid or
// the message. Path is the name that appears in messages, while OpenPath is the file actually
// written.
TgaRead ReadGrid(const TempDir& dir, const std::vector<uint8_t>& file) {
  ElevationFileRecord record;
  record.Path = "grids\\grid.tga";
  record.OpenPath = dir.WriteBytes("grid.tga", file);
  Result<ElevationGrid> grid = ReadTgaGrid(record);
  TgaRead read;
  read.ok = grid.ok();
  if (grid) {
    read.grid = std::move(*grid);
  } else {
    read.message = grid.message();
  }
  return read;
}

using testing::GridZ;

TEST(TgaGridReader, TheBottomRowOfThePictureIsTheSouthEdge) {
  TempDir dir;
  // Green carries the sample: 10 * picture row (0 = top) + column; red and blue vary too.
  const auto colour = [](int row, int column) {
    // Red and blue also change per pixel, so a reader that took the wrong channel would fail.
    // Green stays small: at most 10 * 3 + 3 = 33.
    return (static_cast<uint32_t>(200 - row) << 16) |
           (static_cast<uint32_t>(10 * row + column) << 8) | static_cast<uint32_t>(column);
  };
  // The same picture, stored top row first or bottom row first, must give the same grid.
  for (const bool top_left : {false, true}) {
    SCOPED_TRACE(top_left ? "top-left origin" : "bottom-left origin");
    const TgaRead read = ReadGrid(dir, PictureTga(4, 4, 24, top_left, colour));
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.grid.GridSide, 4);
    EXPECT_EQ(read.grid.GridSpacing, 1.0f);
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        const VertexRecord& v = read.grid.Vertices[static_cast<size_t>(row * 4 + column)];
        EXPECT_EQ(v.x, static_cast<float>(column));
        EXPECT_EQ(v.y, static_cast<float>(row));
        // Grid row 0 is picture row 3, so the vertex at grid row 0, column 2 has z = 10 * 3 + 2 =
        // 32.
        EXPECT_EQ(v.z, static_cast<float>(10 * (3 - row) + column));
      }
    }
  }
}

TEST(TgaGridReader, FullSizeGridCorners) {
  TempDir dir;
  const auto colour = [](int row, int column) -> uint32_t {
    if (row == 256 && column == 0) return 200u << 8;  // bottom-left
    if (row == 0 && column == 0) return 0x808080;     // top-left, grey
    return 0xFF00FF;                                  // no green
  };
  // The picture has 257 rows, so row 256 is its bottom and becomes Vertices[0]. The top-left
  // pixel's green byte 0x80 gives 128.
  const TgaRead read = ReadGrid(dir, PictureTga(257, 257, 24, false, colour));
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(read.grid.Vertices.size(), 257u * 257u);
  EXPECT_EQ(read.grid.Vertices[0].z, 200.0f);
  EXPECT_EQ(read.grid.Vertices[256 * 257].z, 128.0f);
  EXPECT_EQ(GridZ(read.grid, 100, 100), 0.0f);
}

TEST(TgaGridReader, SixteenBitSamplesAreWholeStoredWords) {
  TempDir dir;
  // 0x8001 only reads as 32769 if the whole 16-bit word is the sample. Picture row 1 is the bottom
  // row, so it lands at grid corner 0,0.
  const auto word = [](int row, int column) { return row == 1 && column == 0 ? 0x8001u : 3u; };
  const TgaRead read = ReadGrid(dir, PictureTga(2, 2, 16, true, word));
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(GridZ(read.grid, 0, 0), 32769.0f);
  EXPECT_EQ(GridZ(read.grid, 1, 1), 3.0f);
}

TEST(TgaGridReader, RefusesGridsItCannotUse) {
  TempDir dir;
  const auto black = [](int, int) { return 0u; };
  TgaRead read = ReadGrid(dir, PictureTga(3, 2, 24, false, black));
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "TGA grid is not square (should be 257x257 in grids\\grid.tga");

  // Dropping the last byte leaves the pixel data one byte short.
  std::vector<uint8_t> cut = PictureTga(3, 3, 24, false, black);
  cut.resize(cut.size() - 1);
  read = ReadGrid(dir, cut);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "grids\\grid.tga is not a 257*257 24 bit image");
}

}  // namespace
}  // namespace dunecast
