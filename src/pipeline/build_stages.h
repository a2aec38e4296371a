#pragma once
// The stages that the build driver runs in order. The driver fixes the order, the header of
// the output and the failure handling; the stages do the work. Tests substitute their own.

#include <memory>

#include "base/file_io.h"
#include "image/color_map.h"
#include "pipeline/build_state.h"
#include "specifier/terrain_spec.h"
#include "terrain/terrain_node.h"

namespace dunecast {

class BuildStages {
 public:
  virtual ~BuildStages() = default;
  // Builds the palette of an 8-bit build from the sample images of the palette section.
  // Null after the stage has reported its error.
  virtual ColorMapPtr BuildColorMap(BuildState& state, const TerrainSpec& spec) = 0;
  // Writes the palette block. False when a write fails (nothing reported yet).
  // The map is not const: the packing work buffer is tracked on it while it lives.
  virtual bool WriteColorMap(BuildState& state, ColorMap& map, OutputStream& out) = 0;
  // Validates the specifier, builds the tree and writes the terrain words, the geometry
  // records and the texture block. Null after the stage has reported its error.
  virtual std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                                    const ColorMap* map, OutputStream& out) = 0;
  // Writes the node records of the tree. False when a write fails (nothing reported yet).
  virtual bool WriteNodes(BuildState& state, TerrainNode& root, OutputStream& out) = 0;
  // Frees what the stages keep between calls of one build.
  virtual void ReleaseScratch(BuildState& state) = 0;
};

// The stages of the real build.
BuildStages& StandardStages();

}  // namespace dunecast
