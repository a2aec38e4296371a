#include "colormap/color_mapper_builder.h"
#include "pipeline/build_stages.h"
#include "pipeline/terrain_builder.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const TerrainSpec& spec) override {
    ColorMapperBuilder builder;
    return builder.BuildColorMap(spec, state.reporter, state.dither);
  }

  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                            const ColorMap* map, TrnWriter& writer) override {
    return dunecast::BuildTerrain(state, spec, map, writer);
  }

  void ReleaseScratch(BuildState& state) override { ReleaseDitherScratch(state.dither); }
};

}  // namespace

BuildStages& StandardStages() {
  static Standard stages;
  return stages;
}

}  // namespace dunecast
