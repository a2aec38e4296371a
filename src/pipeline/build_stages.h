#pragma once
// The stages that the build driver runs in order. The driver fixes the order and the failure
// handling and has the writer write the header, the palette block and the node records; the
// stages do the work. Tests substitute their own.

#include <memory>

#include "image/color_map.h"
#include "pipeline/build_plan.h"
#include "pipeline/build_state.h"
#include "pipeline/trn_writer.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

class BuildStages {
 public:
  virtual ~BuildStages() = default;
  // Builds the palette of an 8-bit build from the sample images the plan lists. Null after
  // the stage has reported its error (the plan's, when it refused the palette).
  virtual ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan& plan) = 0;
  // Reports the plan's refusal of the specifier, or reads the grids (completing the plan),
  // builds the tree and writes the terrain words, the geometry records and the texture block
  // through |writer|. Null after an error has been reported.
  virtual std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan,
                                                    const ColorMap* map, TrnWriter& writer) = 0;
  // Frees what the stages keep between calls of one build.
  virtual void ReleaseScratch(BuildState& state) = 0;
};

// The stages of the real build.
BuildStages& StandardStages();

}  // namespace dunecast
