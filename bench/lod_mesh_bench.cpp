// The crack-free simplification of one level: 64 x 64 leaves (a 1024 x 1024 target) whose
// vertices' errors are the synthetic terrain's deltas, at several allowed errors. Grids per
// second and the vertices kept are reported as counters. The whole export of a 4096 x 4096
// terrain is timed as a process: make_bench_terrain DIR, dunecast build DIR/bench.ter, then
// /usr/bin/time -v dunecast export DIR/bench.trn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "format/delta_codes.h"
#include "inspect/lod_mesh.h"
#include "synthetic_terrain.h"

namespace dunecast {
namespace {

constexpr int kGridsPerSide = 64;

// Each vertex's error is the delta its triangulation gives it, in the synthetic units.
const std::vector<LodGrid>& Grids() {
  static const std::vector<LodGrid> grids = [] {
    std::vector<LodGrid> all;
    for (int row = 0; row < kGridsPerSide; ++row) {
      for (int column = 0; column < kGridsPerSide; ++column) {
        LodGrid& grid = all.emplace_back();
        grid.column = column;
        grid.row = row;
        grid.child_index = (row % 16) * 16 + column % 16;
        std::array<uint16_t, 289> heights;
        for (int v = 0; v < kGridVertices; ++v) {
          heights[v] = static_cast<uint16_t>(
              bench::SyntheticHeight(column * 16 + v % 17, row * 16 + v / 17) * 16);
        }
        for (const DeltaStep& step : TriangulationSteps(grid.child_index)) {
          const int average = (heights[step.end_a] + heights[step.end_b]) / 2;
          grid.error[step.midpoint] =
              static_cast<float>(std::abs(heights[step.midpoint] - average));
        }
      }
    }
    return all;
  }();
  return grids;
}

void BM_SimplifyGrids(benchmark::State& state) {
  const double max_error = static_cast<double>(state.range(0));
  size_t kept = 0;
  for (auto _ : state) {
    const std::vector<LodGridMesh> meshes = SimplifyGrids(Grids(), max_error);
    kept = 0;
    for (const LodGridMesh& mesh : meshes) kept += mesh.used.count();
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Grids().size()));
  state.counters["vertices_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_SimplifyGrids)->Arg(0)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dunecast
