#pragma once
// Writers of the .trn file's terrain part: the terrain words with the geometry records, and
// the node records with their back-patched child tables. Every write is checked.

#include <cstdint>

#include "base/file_io.h"
#include "image/block_coder.h"
#include "terrain/geometry_list.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// TerrainType, UnitSize, GeometryCount, the offsets table and every geometry record in list
// order. False when a write fails. The caller empties the list afterwards.
bool WriteTerrainWords(OutputStream& out, int32_t terrain_type, float unit_size_in_feet,
                       const GeometryList& geometries, BlockCoder& coder);

// One geometry record: its three sections, each packed when that makes it shorter.
bool WriteGeometryRecord(OutputStream& out, const Geometry& geometry, BlockCoder& coder);

// The node records of the whole tree, depth first, each node's child table written before its
// subtree and filled in afterwards; sets every node's ChildTableOffset. False when a write or
// seek fails, or when a position no longer fits the file's 32-bit offsets.
bool WriteNodeRecords(OutputStream& out, TerrainNode& root);

}  // namespace dunecast
