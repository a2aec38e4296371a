#include "colormap/nearest_color.h"

#include <gtest/gtest.h>

#include <random>

namespace dunecast {
namespace {

// The plain search: every target against every entry, the lowest index on equal distance.
int Nearest(const ColorMap& map, int first, int count, int r, int g, int b) {
  int best = first, best_distance = 1 << 30;
  for (int i = first; i < first + count; ++i) {
    const int dr = map.Colors[i][0] - r, dg = map.Colors[i][1] - g, db = map.Colors[i][2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

void ExpectTablesMatchPlainSearch(const ColorMap& map, int first, int count) {
  for (int r = 0; r < 32; ++r) {
    for (int b = 0; b < 32; ++b) {
      for (int g = 0; g < 64; ++g) {
        ASSERT_EQ(map.Lookup565[r << 11 | g << 5 | b],
                  Nearest(map, first, count, 8 * r, 4 * g, 8 * b))
            << r << " " << g << " " << b;
      }
      for (int g = 0; g < 32; ++g) {
        ASSERT_EQ(map.Lookup555[r << 10 | g << 5 | b],
                  Nearest(map, first, count, 8 * r, 8 * g, 8 * b))
            << r << " " << g << " " << b;
      }
    }
  }
}

TEST(NearestColorTest, LowestIndexWinsEqualDistances) {
  ColorMapPtr map(new ColorMap);
  // (0, 0, 0) is 64 away from the first three; duplicates follow each other.
  const uint8_t colors[][3] = {{8, 0, 0}, {0, 8, 0}, {0, 0, 8}, {8, 0, 0}, {4, 4, 4}, {4, 4, 4}};
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) map->Colors[3 + i][c] = colors[i][c];
  }
  FillNearestColorTables(*map, 3, 6);
  EXPECT_EQ(map->Lookup555[(1 << 10)], 3);  // (8, 0, 0): first of the two equal entries
  EXPECT_EQ(map->Lookup555[0], 7);          // (4, 4, 4) is 48 away, nearer than 64
  ExpectTablesMatchPlainSearch(*map, 3, 6);
}

TEST(NearestColorTest, MatchesThePlainSearchOnCoarsePalettes) {
  // Coarse values make many equal distances.
  std::mt19937 random(11);
  for (int count : {1, 7, 256}) {
    ColorMapPtr map(new ColorMap);
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) map->Colors[i][c] = static_cast<uint8_t>(64 * (random() % 5));
    }
    FillNearestColorTables(*map, 0, count);
    ExpectTablesMatchPlainSearch(*map, 0, count);
  }
}

}  // namespace
}  // namespace dunecast
