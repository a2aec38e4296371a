/*
 * Checks the tables that map a texture format code to its bytes per pixel, bits per pixel and
 * PixelLayout. It also checks the byte size of each layout and how a 24-bit key colour is packed
 * into 555 and 565.
 */
#include "image/pixel_layouts.h"

#include <gtest/gtest.h>

namespace dunecast {
namespace {

TEST(PixelLayoutsTest, TextureFormatTables) {
  struct Row {
    int code;
    int bytes;
    int bits;
    PixelLayout layout;
  };
  // Codes outside 1 to 15 give kNone and zero sizes, and the 555 codes report 15 bits in 2 bytes.
  // Code 5 reports 3 bytes even though LayoutBytes(kFif) is 0.
  const Row rows[] = {
      {-1, 0, 0, PixelLayout::kNone},  {0, 0, 0, PixelLayout::kNone},
      {1, 3, 24, PixelLayout::k888},   {2, 2, 15, PixelLayout::k555},
      {3, 2, 16, PixelLayout::k565},   {4, 1, 8, PixelLayout::k8},
      {5, 3, 24, PixelLayout::kFif},   {6, 1, 8, PixelLayout::k8},
      {7, 2, 15, PixelLayout::k555},   {8, 2, 16, PixelLayout::k565},
      {9, 3, 24, PixelLayout::k888},   {10, 2, 16, PixelLayout::k1555},
      {11, 2, 16, PixelLayout::k4444}, {12, 4, 32, PixelLayout::k8888},
      {13, 2, 16, PixelLayout::k1555}, {14, 2, 16, PixelLayout::k4444},
      {15, 4, 32, PixelLayout::k8888}, {16, 0, 0, PixelLayout::kNone},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TextureFormatBytes(row.code), row.bytes) << row.code;
    EXPECT_EQ(TextureFormatBits(row.code), row.bits) << row.code;
    EXPECT_EQ(TextureFormatLayout(row.code), row.layout) << row.code;
  }
}

TEST(PixelLayoutsTest, LayoutBytes) {
  EXPECT_EQ(LayoutBytes(PixelLayout::k8), 1);
  EXPECT_EQ(LayoutBytes(PixelLayout::k555), 2);
  EXPECT_EQ(LayoutBytes(PixelLayout::k565), 2);
  EXPECT_EQ(LayoutBytes(PixelLayout::k1555), 2);
  EXPECT_EQ(LayoutBytes(PixelLayout::k4444), 2);
  EXPECT_EQ(LayoutBytes(PixelLayout::k888), 3);
  EXPECT_EQ(LayoutBytes(PixelLayout::k8888), 4);
  EXPECT_EQ(LayoutBytes(PixelLayout::kFif), 0);
  EXPECT_EQ(LayoutBytes(PixelLayout::kNone), 0);
  // A value matching no enumerator also gives 0.
  EXPECT_EQ(LayoutBytes(static_cast<PixelLayout>(24)), 0);
}

TEST(PixelLayoutsTest, KeyColorInSixteenBitLayouts) {
  EXPECT_EQ(KeyColorAs555(0xFF00FF), 0x7C1F);
  EXPECT_EQ(KeyColorAs565(0xFF00FF), 0xF81F);
  // 0x10, 0x20, 0x30 >> 3 give 2, 4, 6. 565 keeps six bits of green, so 0x20 >> 2 = 8.
  EXPECT_EQ(KeyColorAs555(0x102030), (2 << 10) | (4 << 5) | 6);
  EXPECT_EQ(KeyColorAs565(0x102030), (2 << 11) | (8 << 5) | 6);
}

}  // namespace
}  // namespace dunecast
