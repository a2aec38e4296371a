// Box-splitting quantisation of the colour histogram over cumulative sums.

#include <cfloat>

#include "colormap/color_histogram.h"
#include "colormap/nearest_color.h"

namespace dunecast {

namespace {

enum Channel { kRed, kGreen, kBlue };

// Low and High return references, so that CutBox can read and set a bound through a channel value.
uint32_t& Low(ColorBox& box, Channel channel) {
  return channel == kRed ? box.RedLow : channel == kGreen ? box.GreenLow : box.BlueLow;
}
uint32_t& High(ColorBox& box, Channel channel) {
  return channel == kRed ? box.RedHigh : channel == kGreen ? box.GreenHigh : box.BlueHigh;
}

// Luminance in double precision; entries of equal luminance keep their box order.
void SortByLuminance(uint8_t (*colors)[3], int count) {
  double luminance[256];
  for (int i = 0; i < count; ++i) {
    luminance[i] = 0.299 * colors[i][0] + 0.587 * colors[i][1] + 0.114 * colors[i][2];
  }
  // Insertion sort over at most 256 entries; each colour moves together with its luminance key.
  for (int i = 1; i < count; ++i) {
    const double key = luminance[i];
    const uint8_t color[3] = {colors[i][0], colors[i][1], colors[i][2]};
    int j = i;
    for (; j > 0 && luminance[j - 1] > key; --j) {
      luminance[j] = luminance[j - 1];
      colors[j][0] = colors[j - 1][0];
      colors[j][1] = colors[j - 1][1];
      colors[j][2] = colors[j - 1][2];
    }
    luminance[j] = key;
    colors[j][0] = color[0];
    colors[j][1] = color[1];
    colors[j][2] = color[2];
  }
}

}  // namespace

// Turns counts_ into 3-D prefix sums by inclusion–exclusion: each cell ends up holding the total
// of all cells with no greater index on any axis. The index-0 planes stay zero and serve as the
// empty prefix. Moments weight each count by its cell index, which is the level plus one.
void ColorHistogram::BuildCumulativeSums() {
  uint32_t* k = cumulative_counts_;
  double(*m)[3] = moments_;
  for (int r = 1; r < kSide; ++r) {
    for (int g = 1; g < kSide; ++g) {
      for (int b = 1; b < kSide; ++b) {
        const size_t c = Cell(r, g, b);
        const size_t r_ = Cell(r - 1, g, b), g_ = Cell(r, g - 1, b), b_ = Cell(r, g, b - 1);
        const size_t rg = Cell(r - 1, g - 1, b), rb = Cell(r - 1, g, b - 1);
        const size_t gb = Cell(r, g - 1, b - 1), rgb = Cell(r - 1, g - 1, b - 1);
        const uint32_t count = counts_[c];
        // Unsigned subtraction may wrap part-way, but the result is exact whenever the true prefix
        // total fits in 32 bits.
        k[c] = count + k[r_] + k[g_] + k[b_] - k[rg] - k[rb] - k[gb] + k[rgb];
        // Each product is a 32-bit integer before it becomes a double.
        const uint32_t weighted[3] = {count * static_cast<uint32_t>(r),
                                      count * static_cast<uint32_t>(g),
                                      count * static_cast<uint32_t>(b)};
        for (int ch = 0; ch < 3; ++ch) {
          m[c][ch] = static_cast<double>(weighted[ch]) + m[r_][ch] + m[g_][ch] + m[b_][ch] -
                     m[rg][ch] - m[rb][ch] - m[gb][ch] + m[rgb][ch];
        }
      }
    }
  }
}

// Eight-corner inclusion–exclusion. Level L sits in cell L + 1, so the upper corner is High + 1
// and the lower corner is Low itself. For example, the box 0–31 uses corners 0 and 32 and spans
// the whole cube.
ColorHistogram::BoxSums ColorHistogram::Sums(const ColorBox& box) const {
  const int r1 = static_cast<int>(box.RedHigh) + 1, r0 = static_cast<int>(box.RedLow);
  const int g1 = static_cast<int>(box.GreenHigh) + 1, g0 = static_cast<int>(box.GreenLow);
  const int b1 = static_cast<int>(box.BlueHigh) + 1, b0 = static_cast<int>(box.BlueLow);
  const size_t c111 = Cell(r1, g1, b1), c110 = Cell(r1, g1, b0), c101 = Cell(r1, g0, b1);
  const size_t c100 = Cell(r1, g0, b0), c011 = Cell(r0, g1, b1), c010 = Cell(r0, g1, b0);
  const size_t c001 = Cell(r0, g0, b1), c000 = Cell(r0, g0, b0);
  const uint32_t* k = cumulative_counts_;
  const double(*m)[3] = moments_;
  BoxSums sums;
  sums.count = k[c111] - k[c110] - k[c101] + k[c100] - k[c011] + k[c010] + k[c001] - k[c000];
  double* moment[3] = {&sums.red, &sums.green, &sums.blue};
  for (int ch = 0; ch < 3; ++ch) {
    *moment[ch] = m[c111][ch] - m[c110][ch] - m[c101][ch] + m[c100][ch] - m[c011][ch] +
                  m[c010][ch] + m[c001][ch] - m[c000][ch];
  }
  return sums;
}

// Tries every cut on each channel. Levels low..t go to the lower half and t + 1..high to the upper
// half, with t from low + 1 to high - 1. The score is the sum over both halves of squared moment
// divided by count. A box spanning two levels on every axis has no trial and is never cut.
void ColorHistogram::CutBox(int k) {
  ColorBox& box = boxes_[k];
  const BoxSums whole = Sums(box);
  double best = 0.0;
  bool cut = false;
  ColorBox best_lower{}, best_upper{};
  double best_lower_term = 0.0, best_upper_term = 0.0;

  // On equal scores the earlier trial stays: green before red before blue, lower t first.
  for (const Channel channel : {kGreen, kRed, kBlue}) {
    const uint32_t low = Low(box, channel), high = High(box, channel);
    for (uint32_t t = low + 1; t + 1 <= high; ++t) {
      ColorBox lower = box;
      High(lower, channel) = t;
      const BoxSums part = Sums(lower);
      double lower_term = 0.0;
      if (part.count != 0) {
        lower_term = (part.red * part.red + part.green * part.green + part.blue * part.blue) /
                     static_cast<double>(part.count);
      }
      double upper_term = 0.0;
      if (part.count != whole.count) {
        const double dr = whole.red - part.red, dg = whole.green - part.green;
        const double db = whole.blue - part.blue;
        upper_term = (dr * dr + dg * dg + db * db) / static_cast<double>(whole.count - part.count);
      }
      const double score = lower_term + upper_term;
      // Moments weight by level plus one, so a term is zero only for an empty half. Requiring both
      // terms to be non-zero keeps either half from being empty.
      if (lower_term != 0.0 && upper_term != 0.0 && score > best) {
        best = score;
        cut = true;
        best_lower = lower;
        best_upper = box;
        Low(best_upper, channel) = t + 1;
        best_lower_term = lower_term;
        best_upper_term = upper_term;
      }
    }
  }

  // Negating the positive priority CutBoxes chose it by makes the box uncuttable, so it is never
  // picked again.
  if (!cut) {
    box.Priority = -box.Priority;
    return;
  }
  best_lower.Priority = best_lower_term;
  best_upper.Priority = best_upper_term;
  // The lower half keeps the slot and the upper half is appended. Room exists because box_count_
  // is below box_limit, which is at most kMaxBoxes.
  boxes_[k] = best_lower;
  boxes_[box_count_++] = best_upper;
}

void ColorHistogram::CutBoxes(int box_limit) {
  box_count_ = 0;
  if (box_limit > kMaxBoxes) return;  // more boxes than places: none is made
  // DBL_MAX makes the whole cube the first box chosen.
  boxes_[0] = ColorBox{0, 31, 0, 31, 0, 31, DBL_MAX};
  box_count_ = 1;
  while (box_count_ < box_limit) {
    int chosen = -1;
    for (int i = 0; i < box_count_; ++i) {
      if (boxes_[i].Priority > 0.0 &&
          (chosen < 0 || boxes_[i].Priority > boxes_[chosen].Priority)) {
        chosen = i;
      }
    }
    // No box can be cut any more, so fewer boxes than the limit remain.
    if (chosen < 0) break;
    CutBox(chosen);
  }
}

ColorMapPtr ColorHistogram::Quantize(int color_count, int first_index) {
  if (color_map_ == nullptr) return nullptr;
  ColorMap& map = *color_map_;

  int box_limit = color_count;
  if (key_color_seen_) {
    // Cell (32, 1, 32) counts levels (31, 0, 31), where 255, 0, 255 lands after the shift by 3.
    counts_[Cell(32, 1, 32)] = 0;  // key pixels take no part in the boxes
    --box_limit;
  }
  if (first_index < 0 || first_index > 255) first_index = 0;
  map.FirstIndex = static_cast<uint32_t>(first_index);
  // Palette places after the first index (one kept for the key colour); a request beyond
  // them cuts only as many boxes as fit.
  const int places = kMaxBoxes - first_index - (key_color_seen_ ? 1 : 0);
  // Example: first index 10, 256 colours and no key colour give 246 places, so box_limit drops
  // from 256 to 246.
  if (box_limit <= kMaxBoxes && box_limit > places) box_limit = places;

  BuildCumulativeSums();
  CutBoxes(box_limit);

  uint8_t(*colors)[3] = map.Colors + first_index;
  for (int i = 0; i < box_count_; ++i) {
    const BoxSums sums = Sums(boxes_[i]);
    uint8_t value[3] = {1, 1, 1};
    if (sums.count != 0) {
      const double scale = static_cast<double>(sums.count) * 0.125;
      const double moment[3] = {sums.red, sums.green, sums.blue};
      for (int ch = 0; ch < 3; ++ch) {
        // The moment over count is the mean cell index; dividing by count / 8 gives eight times
        // that mean. Mean index 1 gives 8 - 7.5 = 0.5, which becomes 0, and index 32 gives 248.5,
        // which becomes 248, that is 8 × level.
        value[ch] = static_cast<uint8_t>(static_cast<int>(moment[ch] / scale - 7.5));
      }
      // Pure black is never produced.
      if (value[0] == 0 && value[1] == 0 && value[2] == 0) value[0] = value[1] = value[2] = 1;
    }
    colors[i][0] = value[0];
    colors[i][1] = value[1];
    colors[i][2] = value[2];
  }
  map.ColorCount = static_cast<uint32_t>(box_count_);

  // Sorting comes before the tables are filled, so lookup indices point to sorted places.
  SortByLuminance(colors, box_count_);
  FillNearestColorTables(map, first_index, box_count_);

  if (key_color_seen_) {
    // The key entry goes right after the boxes. The places reserved for it keep p at most 255.
    const uint32_t p = map.FirstIndex + map.ColorCount;
    map.Colors[p][0] = 255;
    map.Colors[p][1] = 0;
    map.Colors[p][2] = 255;
    // Set after the nearest search, so these exact words map to the key entry and not to its
    // nearest box colour.
    map.Lookup555[kKeyColor555] = static_cast<uint8_t>(p);
    map.Lookup565[kKeyColor565] = static_cast<uint8_t>(p);
    ++map.ColorCount;
  }

  // Ownership passes to the caller; the cleared pointer makes any later Quantize return null.
  ColorMapPtr result(color_map_);
  color_map_ = nullptr;
  return result;
}

}  // namespace dunecast
