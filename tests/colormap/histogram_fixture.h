#pragma once
// Histograms made of pixels given by their 5-bit levels.

#include <memory>
#include <random>
#include <vector>

#include "colormap/color_histogram.h"

namespace dunecast {

using HistogramPtr = std::unique_ptr<ColorHistogram, ReleaseObject>;

inline HistogramPtr NewHistogram() {
  HistogramPtr histogram(new ColorHistogram);
  return histogram;
}

// Adds |count| pixels whose channels lie at the given levels (0 to 31).
inline void AddLevels(ColorHistogram& histogram, int red, int green, int blue, int count = 1) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < count; ++i) {
    pixels.insert(pixels.end(), {static_cast<uint8_t>(red * 8), static_cast<uint8_t>(green * 8),
                                 static_cast<uint8_t>(blue * 8)});
  }
  histogram.AddPixels24(pixels.data(), static_cast<size_t>(count));
}

inline void AddKeyPixels(ColorHistogram& histogram, int count) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < count; ++i) pixels.insert(pixels.end(), {255, 0, 255});
  histogram.AddPixels24(pixels.data(), static_cast<size_t>(count));
}

// Many clustered colours, enough to fill every palette place.
inline void AddVariedPixels(ColorHistogram& histogram, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 20000; ++i) {
    const int cluster = static_cast<int>(random() % 12);
    for (int c = 0; c < 3; ++c) {
      const int centre = (cluster * (37 + 53 * c)) % 256;
      pixels.push_back(static_cast<uint8_t>((centre + static_cast<int>(random() % 64)) % 256));
    }
  }
  histogram.AddPixels24(pixels.data(), pixels.size() / 3);
}

}  // namespace dunecast
