// Normals and deltas of a 4096 x 4096 target (256 x 256 leaves under 257 coarser nodes), the
// tree's elevations already in place: target vertices per second, on the calling thread alone
// (threads 1) and on a pool. The tree is made once; each iteration recomputes everything.
//
//   build/bench/normals_deltas_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <memory>

#include "base/thread_pool.h"
#include "synthetic_terrain.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/geometry_list.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"

namespace dunecast {
namespace {

// Cells per side of the target. Vertices sit on cell corners, so there are kTarget + 1 = 4097 per
// side and 16,785,409 in all, which is the item count each benchmark reports per iteration.
constexpr int kTarget = 4096;

struct Tree {
  GeometryList list;
  std::unique_ptr<TerrainNode> root;
};

const Tree& FilledTree() {
  // Function-local static, built on the first call and then shared by all three benchmarks. Its
  // setup cost therefore never enters a timed loop.
  static const std::unique_ptr<Tree> tree = [] {
    auto made = std::make_unique<Tree>();
    made->root = CreateTerrainTree(kTarget, kTarget, 3);
    AllocateGeometry(*made->root, made->list, {0, 0, kTarget, kTarget}, {0, 1.0f});
    // Both loops include kTarget because vertices lie on cell corners; stopping at < kTarget would
    // leave the last row and column unset.
    for (int z = 0; z <= kTarget; ++z) {
      for (int x = 0; x <= kTarget; ++x) {
        // SyntheticHeight clamps to 0..255, so the product is at most 255 * 64 = 16320 and fits in
        // uint16_t.
        SetVertexElevation(*made->root, x, z,
                           static_cast<uint16_t>(bench::SyntheticHeight(x, z) * 64));
      }
    }
    // Runs only after every vertex elevation has been set.
    FillInteriorElevations(*made->root);
    return made;
  }();
  return *tree;
}

void BM_NormalsAndDeltas4096(benchmark::State& state) {
  TerrainNode& root = *FilledTree().root;
  const int threads = static_cast<int>(state.range(0));
  // With one thread the pool is still made, but nullptr is passed below so the work stays on the
  // calling thread; the threads counter reports pool.Threads() either way.
  ThreadPool pool(threads);
  for (auto _ : state) {
    CalculateNormals(root, kTarget, kTarget, threads == 1 ? nullptr : &pool);
    TriangulateDeltas(root, threads == 1 ? nullptr : &pool);
    CalculateDeltaMax(root, threads == 1 ? nullptr : &pool);
    // Keeps a result of the loop observable so the recomputation is not dropped.
    benchmark::DoNotOptimize(root.DeltaMax);
  }
  // Computed in int64_t so that multiplying by the iteration count cannot overflow int.
  const int64_t vertices = int64_t{kTarget + 1} * (kTarget + 1);
  state.SetItemsProcessed(state.iterations() * vertices);
  state.counters["threads"] = pool.Threads();
}
BENCHMARK(BM_NormalsAndDeltas4096)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Normals4096(benchmark::State& state) {
  TerrainNode& root = *FilledTree().root;
  // No pool argument, so this times whatever the default of CalculateNormals does.
  for (auto _ : state) CalculateNormals(root, kTarget, kTarget);
  state.SetItemsProcessed(state.iterations() * int64_t{kTarget + 1} * (kTarget + 1));
}
BENCHMARK(BM_Normals4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Deltas4096(benchmark::State& state) {
  TerrainNode& root = *FilledTree().root;
  for (auto _ : state) {
    TriangulateDeltas(root);
    CalculateDeltaMax(root);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kTarget + 1} * (kTarget + 1));
}
BENCHMARK(BM_Deltas4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dunecast
