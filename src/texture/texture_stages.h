#pragma once
// The texture stages: one per build, chosen by the terrain type. Each loads the texture maps,
// appends the texture block of the .trn file (laid out as format/texture_block_layout.h says)
// and lays the maps on the tree.

#include <cstdint>

#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"
#include "terrain/terrain_tree.h"
#include "texture/texture_block_output.h"
#include "texture/texture_context.h"

namespace dunecast {

// Each stage writes the block through |out| and returns false after an error has been
// reported (by the stage, or by the output for a failed write), or when the context's job was
// asked to stop (nothing reported then). Companion images of bordered maps are bordered at half
// their map's PixelsPerGrid. Each advances the job once per map or companion loaded, once per
// placement laid and, for PAGED, once per interior node the textures are propagated to:
// TextureWorkUnits in all.
uint64_t TextureWorkUnits(const TerrainSpec& spec, const TreeCounts& tree);

bool BuildTrackTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);
bool BuildPagedTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);
// QUARRY, BAJA, BAHA and NATIONAL: tiles of spec.CellsPerTile cells; NATIONAL's whole map in
// tiles of one cell.
bool BuildTiledTextures(TextureContext& context, const TerrainSpec& spec, TerrainNode& root,
                        TextureBlockOutput& out);

}  // namespace dunecast
