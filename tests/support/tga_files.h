#pragma once
// Small TGA files written by the tests themselves.

#include <cstdint>
#include <functional>
#include <vector>

#include "format/little_endian.h"

namespace dunecast::testing {

struct TgaFields {
  uint8_t image_type = 2;
  uint8_t depth = 24;
  int width = 1;
  int height = 1;
  uint8_t descriptor = 0;  // 32: top-left origin
  uint8_t id_length = 0;
  uint8_t cmap_type = 0;
  uint16_t cmap_length = 0;
  uint8_t cmap_entry_size = 0;
};

// The 18-byte header.
inline std::vector<uint8_t> TgaHeaderBytes(const TgaFields& fields) {
  std::vector<uint8_t> bytes = {fields.id_length, fields.cmap_type, fields.image_type};
  AppendU16(bytes, 0);
  AppendU16(bytes, fields.cmap_length);
  bytes.push_back(fields.cmap_entry_size);
  AppendU16(bytes, 0);
  AppendU16(bytes, 0);
  AppendU16(bytes, static_cast<uint16_t>(fields.width));
  AppendU16(bytes, static_cast<uint16_t>(fields.height));
  bytes.push_back(fields.depth);
  bytes.push_back(fields.descriptor);
  return bytes;
}

// Header followed by |data| as it stands in the file.
inline std::vector<uint8_t> TgaFile(const TgaFields& fields, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = TgaHeaderBytes(fields);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The stored bytes of one pixel: 0xAARRGGBB as blue, green, red (and alpha for 32 bits), or a
// 16-bit word little-endian.
inline void PutPixel(std::vector<uint8_t>& bytes, int depth, uint32_t value) {
  if (depth == 16) {
    AppendU16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    return;
  }
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  bytes.push_back(static_cast<uint8_t>((value >> 16) & 0xFF));
  if (depth == 32) bytes.push_back(static_cast<uint8_t>(value >> 24));
}

// An uncompressed picture whose pixel at picture row |row| (0 = top) and |column| is
// value(row, column), stored bottom row first unless |top_left|.
inline std::vector<uint8_t> PictureTga(int width, int height, int depth, bool top_left,
                                       const std::function<uint32_t(int, int)>& value) {
  TgaFields fields;
  fields.depth = static_cast<uint8_t>(depth);
  fields.width = width;
  fields.height = height;
  fields.descriptor = top_left ? 32 : 0;
  std::vector<uint8_t> data;
  for (int stored = 0; stored < height; ++stored) {
    const int row = top_left ? stored : height - 1 - stored;
    for (int column = 0; column < width; ++column) PutPixel(data, depth, value(row, column));
  }
  return TgaFile(fields, data);
}

}  // namespace dunecast::testing
