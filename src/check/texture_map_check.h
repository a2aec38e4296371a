#pragma once
// The refusals of a build's texture stage, found without building: every map and companion
// image the stage would load, in the stage's order, with its size, depth and border tests.

#include <string>

#include "base/result.h"
#include "image/color_map.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

// The first error the texture stage would report (as it reports it), or Ok().
// |color_map| is an 8-bit build's palette (any will do: only the loads are tried), else null.
// |inputs|: the files the plan opened (null: opened here).
Status FirstTextureStageError(const TerrainSpec& spec, const ColorMap* color_map,
                              InputFiles* inputs = nullptr);

}  // namespace dunecast
