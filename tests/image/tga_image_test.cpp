/*
 * Checks DecodeTga and the file helpers around it on TGA files built by the test helpers.
 * Uncompressed and run-length pictures of 16, 24 and 32 bits come out top row first. 24- and
 * 32-bit pixels come out as red, green, blue with 32-bit alpha in a separate plane, while 16-bit
 * words stay as stored. Skipped ID and colour-map bytes, refused headers, truncated packets, a
 * stop request, buffer reuse, the header pixel limit and reading from disk are each checked. A
 * failing decode must leave a TgaImage with no pixels, no alpha plane and width 0, even after an
 * earlier success.
 */
#include "image/tga_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::PictureTga;
using testing::PutPixel;
using testing::TempDir;
using testing::TgaFields;
using testing::TgaFile;
using testing::TgaHeaderBytes;

// Decodes a whole byte vector with no job control.
bool Decode(const std::vector<uint8_t>& bytes, TgaImage& image) {
  return DecodeTga(bytes.data(), bytes.size(), image);
}

// A picture with a distinct colour per pixel: red = row, green = column, blue = 7, alpha 100+.
uint32_t Distinct(int row, int column) {
  // Packs alpha into the top byte, then red, green and blue; row 1, column 0 has alpha 110.
  return (static_cast<uint32_t>(100 + row * 10 + column) << 24) |
         (static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(column) << 8) | 7u;
}

// Red, green, blue of every pixel, top row first, as a picture of Distinct() should give.
std::vector<uint8_t> DistinctRgb(int width, int height) {
  std::vector<uint8_t> rgb;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      rgb.insert(rgb.end(), {static_cast<uint8_t>(row), static_cast<uint8_t>(column), 7});
    }
  }
  return rgb;
}

TEST(TgaImage, UncompressedImagesOfEveryDepthAndOriginComeOutTopDown) {
  // An odd height keeps the middle row in place when the rows are turned.
  const int width = 2, height = 3;
  for (const int depth : {24, 32}) {
    for (const bool top_left : {false, true}) {
      SCOPED_TRACE(std::to_string(depth) + (top_left ? " top-left" : " bottom-left"));
      TgaImage image;
      ASSERT_TRUE(Decode(PictureTga(width, height, depth, top_left, Distinct), image));
      EXPECT_EQ(image.Width(), width);
      EXPECT_EQ(image.Height(), height);
      EXPECT_EQ(image.PixelDepth(), depth);
      // Bit 32 of the descriptor marks a top-left origin. It is set after decoding whichever
      // origin the file had, matching the rows now being top-down.
      EXPECT_NE(image.Header.ImageDescriptor & 32, 0);
      EXPECT_EQ(image.Pixels, DistinctRgb(width, height));
      if (depth == 32) {
        // Alpha is 100 + 10 × row + column, top row first: 100, 101, 110, 111, 120, 121.
        EXPECT_EQ(image.AlphaPlane, (std::vector<uint8_t>{100, 101, 110, 111, 120, 121}));
      } else {
        EXPECT_TRUE(image.AlphaPlane.empty());
      }
    }
  }
}

TEST(TgaImage, SixteenBitPixelsAreKeptAsStored) {
  TgaImage image;
  // Each word sets the attribute bit 0x8000, puts the row from bit 10 up and the column in the low
  // bits; row 1, column 0 is 0x8400.
  const auto word = [](int row, int column) { return 0x8000u | (row << 10) | column; };
  ASSERT_TRUE(Decode(PictureTga(2, 2, 16, false, word), image));
  // Top row first, each word little-endian with its attribute bit.
  EXPECT_EQ(image.Pixels, (std::vector<uint8_t>{0x00, 0x80, 0x01, 0x80, 0x00, 0x84, 0x01, 0x84}));
  EXPECT_TRUE(image.AlphaPlane.empty());
}

TEST(TgaImage, RunLengthPacketsOfEveryDepth) {
  // A run of six (0x85) and one raw pixel (0x00), as one top-left row of seven.
  for (const int depth : {16, 24, 32}) {
    SCOPED_TRACE(depth);
    TgaFields fields;
    fields.image_type = 10;
    fields.depth = static_cast<uint8_t>(depth);
    fields.width = 7;
    fields.descriptor = 32;
    // A header with the high bit set starts a run, and its low seven bits plus one give the pixel
    // count: 0x85 is six pixels, 0x00 one raw pixel.
    std::vector<uint8_t> data = {0x85};
    PutPixel(data, depth, 0x401E140A);  // red 30, green 20, blue 10
    data.push_back(0x00);
    PutPixel(data, depth, 0x41030201);
    TgaImage image;
    ASSERT_TRUE(Decode(TgaFile(fields, data), image));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 6; ++i) {
      // A 16-bit pixel keeps the low word of the value, 0x140A, stored as bytes 0x0A, 0x14.
      if (depth == 16) {
        expected.insert(expected.end(), {0x0A, 0x14});
      } else {
        expected.insert(expected.end(), {30, 20, 10});
      }
    }
    if (depth == 16) {
      expected.insert(expected.end(), {0x01, 0x02});
    } else {
      expected.insert(expected.end(), {3, 2, 1});
    }
    EXPECT_EQ(image.Pixels, expected);
    if (depth == 32) {
      EXPECT_EQ(image.AlphaPlane, (std::vector<uint8_t>{0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x41}));
    }
  }
}

TEST(TgaImage, RunLengthPacketsMayCrossRowsAndAreTurnedTopDown) {
  TgaFields fields;
  fields.image_type = 10;
  fields.width = 2;
  fields.height = 2;
  // Bottom-left origin: the file's first row is the picture's bottom row.
  std::vector<uint8_t> data = {0x82};
  PutPixel(data, 24, 0x0000FF);  // three blue pixels: bottom row and the top row's first
  data.push_back(0x00);
  PutPixel(data, 24, 0xFF0000);
  TgaImage image;
  ASSERT_TRUE(Decode(TgaFile(fields, data), image));
  // Top row first: a blue pixel, then the raw red one, then the bottom row's two blues.
  EXPECT_EQ(image.Pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255}));
}

TEST(TgaImage, ImageIdAndColourMapAreSkipped) {
  TgaFields fields;
  fields.descriptor = 32;
  fields.id_length = 3;
  fields.cmap_type = 1;
  fields.cmap_length = 2;
  fields.cmap_entry_size = 15;  // two bytes per entry
  // Three ID bytes, then two colour-map entries of two bytes each, all skipped before the pixel.
  std::vector<uint8_t> data = {'a', 'b', 'c', 9, 9, 9, 9};
  PutPixel(data, 24, 0x010203);
  TgaImage image;
  ASSERT_TRUE(Decode(TgaFile(fields, data), image));
  EXPECT_EQ(image.Pixels, (std::vector<uint8_t>{1, 2, 3}));

  // Without a colour map (type 0) its length fields say nothing about the file.
  fields.cmap_type = 0;
  // Now only the three ID bytes come before the pixel.
  data = {'a', 'b', 'c'};
  PutPixel(data, 24, 0x040506);
  ASSERT_TRUE(Decode(TgaFile(fields, data), image));
  EXPECT_EQ(image.Pixels, (std::vector<uint8_t>{4, 5, 6}));
}

// Eleven bytes, short of the 18-byte header.
std::vector<uint8_t> HeaderCutShort() {
  std::vector<uint8_t> bytes = TgaHeaderBytes(TgaFields());
  bytes.resize(11);
  return bytes;
}

TEST(TgaImage, RefusedFilesLeaveNoPixels) {
  // Builds a 2 × 1 file, altered by |change|, around |data|.
  const auto with = [](auto change, std::vector<uint8_t> data) {
    TgaFields fields;
    fields.width = 2;
    fields.height = 1;
    change(fields);
    return TgaFile(fields, data);
  };
  const std::vector<uint8_t> two_pixels = {1, 2, 3, 4, 5, 6};
  const auto rle = [](TgaFields& f) { f.image_type = 10; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Short-data cases are worked out for 2 × 1 pixels of 3 bytes. 5 bytes is one byte short, and
  // 0x82 is a run of three for two pixels. 0x02 is a raw packet of three pixels, and 0x01 a raw
  // packet of two with only 4 bytes. 0x80 is a run of one that leaves a pixel unfilled.
  const std::vector<Case> cases = {
      {"colour-mapped", with([](TgaFields& f) { f.image_type = 1; }, two_pixels)},
      {"grey", with([](TgaFields& f) { f.image_type = 3; }, two_pixels)},
      {"colour-mapped RLE", with([](TgaFields& f) { f.image_type = 9; }, two_pixels)},
      {"8 bits", with([](TgaFields& f) { f.depth = 8; }, two_pixels)},
      {"15 bits", with([](TgaFields& f) { f.depth = 15; }, two_pixels)},
      {"width 0", with([](TgaFields& f) { f.width = 0; }, two_pixels)},
      {"0 x 0", with([](TgaFields& f) { f.width = f.height = 0; }, {})},
      {"negative height", with([](TgaFields& f) { f.height = 0x8000; }, two_pixels)},
      {"header cut short", HeaderCutShort()},
      {"empty file", {}},
      {"pixels cut short", with([](TgaFields&) {}, {1, 2, 3, 4, 5})},
      {"image ID past the end", with([](TgaFields& f) { f.id_length = 200; }, two_pixels)},
      {"run past the end", with(rle, {0x82, 1, 2, 3})},
      {"raw packet past the end", with(rle, {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"data ends inside a packet", with(rle, {0x01, 1, 2, 3, 4})},
      {"data ends before the last packet", with(rle, {0x80, 1, 2, 3})},
      {"huge image, little data",
       with([](TgaFields& f) { f.width = f.height = 32767, f.image_type = 10; }, {0xFF, 1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaImage image;
    // A good 3 × 3 32-bit decode first fills the pixels and alpha plane, so the refusal has to
    // clear what an earlier load left.
    ASSERT_TRUE(Decode(PictureTga(3, 3, 32, false, Distinct), image));
    EXPECT_FALSE(Decode(c.bytes, image));
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_TRUE(image.AlphaPlane.empty());
    EXPECT_EQ(image.Width(), 0);
  }
}

// A decoding given up half way, as a cancelled build gives it up, leaves no pixels either.
TEST(TgaImage, AStoppedJobLeavesNoPixels) {
  // The stop flag is set before the call. A decode that would otherwise succeed must then return
  // false and clear the image.
  const std::atomic<bool> stop{true};
  for (const int depth : {24, 32}) {
    SCOPED_TRACE(depth);
    const std::vector<uint8_t> bytes = PictureTga(300, 300, depth, false, Distinct);
    TgaImage image;
    ASSERT_TRUE(Decode(bytes, image));
    EXPECT_FALSE(DecodeTga(bytes.data(), bytes.size(), image, JobControl(&stop, nullptr)));
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_TRUE(image.AlphaPlane.empty());
  }
}

TEST(TgaImage, BuffersAreReusedAcrossLoads) {
  TgaImage image;
  ASSERT_TRUE(Decode(PictureTga(8, 8, 32, false, Distinct), image));
  const uint8_t* pixels = image.Pixels.data();
  ASSERT_TRUE(Decode(PictureTga(4, 4, 24, true, Distinct), image));
  // A smaller second load reuses the first load's storage, so the data pointer stays the same.
  EXPECT_EQ(image.Pixels.data(), pixels);
  EXPECT_EQ(image.Pixels, DistinctRgb(4, 4));
  EXPECT_TRUE(image.AlphaPlane.empty());
  // A 16-bit image after a 32-bit one leaves no alpha plane.
  ASSERT_TRUE(Decode(PictureTga(2, 2, 32, false, Distinct), image));
  ASSERT_TRUE(Decode(PictureTga(2, 2, 16, false, Distinct), image));
  EXPECT_TRUE(image.AlphaPlane.empty());
  // The pixels still sit in the storage of the first 8 × 8 load.
  EXPECT_EQ(image.Pixels.data(), pixels);
}

TEST(TgaImage, HeadersBeyondThePixelLimitAreRefused) {
  // 16384 × 16384 = 268,435,456 and 32767 × 8192 = 268,427,264 pixels pass. 16385 × 16384 =
  // 268,451,840 and 32767 × 8193 = 268,460,031 are refused, so the limit is on the product, not on
  // either side.
  const struct {
    int width, height;
    bool accepted;
  } cases[] = {{16384, 16384, true},
               {16385, 16384, false},
               {32767, 8192, true},
               {32767, 8193, false},
               {32767, 32767, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TgaFields fields;
    fields.width = c.width;
    fields.height = c.height;
    const std::vector<uint8_t> bytes = TgaHeaderBytes(fields);
    TgaHeader header;
    EXPECT_EQ(ParseTgaHeader(bytes.data(), bytes.size(), &header), c.accepted);
  }
}

TEST(TgaImage, FilesAreReadWholeOrByHeader) {
  TempDir dir;
  const std::string path = dir.WriteBytes("map.tga", PictureTga(5, 3, 24, false, Distinct));
  TgaHeader header;
  // ReadTgaHeaderFile fills only the header fields.
  ASSERT_TRUE(ReadTgaHeaderFile(path, &header));
  EXPECT_EQ(header.ImageWidth, 5);
  EXPECT_EQ(header.ImageHeight, 3);
  EXPECT_EQ(header.PixelDepth, 24);

  TgaImage image;
  ASSERT_TRUE(LoadTga(path, image));
  // LoadTga records the path it read.
  EXPECT_EQ(image.SourceName, path);
  EXPECT_EQ(image.Pixels, DistinctRgb(5, 3));

  EXPECT_FALSE(ReadTgaHeaderFile(dir.File("missing.tga"), &header));
  // A failed load also clears SourceName and the pixels of the earlier load.
  EXPECT_FALSE(LoadTga(dir.File("missing.tga"), image));
  EXPECT_TRUE(image.Pixels.empty());
  EXPECT_TRUE(image.SourceName.empty());
  EXPECT_FALSE(LoadTga(dir.path(), image));  // a directory
}

}  // namespace
}  // namespace dunecast
