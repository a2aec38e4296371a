#pragma once
// The fixed parts of the .trn layout: the header and the sizes of its records and sections.
// Writer, reader and checker take them from here.

#include <array>
#include <cstdint>

namespace dunecast {

constexpr std::array<uint8_t, 4> kTrnMagic = {'T', 'R', 'N', 0};
constexpr uint32_t kTrnVersion = 2;

// Fixed sizes of the layout.
constexpr uint32_t kDeltaIndexBytes = 512;
constexpr uint32_t kDeltaOrderBytes = 580;
constexpr uint32_t kVertexGridBytes = 4624;
// Offsets in the geometry table step by this much per record, whatever a record really takes.
constexpr uint32_t kGeometryOffsetStride = 5724;
constexpr uint32_t kNodeRecordBytes = 60;
constexpr uint32_t kChildTableBytes = 1024;
constexpr uint32_t kColorsBytes = 768;
constexpr uint32_t kLookup555Bytes = 32768;
constexpr uint32_t kLookup565Bytes = 65536;

}  // namespace dunecast
