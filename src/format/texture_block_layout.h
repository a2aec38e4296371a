#pragma once
// The texture block's geometry: its words, how tiled blocks cut a map into tiles and name
// them, and the one-pixel borders of bordered maps. The texture stages lay the block out by
// it and the reader finds the pixels' lengths by it.
//
// The block, all words little-endian u32:
//   PAGED     0, 0 (the pixels travel in the leaves, and with UpPropagateTextures in every
//             interior node)
//   TRACK     map count, 0, width, height, format; every map whole; every companion whole
//   tiled     tile count (maps x 16), 0, tile width, tile height, format; for every map its
//             16 tiles (tile rows, then tile columns), then its companion's 16 half tiles
//   NATIONAL  tile count ((maps - 1) x 16), 1, width, height, format; the second map's rows
//             last row first, then its companion's likewise; then the tiled layout of the
//             first maps - 1 maps from the tile width on
// Width and height grow by 2 when the maps are bordered. Without maps, TRACK and the tiled
// types write their five words with width and height 0.

#include <cstdint>

#include "format/trn_layout.h"

namespace dunecast {

// The texture count and the NATIONAL word, which every block starts with.
constexpr uint32_t kTextureLeadBytes = 8;
// Width, height and format: of the maps (TRACK, NATIONAL's whole map) or of the tiles.
constexpr uint32_t kImageSizeWordsBytes = 12;
constexpr uint32_t kTextureHeaderBytes = kTextureLeadBytes + kImageSizeWordsBytes;  // 20

// Tiled blocks cut every map into 4 x 4 tiles, stored tile row by tile row, and its companion
// into as many tiles of half the width and height.
constexpr int kTilesAcross = 4;
constexpr int kTilesPerMap = kTilesAcross * kTilesAcross;  // 16
// A tiled map covers 16 x 16 leaves from its placement on (the cells of one level-1 node); a
// tile covers CellsPerTile x CellsPerTile of them.
constexpr int kMapLeavesAcross = kNodeCellsAcross;

// The side of a tile in pixels, from the side of its map.
constexpr int64_t TileSide(int64_t map_side, int64_t cells_per_tile) {
  return map_side * cells_per_tile / kMapLeavesAcross;
}

// The TextureMapId that leaves under a tile carry: the map's tiles follow those of the maps
// before it, tile row by tile row.
constexpr int32_t TileTextureId(int32_t map_id, int32_t tile_row, int32_t tile_column,
                                int32_t cells_per_tile) {
  return map_id * (kMapLeavesAcross * kMapLeavesAcross) / (cells_per_tile * cells_per_tile) +
         tile_row * kMapLeavesAcross / cells_per_tile + tile_column;
}

// Bordered maps: every tile is given a one-pixel border on each side, taken from its
// neighbours, so that a map of k tiles with an interior of T pixels is written k x (T + 2)
// pixels a side. A tile spans CellsPerTile leaves of 16 grid cells a side.
constexpr int64_t kTileBorderPixels = 2;

// The side of a bordered tile: PixelsPerGrid x CellsPerTile x 16.
constexpr int64_t BorderedTileSide(int64_t pixels_per_grid, int64_t cells_per_tile) {
  return pixels_per_grid * cells_per_tile * kNodeCellsAcross;
}

// The side of a tile's interior: PixelsPerGrid x CellsPerTile x 16 - 2.
constexpr int64_t TileInterior(int64_t pixels_per_grid, int64_t cells_per_tile) {
  return BorderedTileSide(pixels_per_grid, cells_per_tile) - kTileBorderPixels;
}

// True when |width| is a whole number of tile interiors: the map is bordered.
constexpr bool IsBorderedWidth(int64_t width, int64_t pixels_per_grid, int64_t cells_per_tile) {
  const int64_t interior = TileInterior(pixels_per_grid, cells_per_tile);
  return interior > 0 && width > 0 && width % interior == 0;
}

// The side that a map |side| pixels across (whole tiles of |interior| pixels) is written with
// once every tile is bordered.
constexpr int64_t BorderedSide(int64_t side, int64_t interior) {
  return side / interior * (interior + kTileBorderPixels);
}

}  // namespace dunecast
