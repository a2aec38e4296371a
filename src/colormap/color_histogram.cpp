#include "colormap/color_histogram.h"

#include <cstring>

#include "image/pixel_layouts.h"

namespace dunecast {

// The base constructor has taken this object's size before the colour map is allocated,
// so each object keeps its own size.
ColorHistogram::ColorHistogram() : color_map_(new ColorMap) {
  std::memset(boxes_, 0, sizeof boxes_);
  std::memset(counts_, 0, sizeof counts_);
  std::memset(cumulative_counts_, 0, sizeof cumulative_counts_);
  std::memset(moments_, 0, sizeof moments_);
}

ColorHistogram::~ColorHistogram() {
  if (color_map_ != nullptr) color_map_->Release();
}

bool ColorHistogram::CountPixels24(const uint8_t* pixels, size_t count, uint32_t* counts) {
  bool key_color_seen = false;
  size_t i = 0;
  for (; i < count && !key_color_seen; ++i, pixels += 3) {
    key_color_seen = pixels[0] == 255 && pixels[1] == 0 && pixels[2] == 255;
    ++counts[Cell((pixels[0] >> 3) + 1, (pixels[1] >> 3) + 1, (pixels[2] >> 3) + 1)];
  }
  for (; i < count; ++i, pixels += 3) {
    ++counts[Cell((pixels[0] >> 3) + 1, (pixels[1] >> 3) + 1, (pixels[2] >> 3) + 1)];
  }
  return key_color_seen;
}

bool ColorHistogram::CountPixels16(const uint8_t* pixels, size_t count, uint32_t* counts) {
  bool key_color_seen = false;
  for (size_t i = 0; i < count; ++i, pixels += 2) {
    const uint16_t v = LoadPixel16(pixels);
    // Only the exact word counts as the key; with the attribute bit set it is a colour.
    if (v == kKeyColor555) key_color_seen = true;
    ++counts[Cell(((v >> 10) & 0x1F) + 1, ((v >> 5) & 0x1F) + 1, (v & 0x1F) + 1)];
  }
  return key_color_seen;
}

void ColorHistogram::AddPixels24(const uint8_t* pixels, size_t count) {
  if (CountPixels24(pixels, count, counts_)) key_color_seen_ = true;
}

void ColorHistogram::AddCounts(const uint32_t* counts, bool key_color_seen) {
  for (size_t i = 0; i < kCells; ++i) counts_[i] += counts[i];
  key_color_seen_ = key_color_seen_ || key_color_seen;
}

void ColorHistogram::AddPixels16(const uint8_t* pixels, size_t count) {
  if (CountPixels16(pixels, count, counts_)) key_color_seen_ = true;
}

}  // namespace dunecast
