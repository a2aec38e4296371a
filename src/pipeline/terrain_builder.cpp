#include "pipeline/terrain_builder.h"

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

namespace dunecast {

namespace {

// The grids of one build, by record: a record that shares an earlier record's geometry uses
// that record's grid.
class ElevationGrids {
 public:
  explicit ElevationGrids(size_t count) : owned_(count), of_(count, nullptr) {}

  const ElevationGrid& Of(size_t record) const { return *of_[record]; }
  void Own(size_t record, ElevationGrid grid) {
    owned_[record] = std::move(grid);
    of_[record] = &owned_[record];
  }
  void Share(size_t record, size_t source) { of_[record] = of_[source]; }

 private:
  std::vector<ElevationGrid> owned_;
  std::vector<const ElevationGrid*> of_;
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
    return ReadAscGrid(file, spec.ElevationAtEdge, record);
  }
  reporter.ReportStatusF("Reading TGA grid %s for ElevationFile_%d", record.Path.c_str(), number);
  return ReadTgaGrid(record);
}

bool ReadGrids(BuildState& state, const TerrainSpec& spec, ElevationGrids& grids) {
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) {
      grids.Share(i, static_cast<size_t>(record.SharedWith));
      continue;
    }
    Result<ElevationGrid> grid = ReadGrid(state, spec, record, static_cast<int>(i + 1));
    if (!grid) {
      state.reporter.ReportError(grid.message());
      return false;
    }
    grids.Own(i, std::move(*grid));
    if (state.Cancelled()) return false;
  }
  return true;
}

bool PlaceElevationFiles(BuildState& state, const TerrainSpec& spec, const ElevationGrids& grids,
                         TerrainNode& root) {
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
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
      allocated = AllocateGeometry(root, state.geometries, record.BaseX, record.BaseY, record.Width,
                                   record.Breadth, pivot, record.VerticalMultiplier);
    } else {
      const ElevationFileRecord& shared =
          spec.ElevationFiles[static_cast<size_t>(record.SharedWith)];
      allocated = ShareGeometry(root, state.geometries, record.BaseX, record.BaseY, record.Width,
                                record.Breadth, shared.BaseX, shared.BaseY, shared.Width,
                                shared.Breadth, pivot, record.VerticalMultiplier);
    }
    if (!allocated) {
      state.reporter.ReportErrorF("could not allocate the geometry of ElevationFile_%d", number);
      return false;
    }
  }
  return true;
}

bool InterpolateGrids(BuildState& state, const TerrainSpec& spec, const ElevationGrids& grids,
                      TerrainNode& root) {
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) continue;
    const int number = static_cast<int>(i + 1);
    state.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
    const ElevationGrid& own = grids.Of(i);
    PlacedGrid grid;
    grid.Vertices = &own.Vertices;
    grid.GridSide = own.GridSide;
    grid.GridSpacing = own.GridSpacing;
    grid.BaseX = record.BaseX;
    grid.BaseY = record.BaseY;
    grid.Width = record.Width;
    grid.Breadth = record.Breadth;
    grid.TargetWidth = spec.TotalTargetWidth;
    grid.TargetBreadth = spec.TotalTargetBreadth;
    const int64_t clamped = InterpolateElevationGrid(grid, root);
    if (clamped > 0) {
      state.reporter.ReportStatusF("clamped %lld samples of ElevationFile_%d to 0..65535",
                                   static_cast<long long>(clamped), number);
    }
    if (state.Cancelled()) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<TerrainNode> BuildTerrain(BuildState& state, const TerrainSpec& spec,
                                          const ColorMap* color_map, TrnWriter& writer) {
  Reporter& reporter = state.reporter;
  reporter.ReportStatus("Initializing TerrainBuilder");
  if (!ValidateTerrainSpec(reporter, spec)) return nullptr;
  if (state.Cancelled()) return nullptr;

  // Before anything is made for it: what the specifier claims must fit the budget.
  const Status affordable =
      CheckBuildNeeds(EstimateBuildNeeds(spec),
                      state.memory_limit != 0 ? state.memory_limit : DefaultMemoryBudget());
  if (!affordable) {
    reporter.ReportError(affordable.message());
    return nullptr;
  }

  std::unique_ptr<TerrainNode> root =
      CreateTerrainTree(spec.TotalTargetWidth, spec.TotalTargetBreadth, spec.TextureFormat);
  if (!root) {
    reporter.ReportError("could not allocate the terrain tree");
    return nullptr;
  }
  if (state.Cancelled()) return nullptr;

  // Freed with the rest of the build's intermediate data, after the texture stage.
  ElevationGrids grids(spec.ElevationFiles.size());
  if (!ReadGrids(state, spec, grids)) return nullptr;
  if (!PlaceElevationFiles(state, spec, grids, *root)) return nullptr;
  if (state.Cancelled()) return nullptr;
  if (!InterpolateGrids(state, spec, grids, *root)) return nullptr;
  FillInteriorElevations(*root);
  if (state.Cancelled()) return nullptr;

  reporter.ReportStatus("Calculating Normals");
  CalculateNormals(*root, spec.TotalTargetWidth, spec.TotalTargetBreadth);
  if (state.Cancelled()) return nullptr;
  reporter.ReportStatus("Triangulating deltas");
  TriangulateDeltas(*root);
  if (state.Cancelled()) return nullptr;
  reporter.ReportStatus("Calculating delta max");
  CalculateDeltaMax(*root);
  if (state.Cancelled()) return nullptr;

  const bool written =
      writer.WriteTerrainWords(spec.TerrainType, spec.UnitSizeInFeet, state.geometries);
  // No Geometry block is used after its record has been written.
  state.geometries.Clear();
  if (!written) return nullptr;
  if (state.Cancelled()) return nullptr;

  if (!RunTextureStage(state, spec, *root, color_map, writer)) return nullptr;

  reporter.ReportStatus("Freeing memory");
  grids = ElevationGrids(0);
  return root;
}

}  // namespace dunecast
