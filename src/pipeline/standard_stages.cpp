#include "colormap/color_mapper_builder.h"
#include "colormap/palette_block.h"
#include "pipeline/build_stages.h"
#include "pipeline/terrain_builder.h"
#include "terrain/trn_writer.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const TerrainSpec& spec) override {
    ColorMapperBuilder builder;
    return builder.BuildColorMap(spec, state.reporter, state.dither);
  }

  bool WriteColorMap(BuildState& state, ColorMap& map, OutputStream& out) override {
    return dunecast::WriteColorMap(map, out, true, state.coder);
  }

  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                            const ColorMap* map, OutputStream& out) override {
    return dunecast::BuildTerrain(state, spec, map, out);
  }

  bool WriteNodes(BuildState&, TerrainNode& root, OutputStream& out) override {
    return WriteNodeRecords(out, root);
  }

  void ReleaseScratch(BuildState& state) override { ReleaseDitherScratch(state.dither); }
};

}  // namespace

BuildStages& StandardStages() {
  static Standard stages;
  return stages;
}

}  // namespace dunecast
