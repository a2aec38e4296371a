#pragma once
// Synthetic rolling terrain for the benchmarks: smooth hills with a little grain, as 8-bit
// samples over global grid cells, so neighbouring tiles agree on their shared edges.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dunecast::bench {

inline int SyntheticHeight(int x, int z) {
  const double hills = 60.0 * std::sin(x / 97.0) * std::cos(z / 131.0) +
                       30.0 * std::sin((x + 2 * z) / 23.0) + 12.0 * std::cos((3 * x - z) / 11.0);
  uint32_t grain = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(z) * 19349663u;
  grain = (grain ^ (grain >> 13)) * 0x5bd1e995u;
  const int value = 128 + static_cast<int>(hills) + static_cast<int>((grain >> 28) % 5) - 2;
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// A side x side 24-bit uncompressed TGA, bottom row first, whose green channel holds the
// heights of the cells from (base_x, base_z) on.
inline std::vector<uint8_t> SyntheticTgaGrid(int side, int base_x, int base_z) {
  std::vector<uint8_t> bytes(18 + 3 * side * side);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<uint8_t>(side);
  bytes[13] = static_cast<uint8_t>(side >> 8);
  bytes[14] = static_cast<uint8_t>(side);
  bytes[15] = static_cast<uint8_t>(side >> 8);
  bytes[16] = 24;
  bytes[17] = 0;  // bottom-left origin: the first stored row is the South edge
  uint8_t* pixel = bytes.data() + 18;
  for (int r = 0; r < side; ++r) {
    for (int q = 0; q < side; ++q) {
      const uint8_t h = static_cast<uint8_t>(SyntheticHeight(base_x + q, base_z + r));
      *pixel++ = h / 2;  // blue
      *pixel++ = h;      // green: the elevation
      *pixel++ = 255 - h;
    }
  }
  return bytes;
}

}  // namespace dunecast::bench
