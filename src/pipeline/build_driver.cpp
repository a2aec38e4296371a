#include "pipeline/build_driver.h"

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "colormap/color_mapper_builder.h"
#include "pipeline/build_plan.h"
#include "pipeline/trn_writer.h"
#include "specifier/build_outputs.h"
#include "terrain/terrain_tree.h"

namespace dunecast {

namespace {

class Build {
 public:
  Build(const std::string& ter_path, const BuildOptions& options)
      : stages_(options.stages != nullptr ? *options.stages : StandardStages()),
        ter_path_(ter_path),
        state_(options.status, options.jobs),
        writer_(state_.reporter, state_.coder, TrnPathFor(ter_path)) {
    state_.cancel_requested = options.cancel;
    state_.cancel_signal = options.cancel_signal;
    state_.memory_limit = options.max_memory;
    commit_point_ = options.commit_point;
    state_.cache = options.cache;
    writer_.UseRecordCache(options.cache);
  }

  bool Run() {
    const bool ok = RunSteps();
    if (!ok) {
      // A stage stopped by a cancel request returns without a report; the log ends here.
      state_.EndIfCancelled();
      writer_.Discard();
    }
    return ok;
  }

 private:
  Reporter& reporter() { return state_.reporter; }

  bool RunSteps() {
    const std::string log_path = LogPathFor(ter_path_);
    // The plan: the one reading of the specifier, which every later step works from, and
    // every refusal that can be known before anything is written. The refusals that keep the
    // build from destroying its own inputs come before the log is opened.
    plan_ = PlanBuild(ter_path_, {.memory_limit = state_.memory_limit});
    if (plan_.RefusedAt(PlanStep::kOwnOutput) || plan_.RefusedAt(PlanStep::kInputs)) {
      reporter().ReportError(plan_.refusal.errors.front());
      return false;
    }
    if (!reporter().OpenLog(log_path, state_.cancel_requested)) {
      if (state_.EndIfCancelled()) return false;
      reporter().ReportError(Format("Could not open %s. Build terminated.", log_path.c_str()),
                             MissingDirectoryReason(log_path));
      return false;
    }
    reporter().ReportStatus("Initializing");
    if (plan_.RefusedAt(PlanStep::kSpecifier)) {
      reporter().ReportError(plan_.FirstMessage(), OpenFailureReason(ter_path_));
      return false;
    }
    if (plan_.RefusedAt(PlanStep::kTextureFormat)) {
      reporter().ReportError(plan_.refusal.errors.front());
      return false;
    }
    const TerrainSpec& spec = *plan_.spec;
    if (state_.EndIfCancelled()) return false;
    state_.progress.Plan(spec, plan_.samples, plan_.inputs.get());

    // Failed writes are reported by the writer; the steps only stop.
    const bool has_palette = spec.TextureFormat == kTexture8;
    if (!writer_.Create() || !writer_.WriteHeader(has_palette)) return false;

    ColorMapPtr color_map;
    if (has_palette) {
      reporter().ReportStatus("Building ColorMap...");
      color_map = stages_.BuildColorMap(state_, plan_);
      if (!color_map) return false;
      if (state_.EndIfCancelled()) return false;
      if (!writer_.WritePaletteBlock(*color_map)) return false;
    }

    std::unique_ptr<TerrainNode> root =
        stages_.BuildTerrain(state_, plan_, color_map.get(), writer_);
    if (!root || writer_.Failed()) return false;
    if (state_.EndIfCancelled()) return false;

    reporter().ReportStatus("Writing Terrain data");
    state_.progress.Begin(BuildPart::kNodeRecords, CountNodes(*root).nodes);
    if (!writer_.WriteNodeRecords(*root, state_.Job())) return false;
    // The last moment a cancel request can keep the target as it was: the decision point
    // between an interrupted build and a finished one.
    if (state_.EndIfCancelled()) return false;
    if (commit_point_ != nullptr && !commit_point_()) return false;
    if (!writer_.Commit()) return false;

    reporter().ReportStatus("Freeing memory");
    color_map.reset();
    root.reset();
    stages_.ReleaseScratch(state_);
    state_.progress.Finish();
    reporter().ReportStatusF("Done processing %s", ter_path_.c_str());
    return true;
  }

  BuildStages& stages_;
  bool (*commit_point_)() = nullptr;
  const std::string ter_path_;
  BuildPlan plan_;
  BuildState state_;
  TrnWriter writer_;
};

}  // namespace

bool ProcessTerrainFile(const std::string& ter_path, const BuildOptions& options) {
  if (options.busy != nullptr) options.busy->store(1);
  bool ok = false;
  {
    Build build(ter_path, options);
    ok = build.Run();
  }
  // The last change of a build: the dialog may start the next one from here on.
  if (options.busy != nullptr) options.busy->store(0);
  return ok;
}

}  // namespace dunecast
