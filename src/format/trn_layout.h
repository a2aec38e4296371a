#pragma once
// The fixed parts of the .trn layout: the header, the tree's shape, and the sizes of its
// records and sections. Writer, reader and checker take them from here.

#include <array>
#include <cstdint>

namespace dunecast {

constexpr std::array<uint8_t, 4> kTrnMagic = {'T', 'R', 'N', 0};
constexpr uint32_t kTrnVersion = 2;
// Magic, version and the palette flag.
constexpr uint32_t kTrnHeaderBytes = 12;
// TerrainType, UnitSize and GeometryCount.
constexpr uint32_t kTerrainWordsBytes = 12;

// Every node divides its square into 16 x 16 cells, one child slot per cell (row-major).
constexpr int kNodeCellsAcross = 16;
constexpr int kChildSlots = kNodeCellsAcross * kNodeCellsAcross;  // 256
// A geometry's vertex grid spans its node's cells with one more vertex than cells a side.
constexpr int kGridSide = kNodeCellsAcross + 1;       // 17
constexpr int kGridVertices = kGridSide * kGridSide;  // 289
// DeltaIndex: one entry per delta code. DeltaOrder: every vertex, then a closing 0.
constexpr int kDeltaIndexEntries = 256;
constexpr int kDeltaOrderEntries = kGridVertices + 1;  // 290

// A geometry record: its offset in the table, then three sections (DeltaIndex, DeltaOrder,
// VertexGrid), each behind its stored and unpacked length words.
constexpr uint32_t kGeometryOffsetBytes = 4;
constexpr int kGeometrySections = 3;
constexpr uint32_t kSectionHeaderBytes = 8;
// Reserved, DeltaCode, Elevation and three normal floats.
constexpr uint32_t kVertexRecordBytes = 16;
constexpr uint32_t kDeltaIndexBytes = 2 * kDeltaIndexEntries;              // 512
constexpr uint32_t kDeltaOrderBytes = 2 * kDeltaOrderEntries;              // 580
constexpr uint32_t kVertexGridBytes = kVertexRecordBytes * kGridVertices;  // 4624
// Offsets in the geometry table step by this much per record, whatever a record really takes.
constexpr uint32_t kGeometryOffsetStride = 5724;
constexpr uint32_t kNodeRecordBytes = 60;
constexpr uint32_t kChildTableBytes = 4 * kChildSlots;  // 1024
constexpr uint32_t kColorsBytes = 768;
constexpr uint32_t kLookup555Bytes = 32768;
constexpr uint32_t kLookup565Bytes = 65536;

}  // namespace dunecast
