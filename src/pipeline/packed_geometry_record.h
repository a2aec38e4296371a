#pragma once
// One geometry record as it goes into the file: its three sections (DeltaIndex, DeltaOrder,
// VertexGrid), each behind its packed and unpacked length and packed when that makes it
// shorter. Packing a record needs only the record and a coder, so records can be packed side
// by side, each worker with its own coder, and written in their order afterwards.

#include <array>
#include <cstddef>
#include <cstdint>

#include "coder/block_coder.h"
#include "format/trn_layout.h"
#include "terrain/geometry_list.h"

namespace dunecast {

struct PackedGeometryRecord {
  // At its longest every section is stored raw behind its two length words.
  static constexpr size_t kMaxBytes = kDeltaIndexBytes + kDeltaOrderBytes + kVertexGridBytes + 24;

  std::array<uint8_t, kMaxBytes> bytes;
  size_t size = 0;
};

// The three sections of a record, one after the other, as they are before packing: what its
// packed bytes are a function of (and what a cache keys them by).
using UnpackedGeometryRecord =
    std::array<uint8_t, kDeltaIndexBytes + kDeltaOrderBytes + kVertexGridBytes>;
void SerializeGeometry(const Geometry& geometry, UnpackedGeometryRecord& raw);
void PackSerializedGeometry(const UnpackedGeometryRecord& raw, BlockCoder& coder,
                            PackedGeometryRecord& record);

void PackGeometryRecord(const Geometry& geometry, BlockCoder& coder, PackedGeometryRecord& record);

}  // namespace dunecast
