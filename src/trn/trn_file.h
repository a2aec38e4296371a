#pragma once
// A whole .trn terrain file as plain structures, the way ReadTrnFile finds it. Positions are
// byte offsets from the start of the file; pixel data stay in the file's bytes and are
// reached through View().

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/mapped_file.h"
#include "format/trn_codes.h"
#include "format/trn_layout.h"

namespace dunecast {

struct ByteRange {
  uint64_t position = 0;
  uint64_t length = 0;
};

struct TrnHeader {
  std::array<uint8_t, 4> magic{};
  uint32_t version = 0;
  uint32_t palette_flag = 0;
};

// One table of the palette block.
struct PaletteTable {
  ByteRange stored;              // the table's bytes in the file (after its length word if any)
  bool packed = false;           // stored as a packed stream
  bool length_was_size = false;  // packed block whose length word equalled the table size:
                                 // raw or packed was decided by decoding
  std::vector<uint8_t> bytes;    // the unpacked table
};

struct PaletteBlock {
  uint64_t position = 0;
  uint64_t end = 0;
  uint32_t first_index = 0;
  uint32_t color_count = 0;
  uint32_t packed_flag = 0;
  PaletteTable colors;     // 256 x (red, green, blue)
  PaletteTable lookup555;  // red << 10 | green << 5 | blue -> palette index
  PaletteTable lookup565;  // a 565 word -> palette index
};

struct TerrainWords {
  uint64_t position = 0;
  uint32_t terrain_type = 0;
  float unit_size = 0;
  uint32_t geometry_count = 0;
  std::vector<uint32_t> geometry_offsets;
};

struct GeometrySection {
  uint64_t position = 0;  // of the StoredLength word
  uint32_t stored_length = 0;
  uint32_t unpacked_length = 0;
  bool packed = false;
};

struct TrnVertex {
  uint8_t reserved = 0;
  uint8_t delta_code = 0;
  uint16_t elevation = 0;
  float normal_x = 0, normal_y = 0, normal_z = 0;
};

struct GeometryRecord {
  uint64_t position = 0;
  uint64_t end = 0;
  std::array<GeometrySection, 3> sections;  // DeltaIndex, DeltaOrder, VertexGrid
  std::array<uint16_t, kDeltaIndexEntries> delta_index{};
  std::array<uint16_t, kDeltaOrderEntries> delta_order{};
  std::array<TrnVertex, kGridVertices> vertices{};  // row-major, row = z
};

// Pixels stored row after row, |width| pixels per row.
struct TextureImage {
  ByteRange pixels;
  uint32_t width = 0;
  uint32_t rows = 0;
};

struct TextureBlock {
  uint64_t position = 0;
  uint64_t end = 0;
  uint32_t texture_count = 0;  // first word: texture ids leaves may carry
  uint32_t national = 0;       // second word: 1 only for NATIONAL
  uint32_t bytes_per_pixel = 0;
  // TRACK, and NATIONAL's whole map: the size words and the format word.
  bool has_image_header = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t texture_format = 0;
  std::vector<TextureImage> maps;        // TRACK: every map; NATIONAL: the whole map
  std::vector<TextureImage> companions;  // likewise their companion images
  // QUARRY, BAJA, BAHA and NATIONAL: tiles, 16 per map, and as many companion tiles.
  bool has_tiles = false;
  uint32_t tile_width = 0;
  uint32_t tile_height = 0;
  uint32_t tile_format = 0;
  uint64_t tiles_position = 0;  // of the tile size words
  std::vector<TextureImage> tiles;
  std::vector<TextureImage> companion_tiles;
  // How the pixel lengths were found (the header alone, bordered maps, the .ter file).
  std::string layout;
};

struct TrnNode {
  uint64_t position = 0;
  uint64_t end = 0;  // past the record, its pixels and its child table
  float base = 0;
  float vertical_multiplier = 0;
  int32_t min_elevation = 0;
  int32_t max_elevation = 0;
  int32_t delta_max = 0;
  int32_t level = 0;
  int32_t cell_shift = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t child_index = 0;
  int32_t geometry_number = -1;
  int32_t texture_map_id = -1;
  uint32_t texture_param = 0;
  int32_t texture_format = 0;
  uint32_t child_table_offset = 0;
  ByteRange pixels;                   // empty when the node carries none
  uint64_t child_table_position = 0;  // where the table was read; 0 without one
  std::vector<uint32_t> child_table;  // 256 positions when the node has a table
  std::vector<int32_t> children;      // node index per slot, -1 for none; 256 with a table
  int32_t parent = -1;                // node index
  int32_t slot = -1;                  // slot in the parent
};

struct TrnFile {
  std::span<const uint8_t> bytes;       // the whole file, held by |storage|
  std::shared_ptr<const void> storage;  // a mapping of the file, or a copy of its bytes
  bool mapped = false;
  TrnHeader header;
  std::optional<PaletteBlock> palette;
  TerrainWords terrain;
  std::vector<uint64_t> geometry_positions;  // of every record
  std::vector<GeometryRecord> geometries;    // empty when the reader was told not to decode
  TextureBlock texture;
  uint64_t node_start = 0;
  std::vector<TrnNode> nodes;  // depth first from the root (index 0), children in slot order

  uint64_t size() const { return bytes.size(); }
  // Lets go of the memory of the bytes from |begin| to |end| once they have been read, when
  // they are a mapping of the file; they stay readable.
  void ReleasePages(uint64_t begin, uint64_t end) const {
    if (mapped && begin < end && end <= bytes.size()) {
      ReleaseMappedPages(bytes.subspan(begin, end - begin));
    }
  }
  // Maps in the pages of [begin, end) at once, for a reader about to read all of them.
  void PopulatePages(uint64_t begin, uint64_t end) const {
    if (mapped && begin < end && end <= bytes.size()) {
      PopulateMappedPages(bytes.subspan(begin, end - begin));
    }
  }
  std::span<const uint8_t> View(ByteRange range) const {
    return bytes.subspan(range.position, range.length);
  }
};

}  // namespace dunecast
