#include "pipeline/terrain_builder.h"

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/format.h"
#include "format/scaled_elevation.h"
#include "pipeline/build_budget.h"
#include "pipeline/texture_stage.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/terrain_spec_reader.h"
#include "specifier/tga_grid_reader.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"
#include "terrain/trn_writer.h"

namespace dunecast {

namespace {

const char* const kMainSection = "ElevationData";

bool Cancelled(BuildContext& context) {
  if (!context.CancelRequested()) return false;
  context.reporter.ReportError(context.CancelMessage());
  return true;
}

// A record shares the geometry of the last earlier record that names the same Path.
void FindSharedGeometry(TerrainSpec& spec) {
  for (ElevationFileRecord& record : spec.ElevationFiles) record.SharedWith = -1;
  if (spec.ShareGeometries == 0) return;
  std::unordered_map<std::string, int32_t> last_with_path;
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    ElevationFileRecord& record = spec.ElevationFiles[i];
    const auto [earlier, first] = last_with_path.try_emplace(record.Path, static_cast<int32_t>(i));
    if (!first) {
      record.SharedWith = earlier->second;
      earlier->second = static_cast<int32_t>(i);
    }
  }
}

bool ReadGrids(BuildContext& context, TerrainSpec& spec) {
  Reporter& reporter = context.reporter;
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    ElevationFileRecord& record = spec.ElevationFiles[i];
    const int number = static_cast<int>(i + 1);
    if (record.SharedWith >= 0) {
      const ElevationFileRecord& shared =
          spec.ElevationFiles[static_cast<size_t>(record.SharedWith)];
      record.GridSide = shared.GridSide;
      record.GridSpacing = shared.GridSpacing;
      continue;
    }
    if (spec.ElevationFormat == kElevationAsc) {
      InputFile file;
      if (!file.Open(record.OpenPath)) {
        reporter.ReportErrorF("could not open %s while processing", record.Path.c_str());
        return false;
      }
      reporter.ReportStatusF("Reading ASC grid %s for ElevationFile_%d", record.Path.c_str(),
                             number);
      if (!ReadAscGrid(reporter, file, context.elevation_at_edge, record)) return false;
    } else {
      reporter.ReportStatusF("Reading TGA grid %s for ElevationFile_%d", record.Path.c_str(),
                             number);
      if (!ReadTgaGrid(reporter, record)) return false;
    }
    if (Cancelled(context)) return false;
  }
  return true;
}

// A file whose elevations cannot all be stored in 32 bits would make a broken .trn: names
// the key whose value takes them there.
void ReportScalingBeyondRange(BuildContext& context, float multiplier, float base, int number) {
  const char* const reason = "its elevations leave the 32-bit range";
  const bool pivot_fits = ScalingFits(0.0f, multiplier);
  if (!pivot_fits) {
    context.reporter.ReportErrorF("invalid VerticalMultiplier %g for ElevationFile_%d: %s",
                                  static_cast<double>(multiplier), number, reason);
  } else if (context.elevation_at_edge != -1.0f) {
    context.reporter.ReportErrorF("invalid ElevationAtEdge %g for ElevationFile_%d: %s",
                                  static_cast<double>(context.elevation_at_edge), number, reason);
  } else {
    context.reporter.ReportErrorF("invalid Base %g for ElevationFile_%d: %s",
                                  static_cast<double>(base), number, reason);
  }
}

bool PlaceElevationFiles(BuildContext& context, TerrainSpec& spec, TerrainNode& root) {
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    ElevationFileRecord& record = spec.ElevationFiles[i];
    const int number = static_cast<int>(i + 1);
    const float written_base = record.Base;
    record.Base = static_cast<float>(ToElevationUnits(record.Base, record.GridSpacing));
    const int32_t edge = ToElevationUnits(context.elevation_at_edge, record.GridSpacing);
    const int32_t pivot =
        context.elevation_at_edge == -1.0f ? static_cast<int32_t>(record.Base) : edge;
    if (!ScalingFits(static_cast<float>(pivot), record.VerticalMultiplier)) {
      ReportScalingBeyondRange(context, record.VerticalMultiplier, written_base, number);
      return false;
    }
    bool allocated = false;
    if (record.SharedWith < 0) {
      context.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
      allocated = AllocateGeometry(root, context.geometries, record.BaseX, record.BaseY,
                                   record.Width, record.Breadth, pivot, record.VerticalMultiplier);
    } else {
      const ElevationFileRecord& shared =
          spec.ElevationFiles[static_cast<size_t>(record.SharedWith)];
      allocated = ShareGeometry(root, context.geometries, record.BaseX, record.BaseY, record.Width,
                                record.Breadth, shared.BaseX, shared.BaseY, shared.Width,
                                shared.Breadth, pivot, record.VerticalMultiplier);
    }
    if (!allocated) {
      context.reporter.ReportErrorF("could not allocate the geometry of ElevationFile_%d", number);
      return false;
    }
  }
  return true;
}

bool InterpolateGrids(BuildContext& context, const TerrainSpec& spec, TerrainNode& root) {
  for (size_t i = 0; i < spec.ElevationFiles.size(); ++i) {
    const ElevationFileRecord& record = spec.ElevationFiles[i];
    if (record.SharedWith >= 0) continue;
    const int number = static_cast<int>(i + 1);
    context.reporter.ReportStatusF("Interpolating grid for ElevationFile_%d", number);
    PlacedGrid grid;
    grid.Vertices = &record.Vertices;
    grid.GridSide = record.GridSide;
    grid.GridSpacing = record.GridSpacing;
    grid.BaseX = record.BaseX;
    grid.BaseY = record.BaseY;
    grid.Width = record.Width;
    grid.Breadth = record.Breadth;
    grid.TargetWidth = spec.TotalTargetWidth;
    grid.TargetBreadth = spec.TotalTargetBreadth;
    const int64_t clamped = InterpolateElevationGrid(grid, root);
    if (clamped > 0) {
      context.reporter.ReportStatusF("clamped %lld samples of ElevationFile_%d to 0..65535",
                                     static_cast<long long>(clamped), number);
    }
    if (Cancelled(context)) return false;
  }
  return true;
}

}  // namespace

int32_t ToElevationUnits(float value, float grid_spacing) {
  const double units =
      std::trunc((static_cast<double>(value) * 256.0 + 0.5) / static_cast<double>(grid_spacing));
  if (!(units > -2147483648.0)) return units < 0.0 ? -2147483647 - 1 : 0;
  if (units > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(units);
}

std::unique_ptr<TerrainNode> TerrainBuilder::Build(BuildContext& context, const ColorMap* color_map,
                                                   OutputStream& out) {
  Reporter& reporter = context.reporter;
  context.national_terrain = false;
  spec_ = TerrainSpec();
  if (!ReadTerrainSpec(reporter, context.ter_path, context.ter_directory, kMainSection, spec_)) {
    return nullptr;
  }
  context.national_terrain = spec_.NationalTerrain;
  context.elevation_at_edge = spec_.ElevationAtEdge;
  if (Cancelled(context)) return nullptr;

  FindSharedGeometry(spec_);
  // Before anything is made for it: what the specifier claims must fit the budget.
  const Status affordable =
      CheckBuildNeeds(EstimateBuildNeeds(spec_),
                      context.memory_limit != 0 ? context.memory_limit : DefaultMemoryBudget());
  if (!affordable) {
    reporter.ReportError(affordable.message());
    return nullptr;
  }

  std::unique_ptr<TerrainNode> root =
      CreateTerrainTree(spec_.TotalTargetWidth, spec_.TotalTargetBreadth, spec_.TextureFormat);
  if (!root) {
    reporter.ReportError("could not allocate the terrain tree");
    return nullptr;
  }
  if (Cancelled(context)) return nullptr;

  if (!ReadGrids(context, spec_)) return nullptr;
  if (!PlaceElevationFiles(context, spec_, *root)) return nullptr;
  if (Cancelled(context)) return nullptr;
  if (!InterpolateGrids(context, spec_, *root)) return nullptr;
  FillInteriorElevations(*root);
  if (Cancelled(context)) return nullptr;

  reporter.ReportStatus("Calculating Normals");
  CalculateNormals(*root, spec_.TotalTargetWidth, spec_.TotalTargetBreadth);
  if (Cancelled(context)) return nullptr;
  reporter.ReportStatus("Triangulating deltas");
  TriangulateDeltas(*root);
  if (Cancelled(context)) return nullptr;
  reporter.ReportStatus("Calculating delta max");
  CalculateDeltaMax(*root);
  if (Cancelled(context)) return nullptr;

  const bool written = WriteTerrainWords(out, spec_.TerrainType, spec_.UnitSizeInFeet,
                                         context.geometries, context.coder);
  // No Geometry block is used after its record has been written.
  context.geometries.Clear();
  if (!written) {
    reporter.ReportError(Format("could not write %s", context.trn_path.c_str()),
                         out.FailureReason());
    return nullptr;
  }
  if (Cancelled(context)) return nullptr;

  if (!RunTextureStage(context, spec_, *root, color_map, out)) return nullptr;

  reporter.ReportStatus("Freeing memory");
  for (ElevationFileRecord& record : spec_.ElevationFiles) {
    std::vector<VertexRecord>().swap(record.Vertices);
  }
  return root;
}

}  // namespace dunecast
