#include "pipeline/build_plan.h"

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "base/ascii.h"
#include "base/file_io.h"
#include "base/format.h"
#include "colormap/color_mapper_builder.h"
#include "format/little_endian.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/build_outputs.h"
#include "specifier/elevation_scaling.h"
#include "specifier/specifier_refusals.h"
#include "specifier/terrain_spec_reader.h"
#include "specifier/tga_grid_reader.h"
#include "terrain/geometry_allocation.h"

namespace dunecast {

namespace {

bool Refuse(BuildPlan& plan, PlanStep step, std::vector<Error> errors) {
  plan.refusal.step = step;
  plan.refusal.errors = std::move(errors);
  return false;
}

bool Refuse(BuildPlan& plan, PlanStep step, const Status& status) {
  return Refuse(plan, step, std::vector<Error>{status.error()});
}

bool PlanSpecifier(BuildPlan& plan) {
  if (const Status spared = CheckSpecifierIsNoBuildOutput(plan.ter_path); !spared) {
    return Refuse(plan, PlanStep::kOwnOutput, spared);
  }
  Result<TerrainSpec> loaded = LoadTerrainSpec(plan.ter_path);
  if (!loaded) {
    return Refuse(plan, PlanStep::kSpecifier, Refusal(kSpecifierUnreadable, plan.ter_path.c_str()));
  }
  plan.spec = std::move(*loaded);
  const TerrainSpec& spec = *plan.spec;
  // Only an 8-bit build reads samples.
  if (spec.TextureFormat == kTexture8) plan.samples = ListSampleImages(spec);
  if (const Status own = CheckInputsAreNoBuildOutput(spec, plan.samples); !own) {
    return Refuse(plan, PlanStep::kInputs, own);
  }
  // The driver reads TextureFormat before anything else.
  if (EqualsIgnoreCase(spec.TextureFormatName, "NONE")) {
    return Refuse(plan, PlanStep::kTextureFormat,
                  Refusal(kTextureFormatMissing, spec.Section.c_str(), plan.ter_path.c_str()));
  }
  return true;
}

// An 8-bit build reads its palette section and samples before the rest of the specifier is
// validated: their part must fit the budget before the first sample is loaded.
bool PlanPalette(BuildPlan& plan) {
  const TerrainSpec& spec = *plan.spec;
  if (spec.TextureFormat != kTexture8) return true;
  plan.palette_needs = EstimatePaletteNeeds(spec, plan.samples, plan.inputs.get());
  if (const Status affordable = CheckBuildNeeds(plan.palette_needs, plan.memory_limit);
      !affordable) {
    return Refuse(plan, PlanStep::kPaletteBudget, affordable);
  }
  if (const Status section = CheckPaletteSection(spec); !section) {
    return Refuse(plan, PlanStep::kPalette, section);
  }
  return true;
}

bool PlanTerrain(BuildPlan& plan) {
  const TerrainSpec& spec = *plan.spec;
  ErrorRecorder errors;
  Reporter reporter(&errors);
  if (!ValidateTerrainSpec(reporter, spec, plan.inputs.get())) {
    return Refuse(plan, PlanStep::kValidation, std::move(errors.errors));
  }
  // Before anything is made for it: what the specifier claims must fit the budget.
  plan.needs = EstimateBuildNeeds(spec, plan.samples, plan.inputs.get());
  if (const Status affordable = CheckBuildNeeds(plan.needs, plan.memory_limit); !affordable) {
    return Refuse(plan, PlanStep::kBudget, affordable);
  }
  return true;
}

// The grid file of |record| with its status line ("Reading TGA grid ..."); a refusal, before
// the line, for an ASC file that does not open. A TGA file that does not open is refused when
// it is decoded.
Result<std::shared_ptr<const SharedInput>> OpenGrid(const BuildPlan& plan,
                                                    const ElevationFileRecord& record, int number,
                                                    Reporter& reporter) {
  std::shared_ptr<const SharedInput> opened = plan.inputs->Open(record.OpenPath);
  if (plan.spec->ElevationFormat == kElevationAsc) {
    if (opened == nullptr) return Refusal(kGridUnopenable, record.Path.c_str());
    reporter.ReportStatusF("Reading ASC grid %s for ElevationFile_%d", record.Path.c_str(), number);
  } else {
    reporter.ReportStatusF("Reading TGA grid %s for ElevationFile_%d", record.Path.c_str(), number);
  }
  return opened;
}

Result<ElevationSamples> DecodeGrid(const BuildPlan& plan, const ElevationFileRecord& record,
                                    const std::shared_ptr<const SharedInput>& opened,
                                    const JobControl& job) {
  const TerrainSpec& spec = *plan.spec;
  if (spec.ElevationFormat == kElevationAsc) {
    InputFile file;
    if (!file.Open(opened)) return Refusal(kGridUnopenable, record.Path.c_str());
    Result<ElevationGrid> grid = ReadAscGrid(file, spec.ElevationAtEdge, record, job);
    if (!grid) return grid.error();
    return ElevationSamples{ElevationsOf(*grid), grid->GridSide, grid->GridSpacing};
  }
  return ReadTgaElevations(record, opened.get(), job);
}

// What the reading of a grid file depends on: its bytes, how they are read and, for ASC, the
// edges forced to the record's base and the shift to the elevation at the edge. Empty when the
// file cannot be read.
std::optional<RecordKey> GridFileKey(const TerrainSpec& spec, const ElevationFileRecord& record,
                                     const SharedInput& file, const JobControl& job) {
  const std::optional<RecordKey> hashed = HashInput(file, 0x67726964u, job);
  if (!hashed) return std::nullopt;
  const RecordKey content = *hashed;
  uint8_t more[32] = {};
  uint8_t* p = StoreU32(more, static_cast<uint32_t>(spec.ElevationFormat));
  p = StoreF32(p, spec.ElevationAtEdge);
  p = StoreU32(p, static_cast<uint32_t>(record.ForceEdges));
  p = StoreF32(p, record.Base);
  p = StoreU32(p, static_cast<uint32_t>(content.low));
  p = StoreU32(p, static_cast<uint32_t>(content.low >> 32));
  p = StoreU32(p, static_cast<uint32_t>(content.high));
  StoreU32(p, static_cast<uint32_t>(content.high >> 32));
  return HashRecordBytes(more, 0x66696c65u);
}

// True when no sample of |grid| can leave 0..65535 however it is interpolated: an
// interpolated sample is a weighted average of the samples around it, and the scaling to units
// keeps their order.
bool NoSampleCanClamp(const HeldGrid& grid) {
  if (grid.elevations.empty() || !(grid.grid_spacing > 0.0f)) return false;
  // One pass; a sample that is no finite number may clamp.
  float low = grid.elevations.front(), high = low;
  for (const float value : grid.elevations) {
    if (!std::isfinite(value)) return false;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  const auto units = [&](double value) {
    return std::trunc(value / grid.grid_spacing * 256.0 + 0.5);
  };
  // A step inside each end: an average may round a hair beyond its samples.
  return units(low) >= 1.0 && units(high) <= 65534.0;
}

}  // namespace

RecordKey HashGridSamples(const HeldGrid& grid) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(grid.elevations.data()),
                                       grid.elevations.size() * sizeof(float));
  RecordKey key = HashRecordBytes(bytes, 0x73616d70u);
  key.low ^= static_cast<uint64_t>(static_cast<uint32_t>(grid.grid_side)) << 32;
  key.high ^= std::bit_cast<uint32_t>(grid.grid_spacing);
  return key;
}

Status DecodeRememberedGrid(BuildPlan& plan, size_t record, const JobControl& job) {
  const HeldGrid* shared = plan.grids[record];
  if (shared == nullptr || !shared->remembered) return Ok();
  HeldGrid* held = &plan.own_grids[static_cast<size_t>(shared - plan.own_grids.data())];
  // Records that share a grid name the same file.
  const ElevationFileRecord& owner = plan.spec->ElevationFiles[record];
  Result<ElevationSamples> grid = DecodeGrid(plan, owner, plan.inputs->Open(owner.OpenPath), job);
  if (!grid) return grid.error();
  held->elevations = std::move(grid->Elevations);
  held->remembered = false;
  if (grid->GridSide != held->grid_side || !(grid->GridSpacing == held->grid_spacing) ||
      HashGridSamples(*held) != held->samples) {
    return Failure("%s changed while the build read it", owner.Path.c_str());
  }
  return Ok();
}

ClampSurvey SurveyClamps(const TerrainSpec& spec, const ElevationFileRecord& record,
                         const HeldGrid& grid) {
  // Most grids fit: their count is known without interpolating the target.
  if (grid.remembered ? grid.no_sample_can_clamp : NoSampleCanClamp(grid)) {
    return {true, 0, 0, 0.0, 0.0};
  }
  const InterpolatedSampleRange range = MeasureInterpolatedSamples(Placed(spec, record, grid));
  return {true, range.below, range.above, range.lowest, range.highest};
}

PlacedGrid Placed(const TerrainSpec& spec, const ElevationFileRecord& record,
                  const HeldGrid& grid) {
  PlacedGrid placed;
  placed.Elevations = &grid.elevations;
  placed.GridSide = grid.grid_side;
  placed.GridSpacing = grid.grid_spacing;
  placed.BaseX = record.BaseX;
  placed.BaseY = record.BaseY;
  placed.Width = record.Width;
  placed.Breadth = record.Breadth;
  placed.TargetWidth = spec.TotalTargetWidth;
  placed.TargetBreadth = spec.TotalTargetBreadth;
  return placed;
}

std::string BuildPlan::FirstMessage() const {
  return refusal.errors.empty() ? std::string() : refusal.errors.front().message;
}

void BuildPlan::ReleaseGrid(const HeldGrid& grid) {
  for (HeldGrid& own : own_grids) {
    if (&own == &grid) std::vector<float>().swap(own.elevations);
  }
#ifdef __GLIBC__
  // A grid's samples may lie amid the heap, where a free keeps their pages: they go back to
  // the system now, while the Geometry blocks of the next grids take theirs.
  ::malloc_trim(0);
#endif
}

void BuildPlan::ReleaseGrids() {
  grids.assign(grids.size(), nullptr);
  std::vector<HeldGrid>().swap(own_grids);
}

BuildPlan PlanBuild(const std::string& ter_path, const PlanOptions& options) {
  BuildPlan plan;
  plan.ter_path = ter_path;
  plan.memory_limit = options.memory_limit != 0 ? options.memory_limit : DefaultMemoryBudget();
  if (PlanSpecifier(plan) && PlanPalette(plan)) PlanTerrain(plan);
  return plan;
}

bool SurveyGrids(BuildPlan& plan, const PlanOptions& options, Reporter& reporter,
                 const JobControl& job) {
  const TerrainSpec& spec = *plan.spec;
  const size_t count = spec.ElevationFiles.size();
  plan.own_grids.assign(count, {});
  plan.grids.assign(count, nullptr);
  plan.clamped.assign(count, {});
  for (size_t i = 0; i < count; ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    // A file named again shares the earlier one's grid and is not read again.
    if (record.SharedWith >= 0) {
      plan.grids[i] = plan.grids[static_cast<size_t>(record.SharedWith)];
      continue;
    }
    // Before the grid's status line: a stopped build reports nothing more.
    if (job.StopRequested()) return false;
    const int number = static_cast<int>(i + 1);
    Result<std::shared_ptr<const SharedInput>> opened = OpenGrid(plan, record, number, reporter);
    if (!opened) return Refuse(plan, PlanStep::kGrids, std::vector<Error>{opened.error()});
    std::optional<RecordKey> file_key;
    if (options.memory != nullptr && *opened != nullptr) {
      file_key = GridFileKey(spec, record, **opened, job);
      GridMemory::Grid known;
      if (file_key && options.memory->Recall(*file_key, known)) {
        HeldGrid& held = plan.own_grids[i];
        held.grid_side = known.grid_side;
        held.grid_spacing = known.grid_spacing;
        held.surveyed_with_memory = true;
        held.samples = known.samples;
        held.remembered = true;
        held.no_sample_can_clamp = known.no_sample_can_clamp;
        plan.grids[i] = &held;
        job.Advance((*opened)->Size());
        continue;
      }
    }
    Result<ElevationSamples> grid = DecodeGrid(plan, record, *opened, job);
    if (!grid) {
      // A reading cut short by a stop request fails with nothing worth showing.
      if (job.StopRequested()) return false;
      return Refuse(plan, PlanStep::kGrids, std::vector<Error>{grid.error()});
    }
    HeldGrid& held = plan.own_grids[i];
    held.elevations = std::move(grid->Elevations);
    held.grid_side = grid->GridSide;
    held.grid_spacing = grid->GridSpacing;
    plan.grids[i] = &held;
    if (options.memory != nullptr) {
      held.surveyed_with_memory = true;
      held.samples = HashGridSamples(held);
      held.no_sample_can_clamp = NoSampleCanClamp(held);
      if (file_key) {
        options.memory->Remember(
            *file_key, {held.grid_side, held.grid_spacing, held.samples, held.no_sample_can_clamp});
      }
    }
    // The ASC reader counts its bytes as it parses them.
    if (spec.ElevationFormat != kElevationAsc && *opened != nullptr) job.Advance((*opened)->Size());
  }
  plan.grids_surveyed = true;
  for (size_t i = 0; i < count; ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    const Status scaling =
        CheckElevationScaling(spec, record, plan.Grid(i).grid_spacing, static_cast<int>(i + 1));
    if (!scaling) {
      plan.refusal.record = static_cast<int>(i);
      return Refuse(plan, PlanStep::kScaling, scaling);
    }
  }
  if (options.count_clamped) {
    for (size_t i = 0; i < count; ++i) {
      const ElevationFileRecord& record = spec.ElevationFiles[i];
      if (record.SharedWith < 0) plan.clamped[i] = SurveyClamps(spec, record, plan.Grid(i));
    }
  }
  return true;
}

}  // namespace dunecast
