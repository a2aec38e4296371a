#pragma once
// Pixel layouts and the tables that relate TextureFormat codes to them. 16-bit pixels are
// little-endian words: 555 is red bits 10-14, green 5-9, blue 0-4 (bit 15 not colour); 565 is
// red 11-15, green 5-10, blue 0-4; 1555 is 555 with bit 15 as opacity; 4444 is alpha 12-15,
// red 8-11, green 4-7, blue 0-3. 888 is red, green, blue bytes; 8888 is an 888 plane plus a
// separate alpha plane of one byte per pixel; 8 is an index into the colour map.

#include <cstdint>

#include "format/little_endian.h"

namespace dunecast {

enum class PixelLayout : int32_t {
  kNone = 0,
  kFif = 3,  // TextureFormat FIF: no conversion produces or reads it
  k8 = 8,
  k555 = 555,
  k565 = 565,
  k888 = 888,
  k1555 = 1555,
  k4444 = 4444,
  k8888 = 8888,
};

// By TextureFormat code ("888" 1, "555" 2, "565" 3, "8" 4, "FIF" 5, and the internal codes
// 6 to 15); 0 (kNone) for any other code.
int TextureFormatBytes(int texture_format);
int TextureFormatBits(int texture_format);
PixelLayout TextureFormatLayout(int texture_format);

// Bytes per pixel of a layout; 0 for kFif and unknown layouts.
int LayoutBytes(PixelLayout layout);

// The key colour 0xRRGGBB in the 16-bit layouts.
constexpr uint16_t KeyColorAs555(uint32_t key) {
  return static_cast<uint16_t>(((key >> 19) & 0x1F) << 10 | ((key >> 11) & 0x1F) << 5 |
                               ((key >> 3) & 0x1F));
}
constexpr uint16_t KeyColorAs565(uint32_t key) {
  return static_cast<uint16_t>(((key >> 19) & 0x1F) << 11 | ((key >> 10) & 0x3F) << 5 |
                               ((key >> 3) & 0x1F));
}

// 16-bit pixels are little-endian words on byte buffers (no alignment needed).
inline uint16_t LoadPixel16(const uint8_t* p) {
  return LoadU16(p);
}
inline void StorePixel16(uint8_t* p, uint16_t value) {
  StoreU16(p, value);
}

}  // namespace dunecast
