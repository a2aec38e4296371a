#pragma once
// Reads what a .ter file tells the .trn reader about its texture maps.

#include <string>

#include "base/result.h"
#include "trn/texture_map_hints.h"

namespace dunecast {

// Fails when the .ter file cannot be read; a map image whose header cannot be read leaves its
// sizes 0.
Result<TextureMapHints> LoadTextureMapHints(const std::string& ter_path);

}  // namespace dunecast
