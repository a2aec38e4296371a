#pragma once
// An 8-bit RGB picture: rows top-down, 3 bytes per pixel.

#include <cstdint>
#include <vector>

namespace dunecast {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

}  // namespace dunecast
