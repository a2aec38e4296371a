#pragma once
// Counts sample pixels at 32 levels per channel and cuts the colour cube into the boxes of
// the build's palette. The arrays have 33 cells per axis: cell (r + 1, g + 1, b + 1) counts
// levels (r, g, b), and the index-0 planes stay zero for the cumulative sums.

#include <cstddef>
#include <cstdint>

#include "base/base_object.h"
#include "image/color_map.h"

namespace dunecast {

struct ColorBox {
  uint32_t RedLow, RedHigh;  // inclusive level ranges, 0 to 31
  uint32_t GreenLow, GreenHigh;
  uint32_t BlueLow, BlueHigh;
  // The box with the greatest positive priority is cut next; negative: cannot be cut.
  double Priority;
};

class ColorHistogram final : public BaseObject {
 public:
  static constexpr int kSide = 33;
  static constexpr size_t kCells = kSide * kSide * kSide;
  static constexpr int kMaxBoxes = 256;

  // Red varies slowest, blue fastest.
  static constexpr size_t Cell(int red, int green, int blue) {
    return (static_cast<size_t>(red) * kSide + static_cast<size_t>(green)) * kSide +
           static_cast<size_t>(blue);
  }

  // Creates the colour map to be filled; check HasColorMap() (its allocation may fail).
  ColorHistogram();
  ~ColorHistogram() override;

  bool HasColorMap() const { return color_map_ != nullptr; }

  // Counts |count| pixels into |counts| (kCells cells) as AddPixels24 and AddPixels16 do, for
  // images counted apart and added with AddCounts; true when the key colour was among them.
  static bool CountPixels24(const uint8_t* pixels, size_t count, uint32_t* counts);
  static bool CountPixels16(const uint8_t* pixels, size_t count, uint32_t* counts);

  // |count| pixels of red, green, blue bytes.
  void AddPixels24(const uint8_t* pixels, size_t count);
  // |count| little-endian 16-bit pixels in the 1-5-5-5 layout; the attribute bit is ignored.
  void AddPixels16(const uint8_t* pixels, size_t count);
  // What counting the same pixels again would add: |counts| per cell (kCells of them, the
  // difference Counts() made while they were counted) and whether the key colour was seen.
  void AddCounts(const uint32_t* counts, bool key_color_seen);

  // Cuts the histogram into at most |color_count| boxes (one fewer when the key colour was
  // seen), fills the palette from |first_index| on, sorted by luminance, with both
  // nearest-colour tables, and hands the map out. Null when the map was already handed out.
  ColorMapPtr Quantize(int color_count, int first_index);

  const uint32_t* Counts() const { return counts_; }
  const uint32_t* CumulativeCounts() const { return cumulative_counts_; }
  const double (*Moments() const)[3] { return moments_; }
  bool KeyColorSeen() const { return key_color_seen_; }
  // The boxes of the last Quantize, in cutting order (not in palette order).
  const ColorBox* Boxes() const { return boxes_; }
  int BoxCount() const { return box_count_; }

 private:
  struct BoxSums {
    uint32_t count;
    double red, green, blue;
  };
  BoxSums Sums(const ColorBox& box) const;
  void BuildCumulativeSums();
  void CutBoxes(int box_limit);
  void CutBox(int k);

  ColorMap* color_map_;
  ColorBox boxes_[kMaxBoxes];
  int box_count_ = 0;
  uint32_t counts_[kCells];
  uint32_t cumulative_counts_[kCells];
  double moments_[kCells][3];
  bool key_color_seen_ = false;
};

}  // namespace dunecast
