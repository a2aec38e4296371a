// The tree stages of a 4096 x 4096 build in process: tree creation, geometry allocation,
// interpolation of 256 synthetic 257 x 257 grids, interior filling, normals, deltas and
// writing the terrain words, geometry records and node records to a file. Each stage's
// seconds and the process's peak memory are reported as counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "coder/block_coder.h"
#include "pipeline/trn_writer.h"
#include "synthetic_terrain.h"
#include "terrain/deltas.h"
#include "terrain/geometry_allocation.h"
#include "terrain/normals.h"
#include "terrain/terrain_tree.h"

namespace dunecast {
namespace {

// 4096 / 256 gives 16 tiles per side and 256 in all. Each grid is 257 samples wide, one more than
// a tile, so neighbouring grids repeat their shared edge row or column.
constexpr int kTarget = 4096;
constexpr int kTile = 256;
constexpr int kTiles = kTarget / kTile;
constexpr int kSide = 257;

// All grids at once, as the build holds them from reading until it frees its records.
const std::vector<std::vector<float>>& Grids() {
  // Built once and kept for the whole process, so about 256 * 66,049 floats (roughly 64 MiB) are
  // part of every peak_MB figure.
  static const auto grids = [] {
    std::vector<std::vector<float>> all(kTiles * kTiles);
    for (int t = 0; t < kTiles * kTiles; ++t) {
      // Tile t lies at column t % 16 and row t / 16; for example t = 17 gives base (256, 256).
      const int base_x = (t % kTiles) * kTile;
      const int base_z = (t / kTiles) * kTile;
      all[t].resize(kSide * kSide);
      for (int r = 0; r < kSide; ++r) {
        for (int q = 0; q < kSide; ++q) {
          // Row-major layout: sample (q, r) is at index r * 257 + q.
          all[t][r * kSide + q] =
              static_cast<float>(bench::SyntheticHeight(base_x + q, base_z + r));
        }
      }
    }
    return all;
  }();
  return grids;
}

uint64_t FileSize(const std::string& path) {
  struct stat info {};
  // A failed stat yields 0, so trn_MB reads 0 instead of stopping the run.
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is the peak over
  // the process's whole life, not just this benchmark.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string TemporaryDirectory() {
  std::string pattern = "/tmp/dunecast-bench-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, which is why the writable buffer of the string
  // is passed.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void BM_TreeStages4096(benchmark::State& state) {
  const auto& grids = Grids();
  const std::string directory = TemporaryDirectory();
  const std::string trn_path = directory + "/bench.trn";
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<const char*, double>> seconds;
  // Records the time since the previous lap under the given name and moves the mark forward, so
  // each entry covers exactly one stage.
  auto lap = [&](const char* name, Clock::time_point& since) {
    const Clock::time_point now = Clock::now();
    seconds.push_back({name, std::chrono::duration<double>(now - since).count()});
    since = now;
  };
  uint64_t file_size = 0;

  for (auto _ : state) {
    // Only the last iteration's laps survive to become counters.
    seconds.clear();
    Clock::time_point since = Clock::now();
    const Clock::time_point start = since;
    auto root = CreateTerrainTree(kTarget, kTarget, 3);
    if (!root) state.SkipWithError("no tree");
    lap("create", since);

    GeometryList list;
    for (int t = 0; t < kTiles * kTiles; ++t) {
      // One call per tile, each covering its own 256 x 256 cells, as the build allocates them tile
      // by tile.
      AllocateGeometry(*root, list, {(t % kTiles) * kTile, (t / kTiles) * kTile, kTile, kTile},
                       {0, 1.0f});
    }
    lap("allocate", since);

    int64_t clamped = 0;
    for (int t = 0; t < kTiles * kTiles; ++t) {
      const PlacedGrid grid{&grids[t], kSide, 1.0f, (t % kTiles) * kTile, (t / kTiles) * kTile,
                            kTile,     kTile};
      // The returned counts are summed and kept observable below so the calls cannot be dropped.
      clamped += InterpolateElevationGrid(grid, *root);
    }
    benchmark::DoNotOptimize(clamped);
    lap("interpolate", since);

    FillInteriorElevations(*root);
    lap("fill", since);
    CalculateNormals(*root, kTarget, kTarget);
    lap("normals", since);
    TriangulateDeltas(*root);
    CalculateDeltaMax(*root);
    lap("deltas", since);

    Reporter reporter;
    BlockCoder coder;
    TrnWriter writer(reporter, coder, trn_path);
    // The && chain stops at the first failing step, so later writes are skipped once ok is false.
    bool ok = writer.Create() && writer.WriteHeader(false) &&
              writer.WriteTerrainWords(0, 10.0f / 256.0f, list);
    // Clearing the geometry list is timed as part of write_geometry, before the node records are
    // written.
    list.Clear();
    lap("write_geometry", since);
    ok = ok && writer.WriteNodeRecords(*root) && writer.Commit();
    file_size = FileSize(trn_path);
    if (!ok) state.SkipWithError("write failed");
    lap("write_nodes", since);
    // Freeing the tree is timed separately as its own stage.
    root.reset();
    lap("free", since);
    // Measured from start, so total covers every stage, including the writes and the free.
    seconds.push_back({"total", std::chrono::duration<double>(Clock::now() - start).count()});
  }
  for (const auto& [name, value] : seconds) state.counters[name] = value;
  state.counters["peak_MB"] = PeakMegabytes();
  state.counters["trn_MB"] = static_cast<double>(file_size) / (1024.0 * 1024.0);
  // The file must go first, because rmdir only removes an empty directory.
  std::remove(trn_path.c_str());
  rmdir(directory.c_str());
}
BENCHMARK(BM_TreeStages4096)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace dunecast
