/*
 * Checks how ColorHistogram sorts pixels into cells and sums them. A 24-bit pixel lands in the
 * cell one above each channel's top five bits, so cell indices run from 1 to 32. A 16-bit pixel is
 * placed by its three 5-bit fields, and its attribute bit plays no part in which cell it lands in.
 * Key pixels are counted like any other but also raise the key flag, and only the exact key value
 * raises it. Quantize fills the cumulative counts and moments that the last test reads.
 */
#include "colormap/color_histogram.h"

#include <gtest/gtest.h>

#include "histogram_fixture.h"
#include "image/pixel_layouts.h"

namespace dunecast {
namespace {

using H = ColorHistogram;

TEST(ColorHistogramTest, StartsEmptyWithItsColourMap) {
  HistogramPtr histogram = NewHistogram();
  ASSERT_TRUE(histogram);
  EXPECT_TRUE(histogram->HasColorMap());
  EXPECT_FALSE(histogram->KeyColorSeen());
  EXPECT_EQ(histogram->TrackedSize(), static_cast<int32_t>(sizeof(ColorHistogram)));
  for (size_t i = 0; i < H::kCells; ++i) ASSERT_EQ(histogram->Counts()[i], 0u);
}

TEST(ColorHistogramTest, TwentyFourBitPixelsCountByTheirTopFiveBits) {
  HistogramPtr histogram = NewHistogram();
  // Four pixels: (7, 255, 8) has levels 0, 31 and 1, so it lands in Cell(1, 32, 2), and both (255,
  // 0, 254) pixels have levels 31, 0 and 31.
  const uint8_t pixels[] = {0, 0, 0, 7, 255, 8, 255, 0, 254, 255, 0, 254};
  histogram->AddPixels24(pixels, 4);
  EXPECT_EQ(histogram->Counts()[H::Cell(1, 1, 1)], 1u);
  EXPECT_EQ(histogram->Counts()[H::Cell(1, 32, 2)], 1u);
  EXPECT_EQ(histogram->Counts()[H::Cell(32, 1, 32)], 2u);
  // (255, 0, 254) shares the key's cell but is not the key colour.
  EXPECT_FALSE(histogram->KeyColorSeen());

  const uint8_t key[] = {255, 0, 255, 255, 0, 255};
  histogram->AddPixels24(key, 2);
  EXPECT_TRUE(histogram->KeyColorSeen());
  EXPECT_EQ(histogram->Counts()[H::Cell(32, 1, 32)], 4u);  // key pixels are counted too
}

TEST(ColorHistogramTest, SixteenBitPixelsCountByTheirColourBits) {
  HistogramPtr histogram = NewHistogram();
  uint8_t pixels[6];
  StorePixel16(pixels, 0x8000 | (31 << 10) | 31);  // the key's colour with the attribute bit
  StorePixel16(pixels + 2, (3 << 10) | (4 << 5) | 5);
  StorePixel16(pixels + 4, 0xFFFF);
  histogram->AddPixels16(pixels, 3);
  EXPECT_FALSE(histogram->KeyColorSeen());
  EXPECT_EQ(histogram->Counts()[H::Cell(32, 1, 32)], 1u);
  EXPECT_EQ(histogram->Counts()[H::Cell(4, 5, 6)], 1u);
  EXPECT_EQ(histogram->Counts()[H::Cell(32, 32, 32)], 1u);

  StorePixel16(pixels, kKeyColor555);
  histogram->AddPixels16(pixels, 1);
  EXPECT_TRUE(histogram->KeyColorSeen());
}

TEST(ColorHistogramTest, CumulativeSumsReachTheWholeCubeAtTheFarCorner) {
  HistogramPtr histogram = NewHistogram();
  AddLevels(*histogram, 0, 0, 0, 3);
  AddLevels(*histogram, 31, 2, 9, 5);
  AddLevels(*histogram, 4, 31, 31, 2);
  ColorMapPtr map = histogram->Quantize(1, 0);
  ASSERT_TRUE(map);
  const size_t far = H::Cell(32, 32, 32);
  EXPECT_EQ(histogram->CumulativeCounts()[far], 10u);
  // Moments weight each pixel by its cell index, not its level: red index 1 for level 0, 32 for
  // level 31 and 5 for level 4.
  EXPECT_EQ(histogram->Moments()[far][0], 3 * 1 + 5 * 32 + 2 * 5);
  EXPECT_EQ(histogram->Moments()[far][1], 3 * 1 + 5 * 3 + 2 * 32);
  EXPECT_EQ(histogram->Moments()[far][2], 3 * 1 + 5 * 10 + 2 * 32);
  // A cell below every counted level on one axis holds nothing.
  EXPECT_EQ(histogram->CumulativeCounts()[H::Cell(32, 32, 0)], 0u);
  // Red indices up to 5 take in levels 0 and 4, so 3 + 2 pixels; the level-31 pixels lie beyond.
  EXPECT_EQ(histogram->CumulativeCounts()[H::Cell(5, 32, 32)], 5u);
}

}  // namespace
}  // namespace dunecast
