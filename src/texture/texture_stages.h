#pragma once
// The texture stages: one per build, chosen by the terrain type. Each loads the texture maps,
// appends the texture block of the .trn file and lays the maps on the tree.
//
// Texture block, all words little-endian u32:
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

#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"
#include "texture/texture_block_output.h"
#include "texture/texture_context.h"

namespace dunecast {

// Each stage writes the block through |out| and returns false after an error has been
// reported (by the stage, or by the output for a failed write). Companion images of bordered maps
// are bordered at half their map's PixelsPerGrid.
bool BuildTrackTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);
bool BuildPagedTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);
// QUARRY, BAJA, BAHA and NATIONAL: tiles of spec.CellsPerTile cells; NATIONAL's whole map in
// tiles of one cell.
bool BuildTiledTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);

}  // namespace dunecast
