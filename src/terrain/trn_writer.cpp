/*
 * Serializes the terrain part of the file: the terrain words with an offsets table and each
 * geometry's three sections, then every node record in depth-first order. Each section goes
 * through the block coder and is kept packed only when that is shorter. Every node record carries
 * the file position of its child table. That table is written as zeros first and rewritten once
 * the subtree is out, so the stream must support Position and Seek.
 */
#include "terrain/trn_writer.h"

#include <array>
#include <cstring>

#include "format/little_endian.h"
#include "format/trn_layout.h"

namespace dunecast {

namespace {

// Stores one section packed when that makes it shorter, else as it stands.
bool WriteSection(OutputStream& out, const uint8_t* bytes, size_t size, BlockCoder& coder,
                  uint8_t* scratch) {
  // The section header holds the stored length, then the unpacked length; when the two are equal,
  // the bytes were stored as they stand.
  const size_t packed = coder.CompressBlock(bytes, scratch, size);
  const bool shorter = packed < size;
  return out.WriteU32(static_cast<uint32_t>(shorter ? packed : size)) &&
         out.WriteU32(static_cast<uint32_t>(size)) &&
         out.Write(shorter ? scratch : bytes, shorter ? packed : size);
}

bool WriteNode(OutputStream& out, TerrainNode& node) {
  const bool has_pixels = node.TexturePixels != nullptr;
  const uint32_t pixel_bytes = has_pixels ? node.TextureParam : 0;

  // Fifteen 32-bit words; the last one is the child table offset, filled in once it is known.
  std::array<uint8_t, 60> fixed;
  uint8_t* p = fixed.data();
  p = StoreF32(p, node.Base);
  p = StoreF32(p, node.VerticalMultiplier);
  p = StoreU32(p, static_cast<uint32_t>(node.MinElevation));
  p = StoreU32(p, static_cast<uint32_t>(node.MaxElevation));
  p = StoreU32(p, static_cast<uint32_t>(node.DeltaMax));
  p = StoreU32(p, static_cast<uint32_t>(node.Level));
  p = StoreU32(p, static_cast<uint32_t>(node.CellShift));
  p = StoreU32(p, static_cast<uint32_t>(node.OriginX));
  p = StoreU32(p, static_cast<uint32_t>(node.OriginY));
  p = StoreU32(p, static_cast<uint32_t>(node.ChildIndex));
  // Shared geometries store their number negated, and both forms map to the zero-based list entry;
  // widening to 64 bits keeps the negation from overflowing.
  const int64_t geometry =
      node.GeometryIndex < 0 ? -int64_t{node.GeometryIndex} : int64_t{node.GeometryIndex};
  p = StoreU32(p, static_cast<uint32_t>(geometry - 1));
  p = StoreU32(p, static_cast<uint32_t>(node.TextureMapId));
  p = StoreU32(p, node.TextureParam);
  p = StoreU32(p, static_cast<uint32_t>(node.TextureFormat));

  // The child table sits right after the fixed words and the pixels: a node written at 1000 with
  // 4096 pixel bytes gets its table at 1000 + 60 + 4096 = 5156.
  const uint64_t table_position = out.Position() + fixed.size() + pixel_bytes;
  if (node.IsLeaf()) {
    node.ChildTableOffset = 0;
  } else {
    // Offsets are 32 bits wide: a file that grows past them cannot be written.
    if (table_position > UINT32_MAX) return false;
    node.ChildTableOffset = static_cast<uint32_t>(table_position);
  }
  // p now points at the fifteenth word, the one left for the offset.
  StoreU32(p, node.ChildTableOffset);
  if (!out.Write(fixed.data(), fixed.size())) return false;
  if (has_pixels && !out.Write(node.TexturePixels.get(), pixel_bytes)) return false;
  if (node.IsLeaf()) return true;

  // Zeros hold the table's place; slots of absent children stay 0 when the table is rewritten.
  std::array<uint8_t, 1024> table{};
  if (!out.Write(table.data(), table.size())) return false;
  for (int k = 0; k < 256; ++k) {
    TerrainNode* child = node.Child(k);
    if (child == nullptr) continue;
    const uint64_t position = out.Position();
    if (position > UINT32_MAX) return false;
    StoreU32(table.data() + 4 * k, static_cast<uint32_t>(position));
    if (!WriteNode(out, *child)) return false;
  }
  const uint64_t end = out.Position();
  // Seeking back to the table and then to the end leaves the stream after the whole subtree, where
  // the parent's next child goes.
  return out.Seek(node.ChildTableOffset) && out.Write(table.data(), table.size()) && out.Seek(end);
}

}  // namespace

bool WriteTerrainWords(OutputStream& out, int32_t terrain_type, float unit_size_in_feet,
                       const GeometryList& geometries, BlockCoder& coder) {
  const size_t count = geometries.Count();
  if (!out.WriteI32(terrain_type) || !out.WriteF32(unit_size_in_feet) ||
      !out.WriteU32(static_cast<uint32_t>(count))) {
    return false;
  }
  // The offsets wrap at 32 bits like every other position field of the file.
  const uint32_t first = static_cast<uint32_t>(out.Position() + 4 * uint64_t{count});
  std::array<uint8_t, 4096> chunk;
  size_t filled = 0;
  // Offsets are gathered into a 4096-byte chunk, 1024 at a time, and flushed when the chunk is
  // full or after the last entry; a count of 0 writes nothing.
  for (size_t k = 0; k < count; ++k) {
    StoreU32(chunk.data() + filled, first + static_cast<uint32_t>(k) * kGeometryOffsetStride);
    filled += 4;
    if (filled == chunk.size() || k + 1 == count) {
      if (!out.Write(chunk.data(), filled)) return false;
      filled = 0;
    }
  }
  for (size_t k = 0; k < count; ++k) {
    if (!WriteGeometryRecord(out, geometries.At(k), coder)) return false;
  }
  return true;
}

bool WriteGeometryRecord(OutputStream& out, const Geometry& geometry, BlockCoder& coder) {
  std::array<uint8_t, kVertexGridBytes> bytes;
  std::array<uint8_t, kVertexGridBytes> scratch;

  // bytes is reused for each section in turn; each section is written out before the buffer is
  // refilled.
  uint8_t* p = bytes.data();
  for (uint16_t entry : geometry.DeltaIndex) p = StoreU16(p, entry);
  if (!WriteSection(out, bytes.data(), kDeltaIndexBytes, coder, scratch.data())) return false;

  p = bytes.data();
  for (uint16_t entry : geometry.DeltaOrder) p = StoreU16(p, entry);
  if (!WriteSection(out, bytes.data(), kDeltaOrderBytes, coder, scratch.data())) return false;

  p = bytes.data();
  // Each vertex packs to 16 bytes: two single bytes, a 16-bit elevation and three 32-bit normal
  // components, in that order.
  for (const Vertex& vertex : geometry.VertexGrid) {
    *p++ = vertex.Reserved;
    *p++ = vertex.DeltaCode;
    p = StoreU16(p, vertex.Elevation);
    p = StoreF32(p, vertex.NormalX);
    p = StoreF32(p, vertex.NormalY);
    p = StoreF32(p, vertex.NormalZ);
  }
  return WriteSection(out, bytes.data(), kVertexGridBytes, coder, scratch.data());
}

bool WriteNodeRecords(OutputStream& out, TerrainNode& root) {
  // Node offsets are absolute positions in this stream, starting from wherever it stands now.
  return WriteNode(out, root);
}

}  // namespace dunecast
