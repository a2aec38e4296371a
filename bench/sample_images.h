#pragma once
// Synthetic photographs for the colour benchmarks: smooth gradients with noise, so that the
// histogram fills many cells and the dither carries real errors.

#include <cstdint>
#include <random>
#include <vector>

namespace dunecast {

inline std::vector<uint8_t> SampleImage888(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random() % 24);
      const int base[3] = {(x * 255) / width, (y * 255) / height,
                           ((x + y + static_cast<int>(seed) * 40) * 255) / (width + height)};
      for (int c = 0; c < 3; ++c) {
        const int value = (base[c] + noise + static_cast<int>(seed) * 17 * c) % 256;
        pixels[i++] = static_cast<uint8_t>(value);
      }
    }
  }
  return pixels;
}

}  // namespace dunecast
