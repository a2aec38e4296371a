#include "colormap/nearest_color.h"

#include <cstdint>
#include <limits>

namespace dunecast {

namespace {

constexpr int kGreenTargets = 64;  // 565 greens 4g; the 555 greens 8g are every second one

}  // namespace

void FillNearestColorTables(ColorMap& map, int first, int count) {
  if (count <= 0) return;
  if (first < 0) first = 0;
  if (first + count > 256) count = 256 - first;

  // The green term of every entry against every green target, computed once.
  int32_t green_distance[256][kGreenTargets];
  for (int i = 0; i < count; ++i) {
    const int32_t green = map.Colors[first + i][1];
    for (int g = 0; g < kGreenTargets; ++g) {
      const int32_t d = green - 4 * g;
      green_distance[i][g] = d * d;
    }
  }

  // Red and blue are fixed along a column of targets, so each entry's red and blue term is
  // formed once per column and the 64 green targets are searched side by side. Entries are
  // visited in index order and replace the best only when strictly nearer, so the lowest
  // index wins on equal distance.
  int32_t red_blue[256];
  int32_t best[kGreenTargets];
  int32_t best_index[kGreenTargets];
  for (int r = 0; r < 32; ++r) {
    for (int b = 0; b < 32; ++b) {
      for (int i = 0; i < count; ++i) {
        const int32_t dr = map.Colors[first + i][0] - 8 * r;
        const int32_t db = map.Colors[first + i][2] - 8 * b;
        red_blue[i] = dr * dr + db * db;
      }
      for (int g = 0; g < kGreenTargets; ++g) {
        best[g] = std::numeric_limits<int32_t>::max();
        best_index[g] = 0;
      }
      for (int i = 0; i < count; ++i) {
        const int32_t base = red_blue[i];
        const int32_t* row = green_distance[i];
        for (int g = 0; g < kGreenTargets; ++g) {
          const int32_t d = base + row[g];
          const bool nearer = d < best[g];
          best[g] = nearer ? d : best[g];
          best_index[g] = nearer ? i : best_index[g];
        }
      }
      for (int g = 0; g < kGreenTargets; ++g) {
        const auto index = static_cast<uint8_t>(first + best_index[g]);
        map.Lookup565[r << 11 | g << 5 | b] = index;
        if ((g & 1) == 0) map.Lookup555[r << 10 | (g >> 1) << 5 | b] = index;
      }
    }
  }
}

}  // namespace dunecast
