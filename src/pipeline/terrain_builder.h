#pragma once
// One build's terrain: validates the specifier, builds the tree over the target grid and runs
// the tree and texture stages in their fixed order, having the writer write the terrain
// words, the geometry records and the texture block.

#include <cstdint>
#include <memory>

#include "image/color_map.h"
#include "pipeline/build_plan.h"
#include "pipeline/build_state.h"
#include "pipeline/trn_writer.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

// The root of the finished tree, or null after an error has been reported: the plan's
// refusal at its step, or a failure of the work itself. Reads the grids into the plan
// (SurveyGrids) and lets them go once they are on the tree.
std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan,
                                          const ColorMap* color_map, TrnWriter& writer);

}  // namespace dunecast
