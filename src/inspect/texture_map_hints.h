#pragma once
// Reads what a .ter file tells the .trn reader about its texture maps.

#include <string>

#include "trn/texture_map_hints.h"

namespace dunecast {

// False with a message when the .ter file cannot be read; a map image whose header cannot be
// read leaves its sizes 0.
bool LoadTextureMapHints(const std::string& ter_path, TextureMapHints* hints, std::string* error);

}  // namespace dunecast
