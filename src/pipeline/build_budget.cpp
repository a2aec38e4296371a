#include "pipeline/build_budget.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "format/texture_block_layout.h"
#include "format/trn_layout.h"
#include "image/tga_image.h"
#include "pipeline/budget_refusals.h"
#include "specifier/asc_grid_reader.h"
#include "terrain/terrain_node.h"
#include "texture/texture_map_loading.h"

namespace dunecast {

namespace {

// Heap blocks carry a header and are rounded up to 16 bytes.
constexpr uint64_t Allocated(uint64_t bytes) {
  return (bytes + 16 + 15) / 16 * 16;
}

constexpr uint64_t kNodeBytes = Allocated(sizeof(TerrainNode));
constexpr uint64_t kChildTableMemory =
    Allocated(sizeof(std::array<std::unique_ptr<TerrainNode>, kChildSlots>));
// The block and its place in the geometry list (which may double while it grows).
constexpr uint64_t kGeometryBytes = Allocated(sizeof(Geometry)) + 16;
// The coder's dictionary, scratch buffers, output buffering, the palette and the program.
constexpr uint64_t kFixedBytes = uint64_t{16} << 20;

// The smallest a record can be in the file: a geometry record's offset and three section
// headers (its packed sections take more), a node record, an interior node's child table.
constexpr uint64_t kSmallestGeometryRecord =
    kGeometryOffsetBytes + kGeometrySections * kSectionHeaderBytes;
constexpr uint64_t kChildTable = kChildTableBytes;

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return (a + b - 1) / b;
}

uint64_t Saturating(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

uint64_t Times(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// The tree over the target: the number of nodes on each level, leaves first.
struct TreeShape {
  std::vector<uint64_t> nodes_on_level;
  uint64_t width = 0, breadth = 0;

  explicit TreeShape(const TerrainSpec& spec)
      : width(static_cast<uint64_t>(std::max(spec.TotalTargetWidth, 1))),
        breadth(static_cast<uint64_t>(std::max(spec.TotalTargetBreadth, 1))) {
    for (uint64_t side = 16;; side *= 16) {
      nodes_on_level.push_back(CeilDiv(width, side) * CeilDiv(breadth, side));
      if (side >= width && side >= breadth) break;
    }
  }
  // The side of a node's square on |level|, in grid cells.
  static uint64_t Side(size_t level) {
    uint64_t side = 16;
    for (size_t l = 0; l < level; ++l) side *= 16;
    return side;
  }
  int Levels() const { return static_cast<int>(nodes_on_level.size()); }
  uint64_t Nodes() const {
    uint64_t total = 0;
    for (uint64_t count : nodes_on_level) total += count;
    return total;
  }
  uint64_t InteriorNodes() const { return Nodes() - nodes_on_level[0]; }
};

// Nodes of |level| whose squares meet [start, start + length) along one side of |extent| cells.
uint64_t NodesMet(int64_t start, int64_t length, uint64_t extent, uint64_t side) {
  const int64_t s = static_cast<int64_t>(side);
  const int64_t last_node = static_cast<int64_t>(CeilDiv(extent, side)) - 1;
  const int64_t first = std::max<int64_t>(start >= 0 ? start / s : -1, 0);
  const int64_t end = start + length - 1;
  if (length <= 0 || end < 0) return 0;
  const int64_t last = std::min(end / s, last_node);
  return last >= first ? static_cast<uint64_t>(last - first + 1) : 0;
}

// Geometry blocks: the root's, and on each level those of the nodes that a region meets (a
// region that shares another's geometry gives its leaves none), never more than the level has.
uint64_t Geometries(const TerrainSpec& spec, const TreeShape& tree) {
  uint64_t total = 1;
  for (int level = 0; level + 1 < tree.Levels(); ++level) {
    const uint64_t side = TreeShape::Side(static_cast<size_t>(level));
    uint64_t met = 0;
    for (const ElevationFileRecord& record : spec.ElevationFiles) {
      if (level == 0 && record.SharedWith >= 0) continue;
      met = Saturating(met, Times(NodesMet(record.BaseX, record.Width, tree.width, side),
                                  NodesMet(record.BaseY, record.Breadth, tree.breadth, side)));
    }
    total += std::min(met, tree.nodes_on_level[static_cast<size_t>(level)]);
  }
  return total;
}

// The samples of every grid that is read (shared ones are read once): 12 bytes per sample, as
// many as an ASC file's count says (never more than its reader takes), 257 x 257 for a TGA
// grid.
uint64_t GridBytes(const TerrainSpec& spec, InputFiles* inputs) {
  uint64_t total = 0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith >= 0) continue;
    uint64_t samples = 0;
    if (spec.ElevationFormat == kElevationAsc) {
      InputFile file;
      if (!file.Open(OpenInput(inputs, record.OpenPath))) continue;
      const std::optional<int32_t> count = ReadAscVertexCount(file);
      if (!count || *count < 0) continue;
      samples = std::min<uint64_t>(
          {static_cast<uint64_t>(*count), kMaxAscVertices, file.Size() / kSmallestAscEntry});
    } else {
      TgaHeader header;
      const std::shared_ptr<const SharedInput> grid = OpenInput(inputs, record.OpenPath);
      if (!grid || !ReadTgaHeader(*grid, &header)) continue;
      samples = static_cast<uint64_t>(header.ImageWidth) * static_cast<uint64_t>(header.ImageWidth);
    }
    total = Saturating(total, Times(samples, sizeof(VertexRecord)));
  }
  return total;
}

// A texture map's image as a stage holds it: its size from its header, bordered when the
// build borders it.
struct MapImage {
  uint64_t width = 0, height = 0;                  // as stored in the file
  uint64_t written_width = 0, written_height = 0;  // after bordering
  uint64_t file_bytes = 0;
  bool known = false;
};

uint64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

MapImage ReadMapImage(InputFiles* inputs, const std::string& path, int32_t pixels_per_grid,
                      int cells_per_tile, bool bordered) {
  MapImage image;
  TgaHeader header;
  const std::shared_ptr<const SharedInput> file = OpenInput(inputs, path);
  if (!file || !ReadTgaHeader(*file, &header)) return image;
  image.known = true;
  image.width = static_cast<uint64_t>(header.ImageWidth);
  image.height = static_cast<uint64_t>(header.ImageHeight);
  image.written_width = image.width;
  image.written_height = image.height;
  const int64_t interior = TileInterior(pixels_per_grid, cells_per_tile);
  if (bordered && interior > 0) {
    const uint64_t side =
        image.width / static_cast<uint64_t>(interior) * static_cast<uint64_t>(interior + 2);
    image.written_width = image.written_height = side;
  }
  image.file_bytes = file->Size();
  return image;
}

// What one image takes while a stage works on it: the file's bytes, the decoded pixels with
// an alpha plane, and the bordered copy.
uint64_t WorkingBytes(const MapImage& image, uint64_t bytes_per_pixel) {
  const uint64_t pixels = Times(image.width, image.height);
  const uint64_t file = std::min(image.file_bytes, Saturating(Times(pixels, 5), 1 << 20));
  return Saturating(Saturating(file, Times(pixels, 4)),
                    Times(Times(image.written_width, image.written_height), bytes_per_pixel));
}

uint64_t WrittenBytes(const MapImage& image, uint64_t bytes_per_pixel) {
  return Times(Times(image.written_width, image.written_height), bytes_per_pixel);
}

struct TextureNeeds {
  uint64_t tree_bytes = 0;   // pixels held by nodes (and written with their records)
  uint64_t block_bytes = 0;  // pixels of the texture block
  uint64_t map_bytes = 0;    // the largest image while it is worked on
};

// PAGED: every covered leaf holds a square of s x s pixels, s = the map's (bordered) width
// x 16 / CoverageInGrids; a placement covers leaves within one level-1 node (the root, when it
// is a leaf). With UpPropagateTextures interior nodes hold squares of that size too.
TextureNeeds PagedNeeds(const TerrainSpec& spec, const TreeShape& tree, uint64_t bytes) {
  TextureNeeds needs;
  struct Square {
    uint64_t bytes = 0;  // of one leaf's square
    uint64_t cells = 0;  // leaves the map covers along a side
  };
  std::vector<Square> squares(spec.TextureMapFiles.size());
  for (size_t i = 0; i < spec.TextureMapFiles.size(); ++i) {
    const TextureMapRecord& map = spec.TextureMapFiles[i];
    if (map.CoverageInGrids <= 0 || map.PixelsPerGrid <= 0) continue;
    // The stage takes only a map exactly this wide and high.
    const uint64_t side =
        static_cast<uint64_t>(map.CoverageInGrids) * static_cast<uint64_t>(map.PixelsPerGrid);
    MapImage image;
    image.width = image.height = image.written_width = image.written_height = side;
    image.file_bytes = FileSize(map.OpenPath);
    if (IsBorderedWidth(static_cast<int64_t>(side), map.PixelsPerGrid, 1)) {
      const uint64_t interior = static_cast<uint64_t>(TileInterior(map.PixelsPerGrid, 1));
      image.written_width = image.written_height = side / interior * (interior + 2);
    }
    needs.map_bytes = std::max(needs.map_bytes, WorkingBytes(image, bytes));
    const uint64_t s = image.written_width * 16 / static_cast<uint64_t>(map.CoverageInGrids);
    const uint64_t length = Times(Times(s, s), bytes);
    // The stage gives a leaf no square it cannot address with 32 bits.
    if (s > 0 && length <= UINT32_MAX) squares[i] = {length, image.written_width / s};
  }
  if (spec.TextureFormat == kTextureFif) return needs;

  uint64_t covered = 0, largest = 0, pixels = 0;
  for (const TexturePlacementRecord& placement : spec.TexturePlacements) {
    if (placement.MapId < 0 || static_cast<size_t>(placement.MapId) >= squares.size()) continue;
    const Square& square = squares[static_cast<size_t>(placement.MapId)];
    if (square.bytes == 0) continue;
    uint64_t leaves = 1;
    if (tree.Levels() > 1) {
      const auto across = [&square](int64_t position) -> uint64_t {
        const uint64_t first = static_cast<uint64_t>(std::max<int64_t>(position, 0)) % 256 / 16;
        return std::min<uint64_t>(first + square.cells, 16) - first;
      };
      leaves = across(placement.XIndex) * across(placement.YIndex);
    }
    covered += leaves;
    largest = std::max(largest, square.bytes);
    pixels = Saturating(pixels, Times(leaves, square.bytes));
  }
  // A leaf covered twice keeps one square.
  const uint64_t leaves = tree.nodes_on_level[0];
  if (covered > leaves) pixels = Times(leaves, largest);
  needs.tree_bytes = pixels;
  if (spec.UpPropagateTextures != 0 && covered > 0) {
    const uint64_t interior =
        std::min(tree.InteriorNodes(), covered * static_cast<uint64_t>(tree.Levels()));
    needs.tree_bytes = Saturating(needs.tree_bytes, Times(interior, largest));
  }
  return needs;
}

// The first map's image, which decides whether a TRACK or tiled build borders its maps.
MapImage FirstMap(const TerrainSpec& spec, InputFiles* inputs, int cells_per_tile, bool* bordered) {
  const TextureMapRecord& first = spec.TextureMapFiles[0];
  MapImage image = ReadMapImage(inputs, first.OpenPath, first.PixelsPerGrid, cells_per_tile, false);
  *bordered = image.known && IsBorderedWidth(static_cast<int64_t>(image.width), first.PixelsPerGrid,
                                             cells_per_tile);
  return image;
}

// Every map and companion image as the stage loads it.
template <typename Visit>
void ForEachImage(const TerrainSpec& spec, InputFiles* inputs, int cells_per_tile, bool bordered,
                  Visit visit) {
  for (const TextureMapRecord& map : spec.TextureMapFiles) {
    visit(ReadMapImage(inputs, map.OpenPath, map.PixelsPerGrid, cells_per_tile, bordered));
    visit(ReadMapImage(inputs, map.CompanionOpenPath, map.CompanionPixelsPerGrid, cells_per_tile,
                       bordered));
  }
}

// TRACK: every map and its companion, each at its own (bordered) size.
TextureNeeds TrackNeeds(const TerrainSpec& spec, uint64_t bytes, InputFiles* inputs) {
  TextureNeeds needs;
  if (spec.TextureMapFiles.empty()) return needs;
  bool bordered = false;
  FirstMap(spec, inputs, 1, &bordered);
  ForEachImage(spec, inputs, 1, bordered, [&](const MapImage& image) {
    needs.block_bytes = Saturating(needs.block_bytes, WrittenBytes(image, bytes));
    needs.map_bytes = std::max(needs.map_bytes, WorkingBytes(image, bytes));
  });
  return needs;
}

// QUARRY, BAJA, BAHA: 16 tiles of every map and 16 companion tiles of half the size, all
// sized after the first map; NATIONAL adds its whole map and the companion first.
TextureNeeds TiledNeeds(const TerrainSpec& spec, uint64_t bytes, InputFiles* inputs) {
  TextureNeeds needs;
  const size_t whole = spec.NationalTerrain ? 1 : 0;
  if (spec.TextureMapFiles.size() <= whole) return needs;
  bool bordered = false;
  const MapImage first_image = FirstMap(spec, inputs, 4, &bordered);
  ForEachImage(spec, inputs, 4, bordered, [&](const MapImage& image) {
    needs.map_bytes = std::max(needs.map_bytes, WorkingBytes(image, bytes));
  });
  if (first_image.known) {
    uint64_t tile_width = first_image.width * 4 / 16, tile_height = first_image.height * 4 / 16;
    if (bordered) {
      tile_width += 2;
      tile_height += 2;
    }
    const uint64_t per_map =
        Times(kTilesPerMap,
              Saturating(Times(tile_width, tile_height), Times(tile_width / 2, tile_height / 2)));
    const uint64_t maps = spec.TextureMapFiles.size() - whole;
    needs.block_bytes = Times(Times(per_map, maps), bytes);
  }
  if (whole != 0) {
    const TextureMapRecord& map = spec.TextureMapFiles[1];
    const MapImage image = ReadMapImage(inputs, map.OpenPath, map.PixelsPerGrid, 1, false);
    const bool bordered = IsBorderedWidth(static_cast<int64_t>(image.width), map.PixelsPerGrid, 1);
    const uint64_t width = image.width + (bordered ? 2 : 0);
    const MapImage companion =
        ReadMapImage(inputs, map.CompanionOpenPath, map.CompanionPixelsPerGrid, 1, bordered);
    needs.block_bytes = Saturating(needs.block_bytes,
                                   Times(Saturating(Times(width, image.height + (bordered ? 2 : 0)),
                                                    Times(width / 2, companion.written_height)),
                                         bytes));
  }
  return needs;
}

// The largest sample image of an 8-bit build's palette while it is loaded, dithered and
// counted: the file's bytes and the decoded pixels with an alpha plane, from its header. The
// samples are worked on one at a time, each file once however many file sets name it.
uint64_t PaletteSampleBytes(const TerrainSpec& spec, const std::vector<std::string>& samples,
                            InputFiles* inputs) {
  if (spec.TextureFormat != kTexture8) return 0;
  uint64_t largest = 0;
  for (const std::string& name : samples) {
    const MapImage image =
        ReadMapImage(inputs, ResolveAgainst(spec.TerDirectory, name), 0, 1, false);
    if (image.known) largest = std::max(largest, WorkingBytes(image, 0));
  }
  return largest;
}

}  // namespace

BuildNeeds EstimatePaletteNeeds(const TerrainSpec& spec, const std::vector<std::string>& samples,
                                InputFiles* inputs) {
  BuildNeeds needs;
  needs.palette_bytes = PaletteSampleBytes(spec, samples, inputs);
  needs.memory_bytes = Saturating(kFixedBytes, needs.palette_bytes);
  return needs;
}

BuildNeeds EstimateBuildNeeds(const TerrainSpec& spec, const std::vector<std::string>& samples,
                              InputFiles* inputs) {
  const TreeShape tree(spec);
  BuildNeeds needs;
  needs.nodes = tree.Nodes();
  needs.geometries = Geometries(spec, tree);
  const uint64_t bytes = static_cast<uint64_t>(std::max(spec.TextureBytesPerPixel, 0));
  TextureNeeds textures;
  if (spec.TerrainType == kTerrainPaged) {
    textures = PagedNeeds(spec, tree, bytes);
  } else if (spec.TerrainType == kTerrainTrack) {
    textures = TrackNeeds(spec, bytes, inputs);
  } else {
    textures = TiledNeeds(spec, bytes, inputs);
  }
  needs.tree_texture_bytes = textures.tree_bytes;
  needs.map_bytes = textures.map_bytes;
  needs.grid_bytes = GridBytes(spec, inputs);

  uint64_t memory = kFixedBytes;
  memory = Saturating(memory, Times(needs.nodes, kNodeBytes));
  memory = Saturating(memory, Times(tree.InteriorNodes(), kChildTableMemory));
  memory = Saturating(memory, needs.grid_bytes);
  const uint64_t geometry_phase = Times(needs.geometries, kGeometryBytes);
  const uint64_t texture_phase = Saturating(textures.tree_bytes, textures.map_bytes);
  needs.memory_bytes = Saturating(memory, std::max(geometry_phase, texture_phase));
  // The palette is made and its samples let go before the tree is made.
  needs.palette_bytes = PaletteSampleBytes(spec, samples, inputs);
  needs.memory_bytes = std::max(needs.memory_bytes, Saturating(kFixedBytes, needs.palette_bytes));

  uint64_t output = kTrnHeaderBytes + kTerrainWordsBytes + kTextureHeaderBytes;
  output = Saturating(output, Times(needs.geometries, kSmallestGeometryRecord));
  output = Saturating(output, Times(needs.nodes, kNodeRecordBytes));
  output = Saturating(output, Times(tree.InteriorNodes(), kChildTable));
  output = Saturating(output, textures.tree_bytes);
  output = Saturating(output, textures.block_bytes);
  needs.output_bytes = output;
  return needs;
}

size_t ItemsAtOnceWithin(uint64_t needed_bytes, uint64_t item_bytes, uint64_t memory_limit) {
  if (needed_bytes >= memory_limit) return 1;
  if (item_bytes == 0) return SIZE_MAX;
  const uint64_t more = (memory_limit - needed_bytes) / item_bytes;
  return more >= SIZE_MAX - 1 ? SIZE_MAX : static_cast<size_t>(more) + 1;
}

Status CheckBuildNeeds(const BuildNeeds& needs, uint64_t memory_limit) {
  if (needs.output_bytes >= kMaxTrnBytes) {
    return Refusal(kOutputBeyondTrn, ByteSize(needs.output_bytes).c_str());
  }
  if (needs.memory_bytes > memory_limit) {
    // The palette's samples are named only in the builds that have them, and alone when only
    // the palette's part was estimated.
    std::string parts = needs.palette_bytes > 0 ? Format("%s for the largest palette sample",
                                                         ByteSize(needs.palette_bytes).c_str())
                                                : std::string();
    if (needs.nodes > 0) {
      parts =
          Format(
              "%llu nodes, %llu geometries, %s of grids, %s of textures in the tree, %s for "
              "the largest texture map",
              static_cast<unsigned long long>(needs.nodes),
              static_cast<unsigned long long>(needs.geometries), ByteSize(needs.grid_bytes).c_str(),
              ByteSize(needs.tree_texture_bytes).c_str(), ByteSize(needs.map_bytes).c_str()) +
          (parts.empty() ? "" : ", " + parts);
    }
    return Refusal(kMemoryBeyondLimit, ByteSize(needs.memory_bytes).c_str(), parts.c_str(),
                   ByteSize(memory_limit).c_str());
  }
  return Ok();
}

}  // namespace dunecast
