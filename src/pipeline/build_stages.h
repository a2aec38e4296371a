#pragma once
// The stages that the build driver runs in order. The driver fixes the order and the failure
// handling and has the writer write the header, the palette block and the node records; the
// stages do the work. Tests substitute their own.

#include <memory>

#include "image/color_map.h"
#include "pipeline/build_state.h"
#include "pipeline/trn_writer.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

class BuildStages {
 public:
  virtual ~BuildStages() = default;
  // Builds the palette of an 8-bit build from the sample images of the palette section.
  // Null after the stage has reported its error.
  virtual ColorMapPtr BuildColorMap(BuildState& state, const TerrainSpec& spec) = 0;
  // Validates the specifier, builds the tree and writes the terrain words, the geometry
  // records and the texture block through |writer|. Null after an error has been reported.
  virtual std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                                    const ColorMap* map, TrnWriter& writer) = 0;
  // Frees what the stages keep between calls of one build.
  virtual void ReleaseScratch(BuildState& state) = 0;
};

// The stages of the real build.
BuildStages& StandardStages();

}  // namespace dunecast
