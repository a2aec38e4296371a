#include "pipeline/terrain_builder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/build_progress.h"
#include "pipeline/leaf_reuse.h"
#include "pipeline/texture_stage.h"
#include "specifier/elevation_scaling.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"
#include "texture/texture_stages.h"

namespace dunecast {

namespace {

// The bytes of the grids that records have of their own: the work of reading them.
uint64_t OwnGridBytes(const TerrainSpec& spec) {
  uint64_t bytes = 0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith < 0) bytes += FileBytes(record.OpenPath);
  }
  return bytes;
}

// The rows of the target a record's grid is interpolated onto: those of its region.
uint64_t RowsOnTarget(const TerrainSpec& spec, const ElevationFileRecord& record) {
  if (record.Breadth <= 0) return 0;
  const int64_t first = std::max<int64_t>(0, -int64_t{record.BaseY});
  const int64_t last =
      std::min<int64_t>(record.Breadth, int64_t{spec.TotalTargetBreadth} - record.BaseY);
  return last >= first ? static_cast<uint64_t>(last - first + 1) : 0;
}

// Rows of the target that the own grids are interpolated onto.
uint64_t InterpolatedRows(const TerrainSpec& spec) {
  uint64_t rows = 0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith < 0) rows += RowsOnTarget(spec, record);
  }
  return rows;
}

bool ReadGrids(BuildState& state, BuildPlan& plan) {
  state.progress.Begin(BuildPart::kGrids, OwnGridBytes(*plan.spec));
  // With a cache, grid files read by an earlier build are decoded only where leaves are built.
  std::optional<CachedGridMemory> memory;
  if (state.cache != nullptr) memory.emplace(*state.cache);
  if (SurveyGrids(plan, {.memory = memory ? &*memory : nullptr}, state.reporter, state.Job())) {
    return true;
  }
  // The grid that could not be read; a scaling refusal comes where its record is placed.
  if (plan.RefusedAt(PlanStep::kGrids)) state.reporter.ReportError(plan.refusal.errors.front());
  if (!plan.Refused()) state.EndIfCancelled();
  return plan.RefusedAt(PlanStep::kScaling);
}

bool PlaceElevationFiles(BuildState& state, const BuildPlan& plan, TerrainNode& root) {
  const TerrainSpec& spec = *plan.spec;
  const JobControl job = state.Job();
  state.progress.Begin(BuildPart::kGeometry, spec.ElevationFiles.size());
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    if (state.EndIfCancelled()) return false;
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    const int number = static_cast<int>(i + 1);
    if (plan.RefusedAt(PlanStep::kScaling) && plan.refusal.record == static_cast<int>(i)) {
      state.reporter.ReportError(plan.refusal.errors.front());
      return false;
    }
    const float grid_spacing = plan.Grid(i).grid_spacing;
    const int32_t pivot = ElevationPivot(spec, record, grid_spacing);
    bool allocated = false;
    if (record.SharedWith < 0) {
      state.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
      allocated = AllocateGeometry(root, state.geometries,
                                   {record.BaseX, record.BaseY, record.Width, record.Breadth},
                                   {pivot, record.VerticalMultiplier}, job);
    } else {
      const ElevationFileRecord& shared =
          spec.ElevationFiles[static_cast<size_t>(record.SharedWith)];
      allocated = ShareGeometry(root, state.geometries,
                                {record.BaseX, record.BaseY, record.Width, record.Breadth},
                                {shared.BaseX, shared.BaseY, shared.Width, shared.Breadth},
                                {pivot, record.VerticalMultiplier}, job);
    }
    if (state.EndIfCancelled()) return false;
    if (!allocated) {
      state.reporter.ReportErrorF("could not allocate the geometry of ElevationFile_%d", number);
      return false;
    }
    job.Advance();
  }
  return true;
}

bool InterpolateGrids(BuildState& state, BuildPlan& plan, TerrainNode& root,
                      const LeafReuse& reuse) {
  const TerrainSpec& spec = *plan.spec;
  state.progress.Begin(BuildPart::kInterpolation, InterpolatedRows(spec));
  // Each grid goes once its last record is interpolated: the Geometry blocks take their pages
  // as they are filled, and the grids give theirs back meanwhile.
  std::map<const HeldGrid*, size_t> last_use;
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    if (spec.ElevationFiles[i].SharedWith < 0) last_use[&plan.Grid(i)] = i;
  }
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) continue;
    const int number = static_cast<int>(i + 1);
    state.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
    const bool interpolated = reuse.Interpolates(i);
    if (interpolated || !plan.Grid(i).no_sample_can_clamp) {
      if (const Status decoded = DecodeRememberedGrid(plan, i, state.Job()); !decoded) {
        if (state.EndIfCancelled()) return false;
        state.reporter.ReportError(decoded.error());
        return false;
      }
    }
    int64_t clamped = 0;
    if (interpolated) {
      clamped = InterpolateElevationGrid(Placed(spec, record, plan.Grid(i)), root, state.Job());
    } else {
      // No leaf to be built needs its samples; its line still tells what it clamps.
      const ClampSurvey survey = SurveyClamps(spec, record, plan.Grid(i));
      clamped = survey.below + survey.above;
      state.Job().Advance(RowsOnTarget(spec, record));
    }
    if (last_use[&plan.Grid(i)] == i) plan.ReleaseGrid(plan.Grid(i));
    // A grid cut short has no count worth reporting.
    if (state.EndIfCancelled()) return false;
    if (clamped > 0) {
      state.reporter.ReportStatusF("clamped %lld samples of ElevationFile_%d to 0..65535",
                                   static_cast<long long>(clamped), number);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, BuildPlan& plan,
                                          const ColorMap* color_map, TrnWriter& writer) {
  const TerrainSpec& spec = *plan.spec;
  Reporter& reporter = state.reporter;
  BuildProgress& progress = state.progress;
  const JobControl job = state.Job();
  reporter.ReportStatus("Initializing TerrainBuilder");
  if (plan.RefusedAt(PlanStep::kValidation)) {
    for (const Error& error : plan.refusal.errors) reporter.ReportError(error);
    return nullptr;
  }
  if (state.EndIfCancelled()) return nullptr;
  // Before anything is made for it: what the specifier claims must fit the budget.
  if (plan.RefusedAt(PlanStep::kBudget)) {
    reporter.ReportError(plan.refusal.errors.front());
    return nullptr;
  }

  std::unique_ptr<TerrainNode> root =
      CreateTerrainTree(spec.TotalTargetWidth, spec.TotalTargetBreadth, spec.TextureFormat, job);
  if (state.EndIfCancelled()) return nullptr;
  if (!root) {
    reporter.ReportError("could not allocate the terrain tree");
    return nullptr;
  }

  if (!ReadGrids(state, plan)) return nullptr;
  if (!PlaceElevationFiles(state, plan, *root)) return nullptr;
  if (state.EndIfCancelled()) return nullptr;
  // With a cache, the leaves an earlier build made from the same inputs are not built again.
  LeafReuse reuse = PlanLeafReuse(plan, *root, state.cache, &state.pool);
  const ReusedLeaves* reused = reuse.active ? &reuse.reused : nullptr;
  if (reuse.active && reuse.reused.Count() > reuse.built.size()) state.geometries.ExpectSparseUse();
  if (!InterpolateGrids(state, plan, *root, reuse)) return nullptr;
  // The grids are done with once they are on the leaves; freed here, a cancel later in the
  // build has less to let go of.
  plan.ReleaseGrids();
  FillInteriorElevations(*root, job, reused);
  if (state.EndIfCancelled()) return nullptr;

  const TreeCounts tree = CountNodes(*root);
  reporter.ReportStatus("Calculating Normals");
  progress.Begin(BuildPart::kNormals, tree.with_geometry);
  CalculateNormals(*root, spec.TotalTargetWidth, spec.TotalTargetBreadth, &state.pool, job, reused);
  if (state.EndIfCancelled()) return nullptr;
  reporter.ReportStatus("Triangulating deltas");
  progress.Begin(BuildPart::kDeltas, tree.with_geometry);
  TriangulateDeltas(*root, &state.pool, job, reused);
  if (state.EndIfCancelled()) return nullptr;
  reporter.ReportStatus("Calculating delta max");
  progress.Begin(BuildPart::kDeltaMax, tree.with_geometry);
  CalculateDeltaMax(*root, &state.pool, job, reused);
  if (state.EndIfCancelled()) return nullptr;

  progress.Begin(BuildPart::kGeometryRecords, state.geometries.Count());
  if (reuse.active) writer.UseKnownRecords(std::move(reuse.records));
  const bool written = writer.WriteTerrainWords(spec.TerrainType, spec.UnitSizeInFeet,
                                                state.geometries, job, &state.pool);
  if (written && state.cache != nullptr) KeepLeaves(reuse, writer.RecordKeys(), *state.cache);
  // Reported before the blocks go, which takes a while on a large terrain.
  const bool cancelled = state.EndIfCancelled();
  // No Geometry block is used after its record has been written.
  state.geometries.Clear();
  if (cancelled || !written) return nullptr;

  progress.Begin(BuildPart::kTextures, TextureWorkUnits(spec, tree));
  const size_t maps_at_once =
      ItemsAtOnceWithin(plan.needs.memory_bytes, plan.needs.map_bytes, plan.memory_limit);
  if (!RunTextureStage(state, spec, *root, color_map, writer, plan.inputs.get(), maps_at_once)) {
    return nullptr;
  }

  reporter.ReportStatus("Freeing memory");
  return root;
}

}  // namespace dunecast
