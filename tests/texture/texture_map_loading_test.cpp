#include "texture/texture_map_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texture_fixture.h"

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::DistinctColors;
using testing::MapRecord;
using testing::TempDir;
using testing::TextureHarness;
using testing::TextureSpec;
using testing::WriteMap;

// The stored bytes of pixel (x, y) of a loaded map.
Bytes PixelOf(const TextureMapImage& image, int x, int y, int bytes) {
  const uint8_t* p = image.tga.Pixels.data() + (static_cast<size_t>(y) * image.width + x) * bytes;
  return Bytes(p, p + bytes);
}

Bytes Rgb(uint32_t value) {
  return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

class TextureMapLoading : public ::testing::Test {
 protected:
  // Loads |record| (its picture, as a map or as a companion) in a build of |format| with the
  // given tests; the error, if any, in |error|.
  bool Load(int format, const TextureMapRecord& record, SizeCheck check, Bordering bordering,
            bool companion = false) {
    const TerrainSpec spec = TextureSpec(kTerrainTrack, format);
    MapLoad load = companion ? CompanionOf(record, ScaleOf(record), 3, check, bordering, 1)
                             : MapOf(record, ScaleOf(record), 3, check, bordering, 1);
    load.path = record.Path;
    load.open_path = record.OpenPath;
    const bool ok = LoadTextureMap(harness_.context, spec, load, image_);
    const auto errors = harness_.status.errors();
    error_ = errors.empty() ? "" : errors.back();
    return ok;
  }

  TempDir dir_;
  TextureHarness harness_;
  TextureMapImage image_;
  std::string error_;
};

// 252 pixels with 8 pixels per grid: two tiles of interior 126 on each side.
TEST_F(TextureMapLoading, BordersEveryTileWithItsNeighboursPixels) {
  const auto value = DistinctColors(1);
  TextureMapRecord record = MapRecord(WriteMap(dir_, "rock.tga", 252, 252, 24, value), 32, 8);
  ASSERT_TRUE(Load(kTexture888, record, SizeCheck::kWidth, Bordering::kTiles)) << error_;
  ASSERT_EQ(image_.width, 256);
  ASSERT_EQ(image_.height, 256);
  // Row 0 is the picture's bottom row (251); the bordered rows wrap in the same way.
  struct Expect {
    int column, row, source_column, source_row;
  };
  const Expect cases[] = {
      {0, 1, 251, 251},    // left border of tile 0 wraps to the last column
      {1, 1, 0, 251},      // first interior pixel
      {127, 1, 126, 251},  // right border of tile 0: first column of tile 1
      {128, 1, 125, 251},  // left border of tile 1: last column of tile 0
      {255, 1, 0, 251},    // right border of tile 1 wraps to column 0
      {5, 0, 4, 0},        // bottom border row: the top picture row
      {5, 127, 4, 125},    // top border of tile row 0
      {5, 128, 4, 126},    // bottom border of tile row 1
      {5, 255, 4, 251},    // the last row repeats row 1
  };
  for (const Expect& e : cases) {
    EXPECT_EQ(PixelOf(image_, e.column, e.row, 3), Rgb(value(e.source_row, e.source_column)))
        << e.column << "," << e.row;
  }
}

TEST_F(TextureMapLoading, SizeChecks) {
  struct Case {
    const char* name;
    int side, coverage, pixels_per_grid;
    SizeCheck check;
    Bordering bordering;
    std::string error;  // the message without its path; empty: loads
    int loaded_side;
  };
  const Case cases[] = {
      {"exact", 256, 32, 8, SizeCheck::kWidth, Bordering::kNone, "", 256},
      {"small", 256, 33, 8, SizeCheck::kWidth, Bordering::kNone, "texture map too small: ", 0},
      {"large", 256, 31, 8, SizeCheck::kWidth, Bordering::kNone, "texture map too large: ", 0},
      {"bordered skips small", 252, 32, 8, SizeCheck::kWidth, Bordering::kTiles, "", 256},
      {"large in any build", 260, 32, 8, SizeCheck::kWidth, Bordering::kNone,
       "texture map too large: ", 0},
      {"PAGED bordered is still small", 252, 32, 8, SizeCheck::kBothSides, Bordering::kIfWidthFits,
       "texture map too small: ", 0},
      // Four tiles of 62 at 4 pixels per grid.
      {"PAGED bordered exact", 248, 62, 4, SizeCheck::kBothSides, Bordering::kIfWidthFits, "", 256},
      {"PAGED unbordered", 256, 64, 4, SizeCheck::kBothSides, Bordering::kIfWidthFits, "", 256},
      {"whole map has no check", 64, 1, 1, SizeCheck::kNone, Bordering::kNone, "", 64},
  };
  for (const Case& c : cases) {
    TextureMapRecord record =
        MapRecord(WriteMap(dir_, "m.tga", c.side, c.side, 24, DistinctColors(2)), c.coverage,
                  c.pixels_per_grid);
    const bool ok = Load(kTexture888, record, c.check, c.bordering);
    EXPECT_EQ(ok, c.error.empty()) << c.name;
    if (ok) {
      EXPECT_EQ(image_.width, c.loaded_side) << c.name;
    } else {
      EXPECT_EQ(error_, c.error + record.Path) << c.name;
    }
  }
}

TEST_F(TextureMapLoading, RowsAreTurnedAndConvertedToTheBuildFormat) {
  // Odd height: the middle row stays; 16-bit words are kept in 565 builds.
  const auto words = testing::DistinctWords(0);
  TextureMapRecord record = MapRecord(WriteMap(dir_, "w.tga", 4, 5, 16, words), 4, 1);
  ASSERT_TRUE(Load(kTexture565, record, SizeCheck::kWidth, Bordering::kNone)) << error_;
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(PixelOf(image_, 3, y, 2), testing::PixelBytes(words(4 - y, 3), 2)) << y;
  }
  EXPECT_EQ(harness_.status.lines().front(), "Reading " + record.Path + " for TextureMapFile_3");

  // A 32-bit map in an 888 build is dithered to multiples of 8 (or 255).
  TextureMapRecord deep = MapRecord(WriteMap(dir_, "d.tga", 8, 8, 32, DistinctColors(3)), 8, 1);
  ASSERT_TRUE(Load(kTexture888, deep, SizeCheck::kWidth, Bordering::kNone)) << error_;
  for (int i = 0; i < 8 * 8 * 3; ++i) {
    const uint8_t v = image_.tga.Pixels[static_cast<size_t>(i)];
    ASSERT_TRUE(v % 8 == 0 || v == 255) << i;
  }

  // 16-bit maps have no conversion to 888 or FIF: refused after the size checks.
  for (const int format : {kTexture888, kTextureFif}) {
    TextureMapRecord word_map = MapRecord(record.Path, 4, 1);
    EXPECT_FALSE(Load(format, word_map, SizeCheck::kWidth, Bordering::kNone));
    EXPECT_EQ(error_, "unsupported pixel depth in " + record.Path);
  }
  TextureMapRecord small = MapRecord(record.Path, 5, 1);
  EXPECT_FALSE(Load(kTexture888, small, SizeCheck::kWidth, Bordering::kNone));
  EXPECT_EQ(error_, "texture map too small: " + record.Path);
}

TEST_F(TextureMapLoading, RefusesWhatItCannotBorderOrRead) {
  // Not square, and not whole tiles (126 per tile at 8 pixels per grid).
  TextureMapRecord wide =
      MapRecord(WriteMap(dir_, "wide.tga", 252, 126, 24, DistinctColors(4)), 32, 8);
  EXPECT_FALSE(Load(kTexture888, wide, SizeCheck::kWidth, Bordering::kTiles));
  EXPECT_EQ(error_, "invalid bordered texture map: " + wide.Path);
  TextureMapRecord odd =
      MapRecord(WriteMap(dir_, "odd.tga", 250, 250, 24, DistinctColors(4)), 32, 8);
  EXPECT_FALSE(Load(kTexture888, odd, SizeCheck::kWidth, Bordering::kTiles));
  EXPECT_EQ(error_, "invalid bordered texture map: " + odd.Path);

  // An 8-bit build converts through its palette: without one no pixel would be converted.
  const TextureMapRecord plain =
      MapRecord(WriteMap(dir_, "plain.tga", 8, 8, 24, DistinctColors(6)), 8, 1);
  EXPECT_FALSE(Load(kTexture8, plain, SizeCheck::kWidth, Bordering::kNone));
  EXPECT_EQ(error_, "could not convert " + plain.Path + " to the texture format");

  TextureMapRecord missing = MapRecord(dir_.File("none.tga"), 1, 1);
  EXPECT_FALSE(Load(kTexture888, missing, SizeCheck::kWidth, Bordering::kNone));
  EXPECT_EQ(error_, "error while reading " + missing.Path);
}

// A companion is bordered at half its map's pixels per grid: 124 pixels at 4 per grid are
// two tiles of 62. At the map's own 8 per grid they are no whole tile.
TEST_F(TextureMapLoading, CompanionsAreBorderedAtHalfThePixelsPerGrid) {
  const TextureMapRecord record =
      MapRecord(WriteMap(dir_, "c.tga", 124, 124, 24, DistinctColors(5)), 32, 8);
  ASSERT_TRUE(Load(kTexture888, record, SizeCheck::kWidth, Bordering::kTiles, true)) << error_;
  EXPECT_EQ(image_.width, 128);
  EXPECT_FALSE(Load(kTexture888, record, SizeCheck::kWidth, Bordering::kTiles));
  EXPECT_EQ(error_, "invalid bordered texture map: " + record.Path);
}

}  // namespace
}  // namespace dunecast
