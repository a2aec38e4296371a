/*
 * Turns a geometry into its three sections of little-endian bytes, then packs each section with a
 * block coder behind two 32-bit length words, keeping the raw bytes where packing does not shrink
 * them. SerializeGeometry fills the unpacked record and PackSerializedGeometry reads it, so the
 * two must run in that order; PackGeometryRecord does both.
 */
#include "pipeline/packed_geometry_record.h"

#include <cstring>

#include "format/little_endian.h"

namespace dunecast {

namespace {

// Appends one section: packed into place behind its length words when that makes it shorter,
// else copied as it stands.
uint8_t* AppendSection(const uint8_t* section, size_t size, BlockCoder& coder, uint8_t* out) {
  // The section starts 8 bytes in, leaving room for its stored and unpacked length words, which
  // are written after it.
  uint8_t* const data = out + 8;
  const size_t packed = coder.CompressBlock(section, data, size);
  const bool shorter = packed < size;
  // When packing gains nothing, the raw bytes overwrite the coder's output, and the two length
  // words then hold the same number.
  if (!shorter) std::memcpy(data, section, size);
  StoreU32(out, static_cast<uint32_t>(shorter ? packed : size));
  StoreU32(out + 4, static_cast<uint32_t>(size));
  return data + (shorter ? packed : size);
}

}  // namespace

void SerializeGeometry(const Geometry& geometry, UnpackedGeometryRecord& raw) {
  uint8_t* p = raw.data();
  for (uint16_t entry : geometry.DeltaIndex) p = StoreU16(p, entry);
  for (uint16_t entry : geometry.DeltaOrder) p = StoreU16(p, entry);
  // Each vertex takes 16 bytes: two single bytes, a 16-bit elevation and three 32-bit floats.
  for (const Vertex& vertex : geometry.VertexGrid) {
    *p++ = vertex.Reserved;
    *p++ = vertex.DeltaCode;
    p = StoreU16(p, vertex.Elevation);
    p = StoreF32(p, vertex.NormalX);
    p = StoreF32(p, vertex.NormalY);
    p = StoreF32(p, vertex.NormalZ);
  }
}

void PackSerializedGeometry(const UnpackedGeometryRecord& raw, BlockCoder& coder,
                            PackedGeometryRecord& record) {
  uint8_t* out = record.bytes.data();
  const uint8_t* section = raw.data();
  out = AppendSection(section, kDeltaIndexBytes, coder, out);
  section += kDeltaIndexBytes;
  out = AppendSection(section, kDeltaOrderBytes, coder, out);
  section += kDeltaOrderBytes;
  out = AppendSection(section, kVertexGridBytes, coder, out);
  // Three heads of 8 bytes plus the sections stored raw at worst keep this within kMaxBytes.
  record.size = static_cast<size_t>(out - record.bytes.data());
}

void PackGeometryRecord(const Geometry& geometry, BlockCoder& coder, PackedGeometryRecord& record) {
  UnpackedGeometryRecord raw;
  SerializeGeometry(geometry, raw);
  PackSerializedGeometry(raw, coder, record);
}

}  // namespace dunecast
