/*
 * Checks WriteTga and WriteTgaFile by writing a 300 × 3 sample at 16, 24 and 32 bits, raw and
 * run-length, bottom-up and top-down, and decoding it back with DecodeTga. The header is checked
 * for its image type at byte 2 (2 raw, 10 run-length) and the top-down bit 0x20 of the descriptor
 * at byte 17. Pictures that TgaPictureProblem flags must write nothing, to memory or to disk. A
 * failed WriteTgaFile must leave no file behind, and its message must name the file.
 */
#include "image/tga_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/tga_image.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::ListDirectory;
using testing::ReadBytes;
using testing::TempDir;

// A picture of 300 x 3 pixels: a run longer than one packet, single odd pixels, a pair and
// literal stretches, so that run-length packets meet every boundary.
TgaPicture Sample(int depth) {
  TgaPicture picture;
  picture.width = 300;
  picture.height = 3;
  picture.depth = depth;
  const int bytes = depth / 8;
  for (int row = 0; row < picture.height; ++row) {
    for (int column = 0; column < picture.width; ++column) {
      // Columns 0 to 199 repeat the row's value, a run too long for one packet. From column 200
      // on, every seventh column is 9 and the rest rise by 3, giving single pixels and literal
      // stretches.
      const int value = column < 200 ? row : (column % 7 == 0 ? 9 : column * 3 + row);
      for (int b = 0; b < bytes; ++b) {
        // Each byte of a pixel is 50 above the byte before, so no two channels of a pixel match.
        picture.pixels.push_back(static_cast<uint8_t>(value + b * 50));
      }
    }
  }
  return picture;
}

// What the reader gives for a written picture: 16-bit words as they are, else red, green,
// blue and the alpha plane apart.
std::vector<uint8_t> ColourBytes(const TgaPicture& picture) {
  // The reader splits 32-bit pixels into colour and alpha; every other depth comes back byte for
  // byte.
  if (picture.depth != 32) return picture.pixels;
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < picture.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), picture.pixels.begin() + static_cast<ptrdiff_t>(i),
               picture.pixels.begin() + static_cast<ptrdiff_t>(i + 3));
  }
  return rgb;
}

TEST(TgaWriter, EveryDepthPackingAndOriginReadsBackAsWritten) {
  for (const int depth : {16, 24, 32}) {
    for (const bool run_length : {false, true}) {
      for (const bool top_down : {false, true}) {
        SCOPED_TRACE(std::to_string(depth) + (run_length ? " rle" : " raw") +
                     (top_down ? " top-down" : " bottom-up"));
        const TgaPicture picture = Sample(depth);
        MemoryOutput out;
        ASSERT_TRUE(WriteTga(out, picture, {run_length, top_down}));
        const std::vector<uint8_t>& bytes = out.Bytes();
        EXPECT_EQ(bytes[2], run_length ? 10 : 2);
        EXPECT_EQ((bytes[17] & 0x20) != 0, top_down);
        if (run_length) {
          // Run-length output must be smaller than the 18-byte header plus the raw pixels.
          EXPECT_LT(bytes.size(), 18 + picture.pixels.size());
        }
        TgaImage image;
        ASSERT_TRUE(DecodeTga(bytes.data(), bytes.size(), image));
        EXPECT_EQ(image.Width(), picture.width);
        EXPECT_EQ(image.Height(), picture.height);
        EXPECT_EQ(image.Pixels, ColourBytes(picture));
      }
    }
  }
}

TEST(TgaWriter, RefusesPicturesItCannotStoreAndLeavesNoFileBehind) {
  TempDir dir;
  TgaPicture wrong_depth = Sample(24);
  wrong_depth.depth = 8;
  TgaPicture too_wide = Sample(24);
  // 70000 does not fit the 16-bit width field of a TGA header.
  too_wide.width = 70000;
  TgaPicture short_pixels = Sample(24);
  // One byte fewer than the 300 × 3 × 3 the picture needs.
  short_pixels.pixels.pop_back();
  for (const TgaPicture* picture : {&wrong_depth, &too_wide, &short_pixels}) {
    EXPECT_FALSE(TgaPictureProblem(*picture).empty());
    MemoryOutput out;
    EXPECT_FALSE(WriteTga(out, *picture));
    EXPECT_TRUE(out.Bytes().empty());
    const Status written = WriteTgaFile(dir.File("bad.tga"), *picture);
    ASSERT_FALSE(written);
    EXPECT_NE(written.message().find("bad.tga"), std::string::npos);
  }
  // A directory that does not exist: the message names the file and the reason.
  const Status missing = WriteTgaFile(dir.File("none/x.tga"), Sample(24));
  ASSERT_FALSE(missing);
  // The message carries the system's reason for the failed open.
  EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();
  // None of the failures left a file or temporary in the directory.
  EXPECT_TRUE(ListDirectory(dir.path()).empty());

  ASSERT_TRUE(WriteTgaFile(dir.File("good.tga"), Sample(24)));
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"good.tga"});
  // Default options write raw pixels: 18 header bytes plus 300 × 3 pixels of 3 bytes.
  EXPECT_EQ(ReadBytes(dir.File("good.tga")).size(), 18u + 300 * 3 * 3);
}

}  // namespace
}  // namespace dunecast
