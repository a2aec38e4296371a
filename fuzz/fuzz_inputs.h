#pragma once
// Small, well-formed inputs for the fuzz targets: the seed generator writes them as the seed
// corpora, and the specifier target places some of them beside the .ter files it reads.
// Everything here is deterministic: the same program always writes the same bytes.

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/support/tga_files.h"

namespace dunecast::fuzz {

using testing::PutPixel;

struct TgaShape {
  uint8_t image_type = 2;  // 2 uncompressed, 10 run-length encoded
  uint8_t depth = 24;
  int width = 1;
  int height = 1;
  bool top_left = false;
  uint8_t id_length = 0;
  uint8_t cmap_type = 0;
  uint16_t cmap_length = 0;
  uint8_t cmap_entry_size = 0;
};

// A pixel value that differs from its neighbours, so that decoding faults show.
inline uint32_t PatternPixel(int row, int column) {
  return static_cast<uint32_t>(0x80000000u | (row * 37 + column * 11) * 0x010203u);
}

// A whole TGA file of the pattern. Run-length images alternate one run packet of two equal
// pixels with one raw packet of the rest of the row, so both packet kinds appear.
inline std::vector<uint8_t> PatternTga(const TgaShape& shape) {
  testing::TgaFields fields;
  fields.image_type = shape.image_type;
  fields.depth = shape.depth;
  fields.width = shape.width;
  fields.height = shape.height;
  fields.descriptor = shape.top_left ? 32 : 0;
  fields.id_length = shape.id_length;
  fields.cmap_type = shape.cmap_type;
  fields.cmap_length = shape.cmap_length;
  fields.cmap_entry_size = shape.cmap_entry_size;
  std::vector<uint8_t> bytes = testing::TgaHeaderBytes(fields);
  for (int i = 0; i < shape.id_length; ++i) bytes.push_back(static_cast<uint8_t>('a' + i % 26));
  if (shape.cmap_type == 1) {
    const int entry_bytes = (shape.cmap_entry_size + 7) / 8;
    bytes.insert(bytes.end(), static_cast<size_t>(shape.cmap_length * entry_bytes), 0x5A);
  }
  for (int stored = 0; stored < shape.height; ++stored) {
    const int row = shape.top_left ? stored : shape.height - 1 - stored;
    int column = 0;
    if (shape.image_type == 10 && shape.width >= 2) {
      bytes.push_back(0x81);  // a run of two
      PutPixel(bytes, shape.depth, PatternPixel(row, 0));
      column = 2;
    }
    if (shape.image_type == 10 && column < shape.width) {
      bytes.push_back(static_cast<uint8_t>(shape.width - column - 1));  // raw, rest of the row
    }
    for (; column < shape.width; ++column) {
      PutPixel(bytes, shape.depth, PatternPixel(row, column));
    }
  }
  return bytes;
}

// |value| with |decimals| digits after the point, whatever the locale.
inline std::string Fixed(double value, int decimals) {
  std::string text(64, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, decimals);
  text.resize(static_cast<size_t>(result.ptr - text.data()));
  return text;
}

// An ASC listing of side x side samples |spacing| apart, in the layout mesh exporters write.
inline std::string AscListing(int side, double spacing, bool rows_north_first = false) {
  std::string text = "Named Object: \"hill\"\nTri-mesh, Vertices: " + std::to_string(side * side) +
                     "     Faces: 0\nVertex list:\n";
  int index = 0;
  for (int r = 0; r < side; ++r) {
    const int row = rows_north_first ? side - 1 - r : r;
    for (int column = 0; column < side; ++column) {
      text += "Vertex " + std::to_string(index++) + ":  X: " + Fixed(column * spacing, 2) +
              "     Y: " + Fixed(row * spacing, 2) +
              "     Z: " + Fixed(10.0 + (row * 7 + column * 3) % 11 * 0.5, 3) + "\n";
    }
  }
  return text;
}

// The files that the specifier seeds name; the specifier target writes them beside its .ter.
struct FixtureFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::vector<FixtureFile> SpecifierFixtures() {
  TgaShape grid;
  grid.width = grid.height = 257;
  TgaShape map;
  map.width = map.height = 8;
  TgaShape wide;
  wide.width = 8;
  wide.height = 4;
  return {
      {"g.asc", Bytes(AscListing(3, 8.0))},
      {"maps/g.asc", Bytes(AscListing(2, 16.0))},
      {"n.asc", Bytes("Mesh: none\nvertices: 4\n")},
      {"g.tga", PatternTga(grid)},
      {"m.tga", PatternTga(map)},
      {"ma.tga", PatternTga(map)},
      {"maps/m.tga", PatternTga(map)},
      {"w.tga", PatternTga(wide)},
  };
}

}  // namespace dunecast::fuzz
