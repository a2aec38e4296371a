/*
 * Turns a parsed terrain file into what a browser page loads on demand. DescribeChunkTree
 * summarises the whole tree once: its extent, elevation range, levels, the leaves' common base and
 * the root's record. ChunkTreeJson writes that summary as JSON. EncodeChunk builds one node's
 * binary chunk on request: a header, one record per child from MakeChunkRecord (so children can be
 * placed before they are fetched), the node's vertex grid packed with meshoptimizer's vertex
 * codec, and optionally its picture as PNG. Geometry comes from the file when it was read whole,
 * else through the GeometryReader.
 */
#include "inspect/terrain_chunks.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "format/delta_codes.h"
#include "format/scaled_elevation.h"
#include "format/trn_codes.h"
#include "image/png_encoder.h"
#include "inspect/terrain_mesh.h"
#include "inspect/texture_source.h"
#include "trn/trn_reader.h"

namespace dunecast {

namespace {

// A picture larger than this on a side is sampled down: a chunk covers a few hundred pixels
// of the screen at most before its children replace it.
constexpr int64_t kMaxPictureSide = 512;

// Appends each value's raw bytes to the end of a vector it does not own; the vector must outlive
// the writer.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
  template <typename T>
  void Put(T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // Little-endian on every machine dunecast builds for; the page reads it so.
    out_->insert(out_->end(), bytes, bytes + sizeof(T));
  }

 private:
  std::vector<uint8_t>* out_;
};

// Cells between neighbouring vertices at a level: 16 to the power of the level, with the level
// held to 0..7 so the product fits in 64 bits. Level 2 gives 256; a negative level gives 1.
int64_t StepCells(int32_t level) {
  int64_t step = 1;
  for (int32_t i = 0; i < std::clamp(level, 0, 7); ++i) step *= 16;
  return step;
}

// The order and types written here are the record's layout inside a chunk, with no padding between
// fields.
void PutRecord(Writer& writer, const ChunkRecord& record) {
  writer.Put(record.x0);
  writer.Put(record.z0);
  writer.Put(record.spacing);
  writer.Put(record.low);
  writer.Put(record.high);
  writer.Put(record.error);
  writer.Put(record.node);
  writer.Put(record.level);
  writer.Put(record.flags);
}

// A negative geometry number, or one past the file's list of geometry positions, means the node
// has no grid.
bool HasGrid(const TrnFile& file, const TrnNode& node) {
  return node.geometry_number >= 0 &&
         static_cast<size_t>(node.geometry_number) < file.geometry_positions.size();
}

// The node's square of its picture, North up, sampled down to kMaxPictureSide.
std::optional<RgbImage> NodePicture(const TrnFile& file, const TrnNode& node) {
  const std::optional<NodeTexture> texture = FindNodeTexture(file, node);
  if (!texture || texture->image.width == 0 || texture->image.rows == 0) return std::nullopt;
  const uint32_t bytes = StoredPixelBytes(texture->format);
  if (bytes == 0) return std::nullopt;
  const double full_width = texture->size_u * texture->image.width;
  const double full_height = texture->size_v * texture->image.rows;
  // Written as !(>= 1) so that NaN fails too; a texture covering less than one stored pixel gives
  // no picture.
  if (!(full_width >= 1) || !(full_height >= 1)) return std::nullopt;
  RgbImage picture;
  // The side is the texture's share of the stored image, rounded and capped. A size_u of 0.25 on a
  // 1024-wide image gives 256; a whole 2048-wide image gives 512.
  picture.width = static_cast<int>(std::min<double>(std::round(full_width), kMaxPictureSide));
  picture.height = static_cast<int>(std::min<double>(std::round(full_height), kMaxPictureSide));
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  const uint8_t* pixels = file.bytes.data() + texture->image.pixels.position;
  for (int y = 0; y < picture.height; ++y) {
    // Rows of the picture from the north; stored rows from the south.
    const double v =
        texture->v0 + (picture.height - 1 - y + 0.5) / picture.height * texture->size_v;
    // Nearest stored row at the centre of the output pixel, clamped so that rounding at an edge
    // cannot step outside the image.
    const auto row = static_cast<uint64_t>(
        std::clamp<double>(std::floor(v * texture->image.rows), 0, texture->image.rows - 1));
    for (int x = 0; x < picture.width; ++x) {
      const double u = texture->u0 + (x + 0.5) / picture.width * texture->size_u;
      const auto column = static_cast<uint64_t>(
          std::clamp<double>(std::floor(u * texture->image.width), 0, texture->image.width - 1));
      const uint64_t offset = (row * texture->image.width + column) * bytes;
      RgbColor color{0, 0, 0};
      // A texel that would run past the stored pixel bytes is left black rather than read.
      if (offset + bytes <= texture->image.pixels.length) {
        color = TexturePixelColor(file, texture->format, pixels + offset);
      }
      uint8_t* p = picture.rgb.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
      p[0] = ColorByte(color.r);
      p[1] = ColorByte(color.g);
      p[2] = ColorByte(color.b);
    }
  }
  return picture;
}

}  // namespace

Result<ChunkTree> DescribeChunkTree(const TrnFile& file) {
  const float unit_size = file.terrain.unit_size;
  // Written as !(> 0) so that NaN fails as well as zero and negatives.
  if (!(unit_size > 0) || !std::isfinite(unit_size)) {
    return Failure("the unit size of %g feet is not a positive number", unit_size);
  }
  if (file.nodes.empty()) return Failure("the terrain has no nodes");
  ChunkTree tree;
  tree.metres_per_unit = unit_size * kMetresPerFoot;
  // A cell here is 256 file units on a side.
  const double metres_per_cell = 256.0 * tree.metres_per_unit;
  int64_t width = 0, breadth = 0;
  tree.finest_level = tree.coarsest_level = file.nodes[0].level;
  bool first_grid = true;
  for (const TrnNode& node : file.nodes) {
    tree.finest_level = std::min(tree.finest_level, node.level);
    tree.coarsest_level = std::max(tree.coarsest_level, node.level);
    // Only level-0 nodes set the extent. Each covers 16 cells from its origin, so one at origin_x
    // 32 makes the terrain at least 48 cells wide.
    if (node.level == 0) {
      width = std::max<int64_t>(width, int64_t{node.origin_x} + 16);
      breadth = std::max<int64_t>(breadth, int64_t{node.origin_y} + 16);
    }
    if (!HasGrid(file, node)) continue;
    // True as soon as any node with a grid has a texture.
    tree.textured = tree.textured || FindNodeTexture(file, node).has_value();
  }
  // The leaves' Base: coarser grids may pivot elsewhere.
  for (const TrnNode& node : file.nodes) {
    if (node.level != tree.finest_level || !HasGrid(file, node)) continue;
    const double base = static_cast<double>(node.base) * tree.metres_per_unit;
    // The first leaf grid sets the base, and any leaf that differs makes it NaN. It stays NaN
    // afterwards, since NaN compares unequal to every base.
    tree.base_metres = first_grid || tree.base_metres == base ? base : NAN;
    first_grid = false;
  }
  tree.width_metres = static_cast<double>(width) * metres_per_cell;
  tree.breadth_metres = static_cast<double>(breadth) * metres_per_cell;
  tree.low = file.nodes[0].min_elevation * tree.metres_per_unit;
  // High is kept at least one unit above low, so a flat terrain still has a range: min = max = 10
  // units gives 10 to 11 units.
  tree.high = std::max<double>(file.nodes[0].max_elevation, file.nodes[0].min_elevation + 1) *
              tree.metres_per_unit;
  tree.root = MakeChunkRecord(file, tree, 0);
  return tree;
}

// The caller must pass an index inside file.nodes; unlike EncodeChunk, nothing is checked here.
ChunkRecord MakeChunkRecord(const TrnFile& file, const ChunkTree& tree, int32_t index) {
  const TrnNode& node = file.nodes[static_cast<size_t>(index)];
  const double metres_per_cell = 256.0 * tree.metres_per_unit;
  const int64_t step = StepCells(node.level);
  ChunkRecord record;
  record.node = index;
  record.level = node.level;
  // Origins count steps of the node's level, so a level-1 node at origin_x 3 starts 48 cells (48 ×
  // 256 units) from 0. z is negated because the mesh's z points south.
  record.x0 = static_cast<double>(int64_t{node.origin_x} * step) * metres_per_cell;
  record.z0 = -static_cast<double>(int64_t{node.origin_y} * step) * metres_per_cell;
  record.spacing = static_cast<double>(step) * metres_per_cell;
  record.low = static_cast<float>(node.min_elevation * tree.metres_per_unit);
  record.high = static_cast<float>(node.max_elevation * tree.metres_per_unit);
  const bool children = std::any_of(node.children.begin(), node.children.end(),
                                    [](int32_t child) { return child >= 0; });
  // A node without children is never replaced by finer ones, so its error is 0; otherwise it is
  // delta_max in metres.
  record.error = children ? static_cast<float>(node.delta_max * tree.metres_per_unit) : 0.0f;
  if (HasGrid(file, node)) record.flags |= kChunkHasGrid;
  if (children) record.flags |= kChunkHasChildren;
  if (UsesMainDiagonal(node.child_index)) record.flags |= kChunkMainDiagonal;
  return record;
}

Result<std::vector<uint8_t>> EncodeChunk(const TrnFile& file, const ChunkTree& tree, int32_t index,
                                         GeometryReader& reader, const ChunkOptions& options) {
  if (index < 0 || static_cast<size_t>(index) >= file.nodes.size()) {
    return Failure("no node %d", index);
  }
  const TrnNode& node = file.nodes[static_cast<size_t>(index)];
  std::vector<ChunkRecord> children;
  // Children are listed only above the finest level asked for, so the page cannot descend past it;
  // child indices outside the node list are skipped.
  if (node.level > options.finest_level) {
    for (const int32_t child : node.children) {
      if (child >= 0 && static_cast<size_t>(child) < file.nodes.size()) {
        children.push_back(MakeChunkRecord(file, tree, child));
      }
    }
  }
  std::vector<uint8_t> grid;
  if (HasGrid(file, node)) {
    // From the file when it was read whole, else decoded now.
    GeometryRecord decoded;
    const auto number = static_cast<uint32_t>(node.geometry_number);
    const bool kept = number < file.geometries.size();
    // When the geometries were not all kept, the grid is decoded through the reader, and a read
    // failure ends the chunk with its error.
    if (!kept) {
      if (const Status read = reader.Read(number, &decoded); !read) return read.error();
    }
    const GeometryRecord& geometry = kept ? file.geometries[number] : decoded;
    // Per vertex: the elevation's two stored bytes, three signed bytes of normal, then the delta
    // code.
    std::array<uint8_t, kGridVertices * kChunkVertexBytes> vertices{};
    for (int v = 0; v < kGridVertices; ++v) {
      const TrnVertex& vertex = geometry.vertices[static_cast<size_t>(v)];
      uint8_t* out = vertices.data() + static_cast<size_t>(v) * kChunkVertexBytes;
      std::memcpy(out, &vertex.elevation, 2);
      // The mesh's axes (z south), unit length, straight up when the file has no normal.
      double normal[3] = {vertex.normal_x, vertex.normal_y, -static_cast<double>(vertex.normal_z)};
      double length = std::hypot(normal[0], normal[1], normal[2]);
      // A zero, infinite or NaN length gives the normal (0, 1, 0), written as 0, 127, 0.
      if (!(length > 0) || !std::isfinite(length)) {
        normal[0] = normal[2] = 0;
        normal[1] = length = 1;
      }
      // Each axis is divided by the length and scaled to -127..127; 0.5 becomes lround(63.5) = 64.
      for (int axis = 0; axis < 3; ++axis) {
        out[2 + axis] = static_cast<uint8_t>(
            static_cast<int8_t>(std::lround(std::clamp(normal[axis] / length, -1.0, 1.0) * 127)));
      }
      out[5] = vertex.delta_code;
    }
    // Sized to meshoptimizer's bound first, then shrunk to what the encoder wrote. The encoder
    // returns 0 when the space is too small, hence the check below.
    grid.resize(meshopt_encodeVertexBufferBound(kGridVertices, kChunkVertexBytes));
    grid.resize(meshopt_encodeVertexBuffer(grid.data(), grid.size(), vertices.data(), kGridVertices,
                                           kChunkVertexBytes));
    if (grid.empty()) return Failure("the grid of node %d does not compress", index);
  }
  std::vector<uint8_t> picture;
  // A picture is sent only with a grid; a node without a usable texture simply has none.
  if (options.pictures && !grid.empty()) {
    if (const std::optional<RgbImage> rgb = NodePicture(file, node)) {
      // zlib's level 1: a chunk is made while the browser waits for it.
      Result<std::vector<uint8_t>> png = EncodePng(*rgb, PngOptions{1});
      if (!png) return png.error();
      picture = std::move(*png);
    }
  }

  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkHeaderBytes + children.size() * kChunkRecordBytes + grid.size() +
                picture.size());
  Writer writer(&chunk);
  // A four-byte tag; then the index, flags, child count and the two section lengths; then the
  // node's base and vertical multiplier as doubles. The child records, grid and picture follow in
  // that order.
  chunk.insert(chunk.end(), {'D', 'C', 'C', '1'});
  writer.Put(index);
  // Set from the sections actually written, so the flags agree with the lengths that follow.
  writer.Put(static_cast<uint32_t>((grid.empty() ? 0 : kChunkHasGrid) |
                                   (picture.empty() ? 0 : kChunkHasPicture)));
  writer.Put(static_cast<uint32_t>(children.size()));
  writer.Put(static_cast<uint32_t>(grid.size()));
  writer.Put(static_cast<uint32_t>(picture.size()));
  writer.Put(static_cast<double>(node.base));
  writer.Put(static_cast<double>(node.vertical_multiplier));
  for (const ChunkRecord& child : children) PutRecord(writer, child);
  chunk.insert(chunk.end(), grid.begin(), grid.end());
  chunk.insert(chunk.end(), picture.begin(), picture.end());
  return chunk;
}

std::string ChunkTreeJson(const ChunkTree& tree) {
  const ChunkRecord& r = tree.root;
  nlohmann::json json = {{"metresPerUnit", tree.metres_per_unit},
                         {"width", tree.width_metres},
                         {"breadth", tree.breadth_metres},
                         {"low", tree.low},
                         {"high", tree.high},
                         {"textured", tree.textured},
                         {"finestLevel", tree.finest_level},
                         {"coarsestLevel", tree.coarsest_level},
                         {"root",
                          {{"x0", r.x0},
                           {"z0", r.z0},
                           {"spacing", r.spacing},
                           {"low", r.low},
                           {"high", r.high},
                           {"error", r.error},
                           {"node", r.node},
                           {"level", r.level},
                           {"flags", r.flags}}}};
  // A NaN base, from leaves that disagree, leaves seaLevelMetres out of the JSON.
  if (std::isfinite(tree.base_metres)) json["seaLevelMetres"] = tree.base_metres;
  return json.dump();
}

}  // namespace dunecast
