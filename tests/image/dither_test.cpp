/*
 * Tests DitherPixels, which rounds each channel to steps of 8 and spreads the rounding error to
 * neighbours in 7/16, 5/16, 3/16 and remainder shares. Small cases trace single pixels by hand.
 * ReferenceDither redoes the diffusion over a whole-image buffer, so that random images of several
 * sizes can check the two-row version both into a separate buffer and in place. Other tests cover
 * 565 and 555 words on either side, exact palette colours, row pitches, reuse and release of
 * DitherScratch, and the inputs the function turns down.
 */
#include "image/dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace dunecast {
namespace {

// Dithers a grey 888 image (every channel equal) and gives the grey levels of the output.
std::vector<int> DitherGrey(const std::vector<int>& values, int width, int height) {
  std::vector<uint8_t> pixels;
  // Each grey value fills all three channels, and the buffer is then dithered in place with a
  // pitch, in pixels, equal to the width.
  for (int v : values) pixels.insert(pixels.end(), 3, static_cast<uint8_t>(v));
  DitherScratch scratch;
  EXPECT_TRUE(DitherPixels(scratch, {pixels.data(), PixelLayout::k888, width, height, width},
                           {.rgb888 = pixels.data(), .pitch = width}, nullptr));
  std::vector<int> out;
  for (size_t i = 0; i < pixels.size(); i += 3) out.push_back(pixels[i]);
  return out;
}

// Steps are 8 apart, so a remainder of exactly 4 is half a step: 12 stays at 8 while 13 goes to
// 16, and 253 rounds to 256, which is stored as 255.
TEST(DitherTest, RoundsToThirtyTwoLevelsWithHalfRoundingDown) {
  EXPECT_EQ(DitherGrey({12}, 1, 1), std::vector<int>{8});  // remainder 4 rounds down
  EXPECT_EQ(DitherGrey({13}, 1, 1), std::vector<int>{16});
  EXPECT_EQ(DitherGrey({0}, 1, 1), std::vector<int>{0});
  EXPECT_EQ(DitherGrey({252}, 1, 1), std::vector<int>{248});
  EXPECT_EQ(DitherGrey({253}, 1, 1), std::vector<int>{255});  // the top level is stored as 255
  EXPECT_EQ(DitherGrey({255}, 1, 1), std::vector<int>{255});
}

TEST(DitherTest, ErrorSharesGoToTheirNeighbours) {
  // 11 keeps an error of 3: 7/16 of it lifts the right neighbour over the half step...
  EXPECT_EQ(DitherGrey({11, 11}, 2, 1), (std::vector<int>{8, 16}));
  // ...while 5/16 does not lift the pixel below; a width of 1 sends nothing further.
  EXPECT_EQ(DitherGrey({11, 11}, 1, 2), (std::vector<int>{8, 8}));
  // 12 keeps an error of 4: 5/16 goes straight down.
  EXPECT_EQ(DitherGrey({12, 11}, 1, 2), (std::vector<int>{8, 16}));
  // 3/16 goes down and to the left.
  EXPECT_EQ(DitherGrey({0, 12, 12, 0}, 2, 2), (std::vector<int>{0, 8, 16, 0}));
}

TEST(DitherTest, UniformAreaOnTheLevelsStaysUnchanged) {
  const int width = 9, height = 7;
  std::vector<uint8_t> pixels;
  // 64, 128 and 200 are all multiples of 8, so no pixel has a rounding error to pass on.
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {64, 128, 200});
  const std::vector<uint8_t> original = pixels;
  DitherScratch scratch;
  ASSERT_TRUE(DitherPixels(scratch, {pixels.data(), PixelLayout::k888, width, height, width},
                           {.rgb888 = pixels.data(), .pitch = width}, nullptr));
  EXPECT_EQ(pixels, original);
}

TEST(DitherTest, SixteenBitOutputsOfWhiteAndGrey) {
  const uint8_t white[3] = {255, 255, 255};
  const uint8_t grey[3] = {12, 12, 12};
  uint8_t out565[2], out555[2];
  DitherScratch scratch;
  ASSERT_TRUE(DitherPixels(scratch, {white, PixelLayout::k888, 1, 1, 1},
                           {.word565 = out565, .word555 = out555, .pitch = 1}, nullptr));
  EXPECT_EQ(LoadPixel16(out565), 0xFFFF);
  // White fills every field, and 555 leaves bit 15 clear, giving 0x7FFF.
  EXPECT_EQ(LoadPixel16(out555), 0x7FFF);
  // Grey 12 rounds to 8, which is 1 in each 5-bit field and 2 in the 6-bit green.
  ASSERT_TRUE(DitherPixels(scratch, {grey, PixelLayout::k888, 1, 1, 1},
                           {.word565 = out565, .word555 = out555, .pitch = 1}, nullptr));
  EXPECT_EQ(LoadPixel16(out565), (1 << 11) | (2 << 5) | 1);  // level 8 in every channel
  EXPECT_EQ(LoadPixel16(out555), (1 << 10) | (1 << 5) | 1);
}

TEST(DitherTest, SixteenBitSourcesLoadTheirFields) {
  // 565 white keeps every level; 555 ignores bit 15.
  uint8_t source565[2], source555[2], out[3];
  StorePixel16(source565, 0xFFFF);
  // Bit 15 is set along with red 3, green 17 and blue 31; the expected 24, 136 and 248 are each
  // field times 8.
  StorePixel16(source555, 0x8000 | (3 << 10) | (17 << 5) | 31);
  DitherScratch scratch;
  ASSERT_TRUE(DitherPixels(scratch, {source565, PixelLayout::k565, 1, 1, 1},
                           {.rgb888 = out, .pitch = 1}, nullptr));
  EXPECT_EQ(out[0], 248);
  EXPECT_EQ(out[1], 248);  // 6-bit green 63 is 252, half a level above 248: rounds down
  EXPECT_EQ(out[2], 248);
  ASSERT_TRUE(DitherPixels(scratch, {source555, PixelLayout::k555, 1, 1, 1},
                           {.rgb888 = out, .pitch = 1}, nullptr));
  EXPECT_EQ(out[0], 24);
  EXPECT_EQ(out[1], 136);
  EXPECT_EQ(out[2], 248);
}

TEST(DitherTest, PaletteColoursAreKeptExactly) {
  ColorMapPtr map(new ColorMap);
  map->Colors[1][0] = 100;
  map->Colors[1][1] = 50;
  map->Colors[1][2] = 30;
  // Filling Lookup555 with 1 sends every colour to entry 1, which holds 100, 50, 30.
  std::memset(map->Lookup555, 1, sizeof map->Lookup555);
  // Two exact palette pixels, then one that is not.
  uint8_t pixels[9] = {100, 50, 30, 100, 50, 30, 101, 50, 30};
  // Each index starts at 9, so the test sees that all three are overwritten.
  uint8_t index[3] = {9, 9, 9};
  DitherScratch scratch;
  ASSERT_TRUE(DitherPixels(scratch, {pixels, PixelLayout::k888, 3, 1, 3},
                           {.rgb888 = pixels, .index = index, .pitch = 3}, map.get()));
  // The third pixel is 101, 50, 30 rounded on its own, so the exact pixels before it passed on no
  // error, and it still gets index 1.
  const uint8_t expected[9] = {100, 50, 30, 100, 50, 30, 104, 48, 32};
  EXPECT_EQ(std::memcmp(pixels, expected, 9), 0);
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(index[1], 1);
  EXPECT_EQ(index[2], 1);
}

// The diffusion written out over a whole-image error buffer, to check the two-row version.
std::vector<uint8_t> ReferenceDither(const std::vector<uint8_t>& source, int width, int height) {
  // One spare row takes the shares sent below the last row, and values carry 16 fraction bits.
  std::vector<int32_t> acc(static_cast<size_t>(width) * (height + 1) * 3);
  for (size_t i = 0; i < source.size(); ++i) acc[i] = source[i] << 16;
  std::vector<uint8_t> out(source.size());
  auto at = [&](int x, int y, int c) -> int32_t& {
    return acc[(static_cast<size_t>(y) * width + x) * 3 + c];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int32_t v = at(x, y, c);
        int32_t q;
        if (v < 0) {
          q = 0;
        } else if (v >= 0x1000000) {
          q = 0xFFFFFF;
        } else {
          // Floor to a step of 8 (0x80000), then go up only when the remainder is more than half a
          // step, so a remainder of exactly 4 rounds down.
          q = (v / 0x80000) * 0x80000;
          if (v - q > 0x40000) q += 0x80000;
        }
        out[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::min(q, 0xFFFFFF) >> 16);
        const int32_t e = v - q;
        if (x < width - 1) {
          at(x + 1, y, c) += 7 * e / 16;
          // The down-right share takes what the three truncated divisions leave, so when both side
          // neighbours exist the four shares add up to e exactly.
          at(x + 1, y + 1, c) += e - 3 * e / 16 - 5 * e / 16 - 7 * e / 16;
        }
        at(x, y + 1, c) += 5 * e / 16;
        if (x > 0) at(x - 1, y + 1, c) += 3 * e / 16;
      }
    }
  }
  return out;
}

TEST(DitherTest, MatchesWholeImageDiffusionAndWorksInPlace) {
  // A fixed seed keeps the random images the same on every run.
  std::mt19937 random(7);
  DitherScratch scratch;  // shared across sizes: grows, and a wider one serves narrower images
  for (const auto& [width, height] : {std::pair{1, 5}, {2, 2}, {7, 3}, {33, 17}, {4, 1}}) {
    std::vector<uint8_t> source(static_cast<size_t>(width) * height * 3);
    for (uint8_t& byte : source) byte = static_cast<uint8_t>(random());
    const std::vector<uint8_t> expected = ReferenceDither(source, width, height);

    std::vector<uint8_t> separate(source.size());
    ASSERT_TRUE(DitherPixels(scratch, {source.data(), PixelLayout::k888, width, height, width},
                             {.rgb888 = separate.data(), .pitch = width}, nullptr));
    EXPECT_EQ(separate, expected) << width << "x" << height;

    std::vector<uint8_t> in_place = source;
    ASSERT_TRUE(DitherPixels(scratch, {in_place.data(), PixelLayout::k888, width, height, width},
                             {.rgb888 = in_place.data(), .pitch = width}, nullptr));
    EXPECT_EQ(in_place, expected) << width << "x" << height;
  }
  // After the 33-wide image the scratch holds 33 pixels, the widest width seen, and release
  // empties it.
  EXPECT_EQ(scratch.PixelCount(), 33u);
  ReleaseDitherScratch(scratch);
  EXPECT_EQ(scratch.PixelCount(), 0u);
}

TEST(DitherTest, PitchesSeparateRowsOnBothSides) {
  // A 2 x 2 region of a 3-wide source, written into a 4-wide destination.
  std::vector<uint8_t> source = {11, 11, 11, 11, 11, 11, 99, 99, 99,
                                 12, 12, 12, 40, 40, 40, 99, 99, 99};
  // 0xEE marks bytes the call must not touch.
  std::vector<uint8_t> destination(4 * 2 * 3, 0xEE);
  DitherScratch scratch;
  ASSERT_TRUE(DitherPixels(scratch, {source.data(), PixelLayout::k888, 2, 2, 3},
                           {.rgb888 = destination.data(), .pitch = 4}, nullptr));
  const std::vector<uint8_t> region = {11, 11, 11, 11, 11, 11, 12, 12, 12, 40, 40, 40};
  const std::vector<uint8_t> expected = ReferenceDither(region, 2, 2);
  // Destination rows start 4 pixels, or 12 bytes, apart: bytes 6 and 11 lie past row 0's region
  // and byte 18 lies past row 1's.
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 6, destination.begin()));
  EXPECT_TRUE(std::equal(expected.begin() + 6, expected.end(), destination.begin() + 12));
  EXPECT_EQ(destination[6], 0xEE);
  EXPECT_EQ(destination[11], 0xEE);
  EXPECT_EQ(destination[18], 0xEE);
}

TEST(DitherTest, RefusesWhatItCannotDo) {
  uint8_t pixels[3] = {1, 2, 3};
  uint8_t index = 7;
  DitherScratch scratch;
  // An index output with no colour map and no other output is refused, as is a 4444 source, and
  // index stays 7, so nothing was written.
  EXPECT_FALSE(DitherPixels(scratch, {pixels, PixelLayout::k888, 1, 1, 1},
                            {.index = &index, .pitch = 1}, nullptr));
  EXPECT_FALSE(DitherPixels(scratch, {pixels, PixelLayout::k4444, 1, 1, 1},
                            {.rgb888 = pixels, .pitch = 1}, nullptr));
  EXPECT_EQ(index, 7);
  // Zero height counts as success and leaves the pixels as they were.
  EXPECT_TRUE(DitherPixels(scratch, {pixels, PixelLayout::k888, 1, 0, 1},
                           {.rgb888 = pixels, .pitch = 1}, nullptr));
  EXPECT_EQ(pixels[0], 1);
}

}  // namespace
}  // namespace dunecast
