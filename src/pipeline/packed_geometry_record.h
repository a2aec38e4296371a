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

void PackGeometryRecord(const Geometry& geometry, BlockCoder& coder, PackedGeometryRecord& record);

}  // namespace dunecast
