#pragma once
// The viewer's chunks: one per node of a read .trn file, so that a browser can draw the whole
// terrain from the root and refine it where the camera needs, level by level of the file's own
// tree. A chunk holds the node's 17 x 17 grid (meshopt-compressed), the node's picture as PNG
// where the file has one, and the records of its children, so that the page learns the tree
// as it descends and never needs all of it.
//
// Layout, little-endian:
//   0  "DCC1"
//   4  i32 node index
//   8  u32 flags: 1 grid, 2 picture
//  12  u32 child count
//  16  u32 grid bytes
//  20  u32 picture bytes
//  24  f64 Base, f64 VerticalMultiplier of the node
//  40  the child records (kChunkRecordBytes each, see ChunkRecord), then the grid, then the
//      picture.
// The grid decodes (meshopt_decodeVertexBuffer, 289 vertices of kChunkVertexBytes) to, per
// vertex in row-major order (row north, column east): u16 raw elevation, i8 x 3 normal (mesh
// axes, x 127), u8 delta code, u16 zero. A vertex at (column, row) lies at x = x0 + column x
// spacing, z = z0 - row x spacing, y = trunc((raw - Base) x multiplier + Base) x metres per
// unit: positions are those of the export, exactly.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "trn/trn_file.h"

namespace dunecast {

class GeometryReader;

constexpr size_t kChunkHeaderBytes = 40;
constexpr size_t kChunkRecordBytes = 48;
constexpr size_t kChunkVertexBytes = 8;
constexpr uint32_t kChunkHasGrid = 1;
constexpr uint32_t kChunkHasPicture = 2;
// Record flags besides kChunkHasGrid.
constexpr uint32_t kChunkHasChildren = 4;
constexpr uint32_t kChunkMainDiagonal = 8;

// Where a node lies and how much it may be off, in metres (x east, y up, z south, the south-
// west corner of the target at the origin). Stored as f64 x0, z0, spacing; f32 low, high,
// error; i32 node, level; u32 flags.
struct ChunkRecord {
  double x0 = 0, z0 = 0, spacing = 0;
  float low = 0, high = 0;
  // The most the node's surface may differ from the leaves below it (its DeltaMax); 0 for a
  // leaf.
  float error = 0;
  int32_t node = -1;
  int32_t level = 0;
  uint32_t flags = 0;
};

// The terrain as the page needs it before any chunk: the root's record and what applies to all.
struct ChunkTree {
  double metres_per_unit = 0;
  double width_metres = 0, breadth_metres = 0;  // of the target the leaves cover
  double low = 0, high = 0;                     // elevations of the whole terrain, metres
  double base_metres = 0;  // the Base the leaves share (sea level), NaN when they differ
  bool textured = false;   // some node carries a picture
  int finest_level = 0, coarsest_level = 0;
  ChunkRecord root;
};

// Fails when the file has no nodes or no positive unit size.
Result<ChunkTree> DescribeChunkTree(const TrnFile& file);

ChunkRecord MakeChunkRecord(const TrnFile& file, const ChunkTree& tree, int32_t node);

struct ChunkOptions {
  int finest_level = 0;  // children below it are left out, so that the page stops there
  bool pictures = true;
};

// The chunk of |node| (an index of file.nodes); the grid read through |reader|, so that the
// file may have been read without its geometries. Fails with the reader's message.
Result<std::vector<uint8_t>> EncodeChunk(const TrnFile& file, const ChunkTree& tree, int32_t node,
                                         GeometryReader& reader, const ChunkOptions& options);

// The JSON the page starts from (tree, root record, settings), without the page's own keys.
std::string ChunkTreeJson(const ChunkTree& tree);

}  // namespace dunecast
