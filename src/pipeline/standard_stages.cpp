#include "colormap/color_mapper_builder.h"
#include "pipeline/build_budget.h"
#include "pipeline/build_stages.h"
#include "pipeline/terrain_builder.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const TerrainSpec& spec) override {
    // The samples are read before the rest of the specifier is validated and the whole
    // build's needs are known: their part must fit the budget before the first is loaded.
    const Status affordable = CheckBuildNeeds(EstimatePaletteNeeds(spec), state.MemoryLimit());
    if (!affordable) {
      state.reporter.ReportError(affordable.message());
      return nullptr;
    }
    state.progress.Begin(BuildPart::kColorMap, ListSampleImages(spec).size());
    ColorMapperBuilder builder;
    return builder.BuildColorMap(spec, state.reporter, state.dither, state.Job());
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
