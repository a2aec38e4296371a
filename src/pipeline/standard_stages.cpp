#include "colormap/color_mapper_builder.h"
#include "pipeline/build_stages.h"
#include "pipeline/terrain_builder.h"

namespace dunecast {

namespace {

class Standard final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan& plan) override {
    // The samples are read before the rest of the specifier is validated and the whole
    // build's needs are known: the plan has checked their part of the budget.
    if (plan.RefusedAt(PlanStep::kPaletteBudget)) {
      state.reporter.ReportError(plan.refusal.errors.front());
      return nullptr;
    }
    state.progress.Begin(BuildPart::kColorMap, plan.samples.size());
    // Each sample read from the file the plan opened for its size.
    InputFiles* inputs = plan.inputs.get();
    ColorMapperBuilder builder(
        [inputs](const std::string& path, TgaImage& image, const JobControl& job) {
          const std::shared_ptr<const SharedInput> file = inputs->Open(path);
          return file != nullptr && LoadTga(*file, image, job);
        });
    return builder.BuildColorMap(
        *plan.spec, plan.samples, state.reporter, state.dither, state.Job(), &state.pool,
        ItemsAtOnceWithin(plan.palette_needs.memory_bytes, plan.palette_needs.palette_bytes,
                          plan.memory_limit));
  }

  std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan, const ColorMap* map,
                                            TrnWriter& writer) override {
    return dunecast::BuildTerrain(state, plan, map, writer);
  }

  void ReleaseScratch(BuildState& state) override { ReleaseDitherScratch(state.dither); }
};

}  // namespace

BuildStages& StandardStages() {
  static Standard stages;
  return stages;
}

}  // namespace dunecast
