#pragma once
// The progress of one build as one fraction: the build's parts in their order, each given a
// share of the whole by the time it is expected to take, so that the bar moves at an even pace
// whether a build is mostly normals, packing or textures. Each part counts its own units of
// work (grids read, rows interpolated, geometries packed, ...) through the ProgressMeter.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/input_files.h"
#include "base/progress_meter.h"
#include "base/status_sink.h"
#include "specifier/terrain_spec.h"

namespace dunecast {

enum class BuildPart : int {
  kColorMap,         // sample images of an 8-bit build
  kGrids,            // bytes of the elevation grids read
  kGeometry,         // giving the covered nodes their geometry
  kInterpolation,    // grids onto the leaves, then the interior nodes
  kNormals,          // nodes with geometry
  kDeltas,           // nodes with geometry
  kDeltaMax,         // nodes with geometry
  kGeometryRecords,  // geometries packed and written
  kTextures,         // maps, placements, propagation
  kNodeRecords,      // nodes written
};
constexpr int kBuildPartCount = 10;

// The size of a file in bytes, 0 when it cannot be told: grids count their work in bytes.
uint64_t FileBytes(const std::string& path);

// The time each part of a build of |spec| is expected to take, in microseconds of this
// machine's kind: worked out from the specifier and the sizes of its files, before any work.
std::array<double, kBuildPartCount> EstimateBuildWork(const TerrainSpec& spec,
                                                      const std::vector<std::string>& samples,
                                                      InputFiles* inputs = nullptr);

class BuildProgress {
 public:
  explicit BuildProgress(StatusSink* sink) : meter_(sink) {}

  // Shares the whole among the parts by their expected times. Until then every part has none.
  // |samples|: the palette samples the build's plan lists; |inputs|: the build's input files,
  // each opened once.
  void Plan(const TerrainSpec& spec, const std::vector<std::string>& samples, InputFiles* inputs);
  // The same, listing the samples and opening the files here.
  void Plan(const TerrainSpec& spec);
  // Starts |part|, which has |units| units of work; parts start in their order, and a part
  // left out keeps the bar where it is.
  void Begin(BuildPart part, uint64_t units) {
    meter_.BeginPart(shares_[static_cast<size_t>(part)], units);
  }
  void Finish() { meter_.Finish(); }
  ProgressMeter& Meter() { return meter_; }
  double Share(BuildPart part) const { return shares_[static_cast<size_t>(part)]; }

 private:
  ProgressMeter meter_;
  std::array<double, kBuildPartCount> shares_{};
};

}  // namespace dunecast
