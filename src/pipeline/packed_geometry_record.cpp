#include "pipeline/packed_geometry_record.h"

#include <cstring>

#include "format/little_endian.h"

namespace dunecast {

namespace {

// Appends one section: packed into place behind its length words when that makes it shorter,
// else copied as it stands.
uint8_t* AppendSection(const uint8_t* section, size_t size, BlockCoder& coder, uint8_t* out) {
  uint8_t* const data = out + 8;
  const size_t packed = coder.CompressBlock(section, data, size);
  const bool shorter = packed < size;
  if (!shorter) std::memcpy(data, section, size);
  StoreU32(out, static_cast<uint32_t>(shorter ? packed : size));
  StoreU32(out + 4, static_cast<uint32_t>(size));
  return data + (shorter ? packed : size);
}

}  // namespace

void PackGeometryRecord(const Geometry& geometry, BlockCoder& coder, PackedGeometryRecord& record) {
  std::array<uint8_t, kVertexGridBytes> section;
  uint8_t* out = record.bytes.data();

  uint8_t* p = section.data();
  for (uint16_t entry : geometry.DeltaIndex) p = StoreU16(p, entry);
  out = AppendSection(section.data(), kDeltaIndexBytes, coder, out);

  p = section.data();
  for (uint16_t entry : geometry.DeltaOrder) p = StoreU16(p, entry);
  out = AppendSection(section.data(), kDeltaOrderBytes, coder, out);

  p = section.data();
  for (const Vertex& vertex : geometry.VertexGrid) {
    *p++ = vertex.Reserved;
    *p++ = vertex.DeltaCode;
    p = StoreU16(p, vertex.Elevation);
    p = StoreF32(p, vertex.NormalX);
    p = StoreF32(p, vertex.NormalY);
    p = StoreF32(p, vertex.NormalZ);
  }
  out = AppendSection(section.data(), kVertexGridBytes, coder, out);
  record.size = static_cast<size_t>(out - record.bytes.data());
}

}  // namespace dunecast
