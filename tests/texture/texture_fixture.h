#pragma once
// Shared pieces of the texture tests: trees, maps written as TGA files, specs that name them,
// and a context whose reports are kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/reporter.h"
#include "format/little_endian.h"
#include "image/dither.h"
#include "specifier/terrain_spec.h"
#include "support/capture_status.h"
#include "support/test_support.h"
#include "support/tga_files.h"
#include "terrain/terrain_node.h"
#include "terrain/terrain_tree.h"
#include "texture/texture_block_output.h"
#include "texture/texture_context.h"

namespace dunecast::testing {

// The tree over width x breadth grid cells.
inline std::unique_ptr<TerrainNode> MakeTree(int width, int breadth, int format) {
  return CreateTerrainTree(width, breadth, format);
}

// The leaf in cell (row, column) of level-1 node |level1_slot| below |root| (a level-2 root),
// or of |root| itself when it is a level-1 node.
inline TerrainNode* LeafAt(TerrainNode& root, int row, int column, int level1_slot = 0) {
  TerrainNode* level1 = root.Level == 1 ? &root : root.Child(level1_slot);
  return level1 == nullptr ? nullptr : level1->Child(row * 16 + column);
}

// Calls visit on every leaf below |node|.
inline void ForEachLeaf(TerrainNode& node, const std::function<void(TerrainNode&)>& visit) {
  if (node.IsLeaf()) {
    visit(node);
    return;
  }
  for (int slot = 0; slot < 256; ++slot) {
    if (TerrainNode* child = node.Child(slot)) ForEachLeaf(*child, visit);
  }
}

// A picture pixel as written to a TGA file: 0xRRGGBB for 24 and 32 bits (alpha 0xFF), a
// 1-5-5-5 word for 16 bits.
using PixelFunction = std::function<uint32_t(int row, int column)>;

// A distinct 24-bit colour for every pixel of pictures up to 4096 pixels a side, with |tag|
// telling maps apart.
inline PixelFunction DistinctColors(int tag) {
  return [tag](int row, int column) {
    return static_cast<uint32_t>((row & 0xFF) << 16 | (column & 0xFF) << 8 | (tag & 0xF) << 4 |
                                 (row >> 8 & 3) << 2 | (column >> 8 & 3));
  };
}

// A distinct 16-bit word (bit 15 clear) for every pixel of pictures up to 128 pixels a side.
inline PixelFunction DistinctWords(int tag) {
  return [tag](int row, int column) {
    return static_cast<uint32_t>(((row & 0x7F) << 8 | (column & 0x7F)) ^ (tag << 7)) & 0x7FFF;
  };
}

// Writes a picture as a bottom-up TGA file.
inline std::string WriteMap(const TempDir& dir, const std::string& name, int width, int height,
                            int depth, const PixelFunction& value) {
  return dir.WriteBytes(name, PictureTga(width, height, depth, false, [&](int row, int column) {
                          const uint32_t v = value(row, column);
                          return depth == 32 ? (0xFF000000u | v) : v;
                        }));
}

// The bytes of one picture pixel in a build format that needs no conversion of it: 24-bit
// pictures in 888 builds, 16-bit ones in 555 and 565 builds.
inline std::vector<uint8_t> PixelBytes(uint32_t value, int bytes) {
  if (bytes == 2) return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// A picture as a stage holds it after loading, in a build that does not convert its pixels:
// row 0 is the bottom row and, when |interior| is set, every tile has its wrap-around border.
struct LoadedPicture {
  using Bytes = std::vector<uint8_t>;

  PixelFunction value;
  int side = 0;      // of the picture
  int bytes = 3;     // per pixel
  int interior = 0;  // tile interior of bordered maps, else 0

  int Side() const { return interior > 0 ? side / interior * (interior + 2) : side; }
  int Source(int p) const {
    if (interior == 0) return p;
    const int j = p / (interior + 2), i = p % (interior + 2);
    return ((j * interior + i - 1) % side + side) % side;
  }
  Bytes At(int x, int y) const {
    if (x < 0 || y < 0 || x >= Side() || y >= Side()) return Bytes(static_cast<size_t>(bytes), 0);
    return PixelBytes(value(side - 1 - Source(y), Source(x)), bytes);
  }
  // |rows| rows of |columns| pixels from (x, y), pixels outside the map 0.
  Bytes Region(int x, int y, int columns, int rows) const {
    Bytes out;
    for (int r = y; r < y + rows; ++r) {
      for (int c = x; c < x + columns; ++c) {
        const Bytes pixel = At(c, r);
        out.insert(out.end(), pixel.begin(), pixel.end());
      }
    }
    return out;
  }
  Bytes Whole() const { return Region(0, 0, Side(), Side()); }
  Bytes Tiles(int columns, int rows) const {
    Bytes out;
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) {
        const Bytes tile = Region(b * columns, a * rows, columns, rows);
        out.insert(out.end(), tile.begin(), tile.end());
      }
    }
    return out;
  }
  Bytes RowsLastFirst(int columns) const {
    Bytes out;
    for (int r = Side() - 1; r >= 0; --r) {
      const Bytes row = Region(0, r, columns, 1);
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }
};

// A map record as the specifier parses it; the companion beside the map.
inline TextureMapRecord MapRecord(const std::string& path, int coverage, int pixels_per_grid) {
  TextureMapRecord record;
  record.Path = path;
  record.OpenPath = path;
  record.CompanionPath = record.CompanionOpenPath = ReplaceFileExtension(path, "a.tga");
  record.CoverageInGrids = coverage;
  record.PixelsPerGrid = pixels_per_grid;
  record.CompanionPixelsPerGrid = pixels_per_grid / 2;
  return record;
}

inline TexturePlacementRecord Placement(int map_id, int x, int y, int transform = 0) {
  TexturePlacementRecord record;
  record.MapId = map_id;
  record.XIndex = x;
  record.YIndex = y;
  record.Transform = transform;
  return record;
}

// A spec of the given terrain type and texture format code, without maps.
inline TerrainSpec TextureSpec(int terrain_type, int format, bool national = false) {
  static constexpr int kBits[] = {0, 24, 15, 16, 8, 24};
  TerrainSpec spec;
  spec.TerrainType = terrain_type;
  spec.NationalTerrain = national;
  spec.CellsPerTile = terrain_type == kTerrainQuarry || terrain_type == kTerrainTiled ? 4 : 1;
  spec.TextureFormat = format;
  spec.TextureBits = kBits[format];
  spec.TextureBytesPerPixel = (spec.TextureBits + 1) / 8;
  return spec;
}

inline void AddMap(TerrainSpec& spec, const TextureMapRecord& record) {
  spec.TextureMapFiles.push_back(record);
  spec.TotalTextureMapFiles = static_cast<int32_t>(spec.TextureMapFiles.size());
}

inline void AddPlacement(TerrainSpec& spec, const TexturePlacementRecord& record) {
  spec.TexturePlacements.push_back(record);
  spec.TotalTexturePlacements = static_cast<int32_t>(spec.TexturePlacements.size());
}

// The state a texture stage works with, its reports kept in |status|.
struct TextureHarness {
  explicit TextureHarness(const ColorMap* map = nullptr)
      : reporter(&status), context{reporter, dither, map} {}

  CaptureStatus status;
  Reporter reporter;
  DitherScratch dither;
  TextureContext context;
};

// The texture block as a stage writes it, kept in memory.
class TextureBlockBytes final : public TextureBlockOutput {
 public:
  bool WriteWords(std::span<const uint32_t> words) override {
    for (const uint32_t word : words) AppendU32(bytes_, word);
    return true;
  }
  bool WritePixels(const uint8_t* pixels, size_t size) override {
    bytes_.insert(bytes_.end(), pixels, pixels + size);
    return true;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Little-endian reading of a written block.
class BlockReader {
 public:
  explicit BlockReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::vector<uint8_t> Take(size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(Byte());
    return out;
  }
  size_t Remaining() const { return bytes_.size() - position_; }

 private:
  uint8_t Byte() { return position_ < bytes_.size() ? bytes_[position_++] : 0xEE; }
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

}  // namespace dunecast::testing
