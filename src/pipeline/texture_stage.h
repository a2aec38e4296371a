#pragma once
// The one texture stage of a build, chosen by its terrain type. It runs after the geometry
// records have been written and before the node records.

#include "image/color_map.h"
#include "pipeline/build_state.h"
#include "pipeline/trn_writer.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// Writes the texture block through |writer| and marks or fills the leaves. False after an
// error has been reported; the build then fails, since a texture block cut short cannot be
// read.
// |inputs|: the build's input files, each opened once; |maps_at_once|: how many maps the memory
// limit lets it load at once.
bool RunTextureStage(BuildState& state, const TerrainSpec& spec, TerrainNode& root,
                     const ColorMap* color_map, TrnWriter& writer, InputFiles* inputs = nullptr,
                     size_t maps_at_once = SIZE_MAX);

}  // namespace dunecast
