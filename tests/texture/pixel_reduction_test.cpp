/*
 * Checks ReducePixels and PixelReducer. Calls pass destination, source, width, height, destination
 * pitch, source pitch and level count. Each level is a 2 x 2 filter. The 888 layout truncates
 * channel means, 565 rounds, and 555 and the 8-bit palette layout treat a key colour as a hole.
 * The 8-bit layout averages through a ColorMap and writes nothing without one. Level 0 copies rows
 * between pitches, other layouts are refused, and a four-level reduction must equal four single
 * passes whatever the reducer's scratch held before.
 */
#include "texture/pixel_reduction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace dunecast {
namespace {

using Bytes = std::vector<uint8_t>;
using L = PixelLayout;

// Each word becomes two bytes, low byte first.
Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes bytes;
  for (const uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

// One 2 x 2 filter of four pixels given in the order top-left, top-right, bottom-left,
// bottom-right.
Bytes FilterOnce(L layout, const Bytes& four, const ColorMap* map = nullptr) {
  // The output is prefilled with 0xCD, so any byte the filter leaves unwritten shows up in the
  // comparison.
  const size_t bytes = static_cast<size_t>(LayoutBytes(layout));
  Bytes out(bytes, 0xCD);
  // Asks for one output pixel from a source of pitch 2, so the four input pixels form one 2 x 2
  // block, reduced by one level.
  EXPECT_TRUE(ReducePixels({out.data(), four.data(), 1, 1, 1, 2, 1}, layout, map));
  return out;
}

TEST(PixelReduction, FiltersOfTheFourLayouts) {
  const uint16_t key555 = kKeyColor555, key565 = kKeyColor565;
  // A 565 word with red 3, green 10 and blue 5.
  const uint16_t green10 = (3 << 11) | (10 << 5) | 5;
  struct Case {
    const char* name;
    L layout;
    Bytes four;
    Bytes expected;
  };
  // In the 888 case each channel is the truncated mean: red (1 + 2 + 2 + 2) / 4 = 1, blue 404 / 4
  // = 101. In 555, a single opaque word among three keys still gives the key.
  const Case cases[] = {
      // Channel sums are truncated.
      {"888 truncates", L::k888, {1, 10, 100, 2, 11, 101, 2, 11, 101, 2, 12, 102}, {1, 11, 101}},
      // The rounding term adds one green step of four equal words.
      {"565 rounds up", L::k565, Words({green10, green10, green10, green10}),
       Words({(3 << 11) | (11 << 5) | 5})},
      {"565 black and white", L::k565, Words({0x0000, 0xFFFF, key565, key565}), Words({0x8410})},
      {"565 all keys", L::k565, Words({key565, key565, key565, key565}), Words({key565})},
      {"555 one opaque word is a hole", L::k555, Words({0x1234, key555, key555, key555}),
       Words({key555})},
      // (0 + 248 + 8) / 2 >> 3 = 16 in every channel.
      {"555 averages opaque words only", L::k555, Words({0x0000, 0x7FFF, key555, key555}),
       Words({0x4210})},
      // (248 + 12) / 3 = 86, level 10 in every channel.
      {"555 three opaque words", L::k555, Words({0x7FFF, key555, 0x0000, 0x0000}), Words({0x294A})},
      {"555 bit 15 is no colour", L::k555, Words({0x8000, 0x8000, 0x0000, 0x0000}),
       Words({0x0000})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterOnce(c.layout, c.four), c.expected) << c.name;
  }
}

class PaletteReduction : public ::testing::Test {
 protected:
  PaletteReduction() : map_(new ColorMap) {
    std::memset(map_->Colors, 0, sizeof map_->Colors);
    // After the memset, entry 0 is black and entry 1 is white at level 248.
    map_->Colors[1][0] = map_->Colors[1][1] = map_->Colors[1][2] = 248;
    // Entries below 251 map to themselves, so the expected output of a 555 lookup can be computed
    // as the index mod 251.
    for (int i = 0; i < 32768; ++i) map_->Lookup555[i] = static_cast<uint8_t>(i % 251);
  }
  void AddKey(int index) {
    map_->Colors[index][0] = 255;
    map_->Colors[index][1] = 0;
    map_->Colors[index][2] = 255;
  }
  ColorMapPtr map_;
};

TEST_F(PaletteReduction, AveragesThroughTheNearestColourTable) {
  // Black and white average to level 16 in every channel: table entry 0x4210.
  const uint8_t entry = 0x4210 % 251;
  EXPECT_EQ(FilterOnce(L::k8, {0, 1, 0, 1}, map_.get()), Bytes{entry});

  AddKey(7);
  // The two key pixels are left out, so black and white still average to the same entry.
  EXPECT_EQ(FilterOnce(L::k8, {0, 1, 7, 7}, map_.get()), Bytes{entry});
  // With three keys and one opaque pixel, the result is the key index, as in the 555 hole case.
  EXPECT_EQ(FilterOnce(L::k8, {7, 1, 7, 7}, map_.get()), Bytes{7});
  // Only the first magenta entry is the key; a later one is an ordinary colour.
  AddKey(9);
  EXPECT_EQ(PixelReducer(L::k8, map_.get()).KeyIndex(), 7);
}

TEST_F(PaletteReduction, WithoutAColourMapNothingIsWritten) {
  const Bytes four = {0, 1, 0, 1};
  Bytes out = {0xCD};
  // A missing map still counts as success, but the output byte keeps its 0xCD.
  EXPECT_TRUE(ReducePixels({out.data(), four.data(), 1, 1, 1, 2, 1}, L::k8, nullptr));
  EXPECT_EQ(out, Bytes{0xCD});
}

TEST(PixelReduction, LevelZeroCopiesRowsBetweenPitches) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3 of 8-bit pixels
  Bytes out(8, 0);                                   // 2 x 2 at pitch 4
  // Level 0 copies 2 x 2 pixels from source pitch 3 to destination pitch 4. Source column 2 is
  // dropped, and the padding bytes stay 0.
  EXPECT_TRUE(ReducePixels({out.data(), source.data(), 2, 2, 4, 3, 0}, L::k8, nullptr));
  EXPECT_EQ(out, (Bytes{1, 2, 0, 0, 4, 5, 0, 0}));
}

TEST(PixelReduction, OtherLayoutsAreRefused) {
  Bytes out(4, 0), source(16, 0);
  // k4444 and kFif fail, whatever the buffers hold.
  EXPECT_FALSE(ReducePixels({out.data(), source.data(), 1, 1, 1, 2, 1}, L::k4444, nullptr));
  EXPECT_FALSE(ReducePixels({out.data(), source.data(), 1, 1, 1, 2, 1}, L::kFif, nullptr));
}

// A level-4 reduction is four filter passes, whatever the scratch held before; pixels of the
// destination outside its width stay as they were.
TEST(PixelReduction, FourLevelsAreFourPasses) {
  ColorMapPtr map(new ColorMap);
  std::mt19937 random(7);
  for (int i = 0; i < 256; ++i) {
    // Random palette levels are multiples of 8 up to 240, and entry 200 is then made magenta,
    // which becomes the key.
    for (int c = 0; c < 3; ++c) map->Colors[i][c] = static_cast<uint8_t>(random() % 31 * 8);
  }
  map->Colors[200][0] = 255;
  map->Colors[200][1] = 0;
  map->Colors[200][2] = 255;
  for (int i = 0; i < 32768; ++i) map->Lookup555[i] = static_cast<uint8_t>(random());

  for (const L layout : {L::k888, L::k565, L::k555, L::k8}) {
    const int bytes = LayoutBytes(layout);
    const int side = 64;
    Bytes source(static_cast<size_t>(side * side * bytes));
    for (size_t i = 0; i < source.size(); i += static_cast<size_t>(bytes)) {
      for (int b = 0; b < bytes; ++b)
        source[i + static_cast<size_t>(b)] = static_cast<uint8_t>(random());
      // About a quarter of the pixels get a fixed value for their layout. For 8-bit pixels that
      // value is index 200, the magenta entry.
      if (random() % 4 == 0) {
        if (layout == L::k565) source[i] = 0x1F, source[i + 1] = 0xF8;
        if (layout == L::k555) source[i] = 0x1F, source[i + 1] = 0x7C;
        if (layout == L::k8) source[i] = 200;
      }
    }
    // The reference: one pass at a time into fresh buffers.
    Bytes expected = source;
    // Widths 32, 16, 8 and 4 give four single passes from the 64-pixel side down to 4.
    for (int width = side / 2; width >= side / 16; width /= 2) {
      Bytes next(static_cast<size_t>(width * width * bytes));
      ASSERT_TRUE(ReducePixels({next.data(), expected.data(), width, width, width, 2 * width, 1},
                               layout, map.get()));
      expected = next;
    }
    PixelReducer reducer(layout, map.get());
    Bytes larger(static_cast<size_t>(128 * 128 * bytes));
    // A 128-pixel reduction first leaves other data in the reducer's scratch, so the next call
    // shows it does not depend on it.
    ASSERT_TRUE(reducer.Reduce(larger.data(), larger.data(), 8, 8, 8, 128, 4));  // fills scratch
    Bytes out(static_cast<size_t>(4 * 6 * bytes), 0xAB);                         // 4 x 4 at pitch 6
    // A destination pitch of 6 with width 4 leaves columns 4 and 5 of each row holding 0xAB.
    ASSERT_TRUE(reducer.Reduce(out.data(), source.data(), 4, 4, 6, side, 4));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        for (int b = 0; b < bytes; ++b) {
          const uint8_t got = out[static_cast<size_t>((y * 6 + x) * bytes + b)];
          const uint8_t want =
              x < 4 ? expected[static_cast<size_t>((y * 4 + x) * bytes + b)] : uint8_t{0xAB};
          ASSERT_EQ(got, want) << "layout " << static_cast<int>(layout) << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dunecast
