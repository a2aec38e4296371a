#pragma once
// The refusals of a build's texture stage, found without building: every map and companion
// image the stage would load, in the stage's order, with its size, depth and border tests.

#include <string>

#include "specifier/terrain_spec.h"

namespace dunecast {

// The first error the texture stage would report (its own message), or an empty string.
std::string FirstTextureStageError(const TerrainSpec& spec);

}  // namespace dunecast
