#pragma once
// What a .ter file tells the .trn reader about the texture block (trn/texture_map_hints.h):
// the .ter read by the specifier's parser, each map's image sizes by the TGA header reader.

#include <string>

#include "base/result.h"
#include "specifier/terrain_spec.h"
#include "trn/texture_map_hints.h"

namespace dunecast {

// One hint per texture map record, in order. A map or companion image whose header cannot be
// read (or is refused) leaves its sizes 0.
TextureMapHints TextureMapHintsOf(const TerrainSpec& spec);

// The hints of the .ter file at |ter_path|. Fails only when the file cannot be read; the
// build's checks are not applied, so a .ter the build would refuse still gives its maps.
Result<TextureMapHints> LoadTextureMapHints(const std::string& ter_path);

}  // namespace dunecast
