#include "pipeline/terrain_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "pipeline/build_budget.h"
#include "pipeline/texture_stage.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/elevation_scaling.h"
#include "specifier/terrain_spec_reader.h"
#include "specifier/tga_grid_reader.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"
#include "texture/texture_stages.h"

namespace dunecast {

namespace {

// The grids of one build, by record: a record that shares an earlier record's geometry uses
// that record's grid.
// A grid as the build keeps it from reading until the tree is filled: its elevations alone,
// so that the grids of a large terrain and its Geometry blocks fit side by side.
struct HeldGrid {
  std::vector<float> Elevations;
  int32_t GridSide = 0;
  float GridSpacing = 0.0f;
};

class ElevationGrids {
 public:
  explicit ElevationGrids(size_t count) : owned_(count), of_(count, nullptr) {}

  const HeldGrid& Of(size_t record) const { return *of_[record]; }
  void Own(size_t record, const ElevationGrid& grid) {
    owned_[record] = {ElevationsOf(grid), grid.GridSide, grid.GridSpacing};
    of_[record] = &owned_[record];
  }
  void Share(size_t record, size_t source) { of_[record] = of_[source]; }

 private:
  std::vector<HeldGrid> owned_;
  std::vector<const HeldGrid*> of_;
};

Result<ElevationGrid> ReadGrid(BuildState& state, const TerrainSpec& spec,
                               const ElevationFileRecord& record, int number) {
  Reporter& reporter = state.reporter;
  if (spec.ElevationFormat == kElevationAsc) {
    InputFile file;
    if (!file.Open(record.OpenPath)) {
      return Failure("could not open %s while processing", record.Path.c_str());
    }
    reporter.ReportStatusF("Reading ASC grid %s for ElevationFile_%d", record.Path.c_str(), number);
    return ReadAscGrid(file, spec.ElevationAtEdge, record, state.Job());
  }
  reporter.ReportStatusF("Reading TGA grid %s for ElevationFile_%d", record.Path.c_str(), number);
  return ReadTgaGrid(record, state.Job());
}

// The bytes of the grids that records have of their own: the work of reading them.
uint64_t OwnGridBytes(const TerrainSpec& spec) {
  uint64_t bytes = 0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith < 0) bytes += FileBytes(record.OpenPath);
  }
  return bytes;
}

// Rows of the target that the own grids are interpolated onto: the rows of their regions on
// the target.
uint64_t InterpolatedRows(const TerrainSpec& spec) {
  uint64_t rows = 0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith >= 0 || record.Breadth <= 0) continue;
    const int64_t first = std::max<int64_t>(0, -int64_t{record.BaseY});
    const int64_t last =
        std::min<int64_t>(record.Breadth, int64_t{spec.TotalTargetBreadth} - record.BaseY);
    if (last >= first) rows += static_cast<uint64_t>(last - first + 1);
  }
  return rows;
}

bool ReadGrids(BuildState& state, const TerrainSpec& spec, ElevationGrids& grids) {
  state.progress.Begin(BuildPart::kGrids, OwnGridBytes(spec));
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) {
      grids.Share(i, static_cast<size_t>(record.SharedWith));
      continue;
    }
    // Before the grid's status line: a stopped build reports nothing more.
    if (state.Cancelled()) return false;
    Result<ElevationGrid> grid = ReadGrid(state, spec, record, static_cast<int>(i + 1));
    if (!grid) {
      // A reading cut short by a cancel request fails with nothing worth showing.
      if (!state.Cancelled()) state.reporter.ReportError(grid.message());
      return false;
    }
    grids.Own(i, *grid);
    // The ASC reader counts its bytes as it parses them.
    if (spec.ElevationFormat != kElevationAsc) {
      state.progress.Meter().Advance(FileBytes(record.OpenPath));
    }
  }
  return true;
}

bool PlaceElevationFiles(BuildState& state, const TerrainSpec& spec, const ElevationGrids& grids,
                         TerrainNode& root) {
  const JobControl job = state.Job();
  state.progress.Begin(BuildPart::kGeometry, spec.ElevationFiles.size());
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    if (state.Cancelled()) return false;
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    const int number = static_cast<int>(i + 1);
    const float grid_spacing = grids.Of(i).GridSpacing;
    const Status scaling = CheckElevationScaling(spec, record, grid_spacing, number);
    if (!scaling) {
      state.reporter.ReportError(scaling.message());
      return false;
    }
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
    if (state.Cancelled()) return false;
    if (!allocated) {
      state.reporter.ReportErrorF("could not allocate the geometry of ElevationFile_%d", number);
      return false;
    }
    job.Advance();
  }
  return true;
}

bool InterpolateGrids(BuildState& state, const TerrainSpec& spec, const ElevationGrids& grids,
                      TerrainNode& root) {
  state.progress.Begin(BuildPart::kInterpolation, InterpolatedRows(spec));
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) continue;
    const int number = static_cast<int>(i + 1);
    state.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
    const HeldGrid& own = grids.Of(i);
    PlacedGrid grid;
    grid.Elevations = &own.Elevations;
    grid.GridSide = own.GridSide;
    grid.GridSpacing = own.GridSpacing;
    grid.BaseX = record.BaseX;
    grid.BaseY = record.BaseY;
    grid.Width = record.Width;
    grid.Breadth = record.Breadth;
    grid.TargetWidth = spec.TotalTargetWidth;
    grid.TargetBreadth = spec.TotalTargetBreadth;
    const int64_t clamped = InterpolateElevationGrid(grid, root, state.Job());
    // A grid cut short has no count worth reporting.
    if (state.Cancelled()) return false;
    if (clamped > 0) {
      state.reporter.ReportStatusF("clamped %lld samples of ElevationFile_%d to 0..65535",
                                   static_cast<long long>(clamped), number);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                          const ColorMap* color_map, TrnWriter& writer) {
  Reporter& reporter = state.reporter;
  BuildProgress& progress = state.progress;
  const JobControl job = state.Job();
  reporter.ReportStatus("Initializing TerrainBuilder");
  if (!ValidateTerrainSpec(reporter, spec)) return nullptr;
  if (state.Cancelled()) return nullptr;

  // Before anything is made for it: what the specifier claims must fit the budget.
  const Status affordable = CheckBuildNeeds(EstimateBuildNeeds(spec), state.MemoryLimit());
  if (!affordable) {
    reporter.ReportError(affordable.message());
    return nullptr;
  }

  std::unique_ptr<TerrainNode> root =
      CreateTerrainTree(spec.TotalTargetWidth, spec.TotalTargetBreadth, spec.TextureFormat, job);
  if (state.Cancelled()) return nullptr;
  if (!root) {
    reporter.ReportError("could not allocate the terrain tree");
    return nullptr;
  }

  {
    // The grids are done with once they are on the leaves; freed here, a cancel later in the
    // build has less to let go of.
    ElevationGrids grids(spec.ElevationFiles.size());
    if (!ReadGrids(state, spec, grids)) return nullptr;
    if (!PlaceElevationFiles(state, spec, grids, *root)) return nullptr;
    if (state.Cancelled()) return nullptr;
    if (!InterpolateGrids(state, spec, grids, *root)) return nullptr;
  }
  FillInteriorElevations(*root, job);
  if (state.Cancelled()) return nullptr;

  const TreeCounts tree = CountNodes(*root);
  reporter.ReportStatus("Calculating Normals");
  progress.Begin(BuildPart::kNormals, tree.with_geometry);
  CalculateNormals(*root, spec.TotalTargetWidth, spec.TotalTargetBreadth, &state.pool, job);
  if (state.Cancelled()) return nullptr;
  reporter.ReportStatus("Triangulating deltas");
  progress.Begin(BuildPart::kDeltas, tree.with_geometry);
  TriangulateDeltas(*root, &state.pool, job);
  if (state.Cancelled()) return nullptr;
  reporter.ReportStatus("Calculating delta max");
  progress.Begin(BuildPart::kDeltaMax, tree.with_geometry);
  CalculateDeltaMax(*root, &state.pool, job);
  if (state.Cancelled()) return nullptr;

  progress.Begin(BuildPart::kGeometryRecords, state.geometries.Count());
  const bool written = writer.WriteTerrainWords(spec.TerrainType, spec.UnitSizeInFeet,
                                                state.geometries, job, &state.pool);
  // Reported before the blocks go, which takes a while on a large terrain.
  const bool cancelled = state.Cancelled();
  // No Geometry block is used after its record has been written.
  state.geometries.Clear();
  if (cancelled || !written) return nullptr;

  progress.Begin(BuildPart::kTextures, TextureWorkUnits(spec, tree));
  if (!RunTextureStage(state, spec, *root, color_map, writer)) return nullptr;

  reporter.ReportStatus("Freeing memory");
  return root;
}

}  // namespace dunecast
