/*
 * Checks Quantize, which splits the histogram's cells into boxes, turns each box into one palette
 * entry, and fills the 555 and 565 lookup tables. The tests pin down how a box is cut, including
 * ties and the narrowest lower part allowed; the dark entry that replaces black or stands in for
 * an empty histogram; the key colour's separate last entry; placement from a first index;
 * luminance order; nearest-entry tables; and that the map can be taken only once.
 */
#include <gtest/gtest.h>

#include <array>

#include "colormap/color_histogram.h"
#include "histogram_fixture.h"

namespace dunecast {
namespace {

std::array<int, 3> Entry(const ColorMap& map, int index) {
  return {map.Colors[index][0], map.Colors[index][1], map.Colors[index][2]};
}

// True only if every entry of both tables holds index.
bool TablesAllPointTo(const ColorMap& map, int index) {
  for (uint8_t value : map.Lookup555) {
    if (value != index) return false;
  }
  for (uint8_t value : map.Lookup565) {
    if (value != index) return false;
  }
  return true;
}

TEST(QuantizeTest, OneCellGivesOneEntry) {
  HistogramPtr histogram = NewHistogram();
  AddLevels(*histogram, 10, 20, 30, 100);
  ColorMapPtr map = histogram->Quantize(256, 0);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->FirstIndex, 0u);
  EXPECT_EQ(map->ColorCount, 1u);
  EXPECT_EQ(Entry(*map, 0), (std::array<int, 3>{80, 160, 240}));  // mean level x 8, half up
  EXPECT_EQ(histogram->BoxCount(), 1);
  // A single cell leaves one box, whose Priority ends below zero.
  EXPECT_LT(histogram->Boxes()[0].Priority, 0.0);
  EXPECT_TRUE(TablesAllPointTo(*map, 0));
}

TEST(QuantizeTest, NoPixelsGiveOneDarkEntry) {
  HistogramPtr histogram = NewHistogram();
  ColorMapPtr map = histogram->Quantize(256, 0);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->ColorCount, 1u);
  // With nothing counted, entry 0 is the dark (1, 1, 1) and entry 1 stays zero.
  EXPECT_EQ(Entry(*map, 0), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(Entry(*map, 1), (std::array<int, 3>{0, 0, 0}));
  EXPECT_TRUE(TablesAllPointTo(*map, 0));
}

TEST(QuantizeTest, EqualScoresKeepTheFirstGreenCut) {
  HistogramPtr histogram = NewHistogram();
  // Two groups of four pixels differ only in green, at levels 3 and 5; a cut after level 3 or
  // after level 4 splits them equally.
  AddLevels(*histogram, 10, 3, 10, 4);
  AddLevels(*histogram, 10, 5, 10, 4);
  ColorMapPtr map = histogram->Quantize(2, 0);
  ASSERT_TRUE(map);
  ASSERT_EQ(histogram->BoxCount(), 2);
  const ColorBox& lower = histogram->Boxes()[0];
  const ColorBox& upper = histogram->Boxes()[1];
  // Boxes start as the whole 0 to 31 cube, so the channels that were not cut keep their full
  // range.
  EXPECT_EQ(lower.GreenLow, 0u);
  EXPECT_EQ(lower.GreenHigh, 3u);  // t = 4 scores the same and does not replace t = 3
  EXPECT_EQ(upper.GreenLow, 4u);
  EXPECT_EQ(upper.GreenHigh, 31u);
  EXPECT_EQ(lower.RedLow, 0u);
  EXPECT_EQ(lower.RedHigh, 31u);
  EXPECT_EQ(upper.BlueLow, 0u);
  EXPECT_EQ(upper.BlueHigh, 31u);
  EXPECT_EQ(map->ColorCount, 2u);
  // Green means: level 3 x 8 = 24 and level 5 x 8 = 40.
  EXPECT_EQ(Entry(*map, 0), (std::array<int, 3>{80, 24, 80}));
  EXPECT_EQ(Entry(*map, 1), (std::array<int, 3>{80, 40, 80}));
}

TEST(QuantizeTest, TheLowerPartOfACutSpansAtLeastTwoLevels) {
  struct Case {
    int channel;
    int level_a;
    int level_b;
    uint32_t entries;
  };
  // Each case puts 3 pixels at level_a and 5 at level_b on one channel, with the others at 7.
  // Levels 0 and 1 stay together because the lower part would be level 0 alone, while 1 and 2, 14
  // and 15, and 30 and 31 split.
  const Case cases[] = {
      {1, 0, 1, 1}, {1, 1, 2, 2}, {1, 30, 31, 2}, {1, 14, 15, 2},
      {0, 0, 1, 1}, {0, 1, 2, 2}, {2, 0, 1, 1},   {2, 30, 31, 2},
  };
  for (const Case& c : cases) {
    HistogramPtr histogram = NewHistogram();
    int a[3] = {7, 7, 7}, b[3] = {7, 7, 7};
    a[c.channel] = c.level_a;
    b[c.channel] = c.level_b;
    AddLevels(*histogram, a[0], a[1], a[2], 3);
    AddLevels(*histogram, b[0], b[1], b[2], 5);
    ColorMapPtr map = histogram->Quantize(256, 0);
    EXPECT_EQ(map->ColorCount, c.entries)
        << "channel " << c.channel << " levels " << c.level_a << ", " << c.level_b;
  }

  // A box of two green levels is not cut again on green.
  HistogramPtr histogram = NewHistogram();
  AddLevels(*histogram, 7, 0, 7, 3);
  AddLevels(*histogram, 7, 1, 7, 3);
  AddLevels(*histogram, 7, 20, 7, 3);
  ColorMapPtr map = histogram->Quantize(3, 0);
  // Only two entries, although three are asked for.
  EXPECT_EQ(map->ColorCount, 2u);
  EXPECT_EQ(histogram->Boxes()[0].GreenHigh, 1u);
}

TEST(QuantizeTest, PureBlackBecomesTheDarkEntryAndKeepsItsLookup) {
  HistogramPtr histogram = NewHistogram();
  AddLevels(*histogram, 0, 0, 0, 10);
  AddLevels(*histogram, 31, 31, 31, 10);
  ColorMapPtr map = histogram->Quantize(256, 0);
  ASSERT_EQ(map->ColorCount, 2u);
  // Black's box becomes (1, 1, 1) at index 0, yet lookup 0 still points there; white is 31 x 8 =
  // 248.
  EXPECT_EQ(Entry(*map, 0), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(Entry(*map, 1), (std::array<int, 3>{248, 248, 248}));
  EXPECT_EQ(map->Lookup555[0], 0);
  EXPECT_EQ(map->Lookup565[0], 0);
  EXPECT_EQ(map->Lookup555[0x7FFF], 1);
  EXPECT_EQ(map->Lookup565[0xFFFF], 1);
}

TEST(QuantizeTest, OneColourOrFewerGivesOneBox) {
  // Any count of 1 or below, zero and negatives included, leaves a single box.
  for (int n : {1, 0, -3}) {
    HistogramPtr histogram = NewHistogram();
    AddVariedPixels(*histogram, 1);
    ColorMapPtr map = histogram->Quantize(n, 0);
    EXPECT_EQ(map->ColorCount, 1u) << n;
    EXPECT_EQ(histogram->BoxCount(), 1) << n;
  }
}

TEST(QuantizeTest, KeyColourTakesNoPartInTheBoxesAndGetsItsOwnEntry) {
  HistogramPtr histogram = NewHistogram();
  AddLevels(*histogram, 12, 12, 12, 5);
  AddKeyPixels(*histogram, 50);
  ColorMapPtr map = histogram->Quantize(256, 0);
  ASSERT_EQ(map->ColorCount, 2u);
  EXPECT_EQ(Entry(*map, 0), (std::array<int, 3>{96, 96, 96}));  // not pulled toward magenta
  EXPECT_EQ(Entry(*map, 1), (std::array<int, 3>{255, 0, 255}));
  // The exact key words in both tables point to the key entry at index 1.
  EXPECT_EQ(map->Lookup555[0x7C1F], 1);
  EXPECT_EQ(map->Lookup565[0xF81F], 1);
  EXPECT_EQ(map->Lookup555[0x7C1E], 0);  // only the exact key word maps to the key
  EXPECT_EQ(map->Lookup565[0xF81E], 0);
}

TEST(QuantizeTest, FullPalettesWithAndWithoutKeyAndAtFirstIndexTen) {
  struct Case {
    int n;
    int first;
    bool key;
    uint32_t count;
  };
  // When present, the key takes the last place of the range; every entry outside first to last
  // stays zero and every 565 lookup stays inside the range.
  for (const Case& c : {Case{256, 0, false, 256}, Case{256, 0, true, 256},
                        Case{236, 10, false, 236}, Case{236, 10, true, 236}}) {
    HistogramPtr histogram = NewHistogram();
    AddVariedPixels(*histogram, 2);
    if (c.key) AddKeyPixels(*histogram, 1);
    ColorMapPtr map = histogram->Quantize(c.n, c.first);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->FirstIndex, static_cast<uint32_t>(c.first));
    EXPECT_EQ(map->ColorCount, c.count);
    const int last = c.first + static_cast<int>(c.count) - 1;
    if (c.key) {
      EXPECT_EQ(Entry(*map, last), (std::array<int, 3>{255, 0, 255}));
      EXPECT_EQ(map->Lookup555[0x7C1F], last);
    }
    for (int i = 0; i < 256; ++i) {
      if (i < c.first || i > last) {
        EXPECT_EQ(Entry(*map, i), (std::array<int, 3>{0, 0, 0})) << i;
      }
    }
    for (uint8_t value : map->Lookup565) {
      ASSERT_GE(value, c.first);
      ASSERT_LE(value, last);
    }
  }
}

TEST(QuantizeTest, MoreColoursThanPlacesMakeNoBox) {
  HistogramPtr histogram = NewHistogram();
  AddVariedPixels(*histogram, 3);
  // 257 is more than the 256 places, so the map has no entries; with a key, 258 still yields the
  // key entry alone.
  ColorMapPtr map = histogram->Quantize(257, 0);
  EXPECT_EQ(map->ColorCount, 0u);

  HistogramPtr keyed = NewHistogram();
  AddVariedPixels(*keyed, 3);
  AddKeyPixels(*keyed, 1);
  ColorMapPtr keyed_map = keyed->Quantize(258, 0);
  EXPECT_EQ(keyed_map->ColorCount, 1u);
  EXPECT_EQ(Entry(*keyed_map, 0), (std::array<int, 3>{255, 0, 255}));
}

TEST(QuantizeTest, PaletteIsSortedByLuminanceAndTablesHoldTheNearestEntry) {
  HistogramPtr histogram = NewHistogram();
  AddVariedPixels(*histogram, 4);
  ColorMapPtr map = histogram->Quantize(64, 0);
  ASSERT_EQ(map->ColorCount, 64u);
  auto luminance = [&](int i) {
    return 0.299 * map->Colors[i][0] + 0.587 * map->Colors[i][1] + 0.114 * map->Colors[i][2];
  };
  for (int i = 1; i < 64; ++i) EXPECT_LE(luminance(i - 1), luminance(i)) << i;

  // Brute-force nearest entry; the strict < keeps the lowest index on equal distances.
  auto nearest = [&](int r, int g, int b) {
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < 64; ++i) {
      const int dr = map->Colors[i][0] - r, dg = map->Colors[i][1] - g;
      const int db = map->Colors[i][2] - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_distance) best_distance = d, best = i;
    }
    return best;
  };
  // Every third red and every second blue level, with all green levels, keeps the check short.
  for (int r = 0; r < 32; r += 3) {
    for (int b = 0; b < 32; b += 2) {
      for (int g = 0; g < 64; ++g) {
        ASSERT_EQ(map->Lookup565[r << 11 | g << 5 | b], nearest(8 * r, 4 * g, 8 * b));
        if (g < 32) {
          ASSERT_EQ(map->Lookup555[r << 10 | g << 5 | b], nearest(8 * r, 8 * g, 8 * b));
        }
      }
    }
  }
}

TEST(QuantizeTest, TheMapIsHandedOutOnce) {
  HistogramPtr histogram = NewHistogram();
  ColorMapPtr map = histogram->Quantize(256, 0);
  EXPECT_TRUE(map);
  // The caller holds the only reference and the histogram gives up its map, so a second Quantize
  // returns null.
  EXPECT_EQ(map->RefCount(), 1u);
  EXPECT_FALSE(histogram->HasColorMap());
  EXPECT_FALSE(histogram->Quantize(256, 0));
}

}  // namespace
}  // namespace dunecast
