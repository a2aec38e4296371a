#include "pipeline/build_progress.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "colormap/color_mapper_builder.h"
#include "image/tga_image.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

namespace {

// Microseconds per unit of work, measured on whole builds of the benchmark terrains on two
// threads (see bench/build_timeline.cpp). Only their ratios matter.
constexpr double kSampleImageByte = 0.035;  // dithered and counted
constexpr double kTgaGridByte = 0.013;      // decoded and turned into samples
constexpr double kAscGridByte = 0.037;      // parsed and sorted
constexpr double kCoveredLeaf = 12.6;       // given its geometry
constexpr double kRegionVertex = 0.096;     // interpolated
constexpr double kTargetVertex = 0.040;     // shaded
constexpr double kGeometryNode = 4.9;       // triangulated
constexpr double kDeltaMaxNode = 2.1;
constexpr double kGeometryRecord = 155.0;  // packed and written
constexpr double kNodeRecord = 0.2;
constexpr double kMapByte = 0.025;          // loaded, converted, bordered and written
constexpr double kPlacement = 90.0;         // leaves of one level-1 node marked or filled
constexpr double kPropagatedByte = 0.0058;  // reduced into the parent's texture
constexpr double kWrittenPixelByte = 0.0038;

int64_t CeilDiv(int64_t a, int64_t b) {
  return (a + b - 1) / b;
}

// Leaves of the target that a region touches: the cells it covers, clipped to the target, in
// leaves of 16 x 16 cells.
double CoveredLeaves(const TerrainSpec& spec, const ElevationFileRecord& record) {
  auto leaves_along = [](int64_t base, int64_t extent, int64_t target) -> int64_t {
    const int64_t first = std::max<int64_t>(0, base);
    const int64_t end = std::min<int64_t>(target, base + extent);
    return end > first ? (end - 1) / 16 - first / 16 + 1 : 0;
  };
  return static_cast<double>(leaves_along(record.BaseX, record.Width, spec.TotalTargetWidth)) *
         static_cast<double>(leaves_along(record.BaseY, record.Breadth, spec.TotalTargetBreadth));
}

// Bytes of texture a PAGED leaf carries: its square of the first map, side width x 16 /
// CoverageInGrids pixels.
double LeafTextureBytes(const TerrainSpec& spec, InputFiles* inputs) {
  if (spec.TerrainType != kTerrainPaged || spec.TextureMapFiles.empty()) return 0.0;
  const TextureMapRecord& map = spec.TextureMapFiles[0];
  if (map.CoverageInGrids <= 0) return 0.0;
  TgaHeader header;
  const std::shared_ptr<const SharedInput> file = OpenInput(inputs, map.OpenPath);
  if (!file || !ReadTgaHeader(*file, &header)) return 0.0;
  const double side = static_cast<double>(header.ImageWidth) * 16.0 / map.CoverageInGrids;
  return side * side * spec.TextureBytesPerPixel;
}

double Bytes(const std::string& path) {
  return static_cast<double>(FileBytes(path));
}

}  // namespace

uint64_t FileBytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

std::array<double, kBuildPartCount> EstimateBuildWork(const TerrainSpec& spec,
                                                      const std::vector<std::string>& samples,
                                                      InputFiles* inputs) {
  std::array<double, kBuildPartCount> work{};
  auto add = [&work](BuildPart part, double microseconds) {
    work[static_cast<size_t>(part)] += microseconds;
  };

  if (spec.TextureFormat == kTexture8) {
    for (const std::string& image : samples) {
      add(BuildPart::kColorMap, Bytes(ResolveAgainst(spec.TerDirectory, image)) * kSampleImageByte);
    }
  }

  double geometry_nodes = 0.0;
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    const double leaves = CoveredLeaves(spec, record);
    geometry_nodes += leaves + leaves / 255.0;
    add(BuildPart::kGeometry, leaves * kCoveredLeaf);
    if (record.SharedWith >= 0) continue;
    const double grid_byte = spec.ElevationFormat == kElevationAsc ? kAscGridByte : kTgaGridByte;
    add(BuildPart::kGrids, Bytes(record.OpenPath) * grid_byte);
    add(BuildPart::kInterpolation, (record.Width + 1.0) * (record.Breadth + 1.0) * kRegionVertex);
  }

  const double width = std::max(spec.TotalTargetWidth, 0);
  const double breadth = std::max(spec.TotalTargetBreadth, 0);
  add(BuildPart::kNormals, (width + 1.0) * (breadth + 1.0) * kTargetVertex);
  add(BuildPart::kDeltas, geometry_nodes * kGeometryNode);
  add(BuildPart::kDeltaMax, geometry_nodes * kDeltaMaxNode);
  add(BuildPart::kGeometryRecords, geometry_nodes * kGeometryRecord);

  const double leaves = static_cast<double>(CeilDiv(static_cast<int64_t>(width), 16)) *
                        static_cast<double>(CeilDiv(static_cast<int64_t>(breadth), 16));
  const double nodes = leaves + leaves / 255.0;
  for (const TextureMapRecord& map : spec.TextureMapFiles) {
    add(BuildPart::kTextures, (Bytes(map.OpenPath) + Bytes(map.CompanionOpenPath)) * kMapByte);
  }
  add(BuildPart::kTextures, static_cast<double>(spec.TexturePlacements.size()) * kPlacement);
  // PAGED leaves carry their squares of the maps, and with propagation every interior node a
  // square made of its children's.
  const double leaf_bytes = LeafTextureBytes(spec, inputs);
  const double placed_leaves = std::min(leaves, spec.TexturePlacements.size() * 256.0);
  double written_bytes = placed_leaves * leaf_bytes;
  if (spec.UpPropagateTextures != 0) {
    add(BuildPart::kTextures, placed_leaves * leaf_bytes * kPropagatedByte);
    written_bytes += (nodes - leaves) * leaf_bytes;
  }
  add(BuildPart::kNodeRecords, nodes * kNodeRecord + written_bytes * kWrittenPixelByte);
  return work;
}

void BuildProgress::Plan(const TerrainSpec& spec) {
  Plan(spec, ListSampleImages(spec), nullptr);
}

void BuildProgress::Plan(const TerrainSpec& spec, const std::vector<std::string>& samples,
                         InputFiles* inputs) {
  const std::array<double, kBuildPartCount> work = EstimateBuildWork(spec, samples, inputs);
  double total = 0.0;
  for (const double part : work) total += part;
  for (size_t k = 0; k < shares_.size(); ++k) shares_[k] = total > 0.0 ? work[k] / total : 0.0;
}

}  // namespace dunecast
