#pragma once
// The live loop: build, wait until one of the build's inputs changes, build again, until asked
// to stop. Every build of the loop keeps its packed records in a cache (record_cache.h), so a
// rebuild after a small edit packs only what the edit changed; the .trn is the same bytes as a
// clean build's. A build that fails leaves the last good .trn in place, and the loop goes on
// waiting for the fix.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/file_watcher.h"
#include "pipeline/build_driver.h"

namespace dunecast {

// What one build of the loop did: the hook a front end (a status line, a viewer that reloads)
// is told after every build.
struct RebuildReport {
  int number = 0;                    // 1 for the first build
  std::vector<std::string> changed;  // the inputs whose change started it (none for the first)
  bool ok = false;
  bool cancelled = false;  // stopped by a cancel request; the loop ends
  double seconds = 0.0;
  size_t reused = 0;  // geometry records taken from the cache
  size_t packed = 0;  // geometry records packed anew
  // Leaves taken whole from the cache (neither interpolated, shaded nor triangulated) and
  // leaves built: both 0 when the terrain's leaves cannot be told apart (geometry shared
  // between grids, leaves no grid covers).
  size_t leaves_reused = 0;
  size_t leaves_built = 0;
  // Texture map loads taken from the cache, and those read and converted.
  size_t maps_reused = 0;
  size_t maps_converted = 0;
  // The cache could not be used or saved, or the inputs cannot be watched (the build itself is
  // unaffected).
  std::string problem;
};

// What the cache saved a build, for its status line: "200 geometry records reused, 57 packed",
// led by "156 leaves reused, 100 built; " where leaves were told apart and followed by
// "; texture maps: 3 reused, 1 converted" where the build loads maps.
std::string CacheCounts(const RebuildReport& report);

struct RebuildLoopOptions {
  // The builds' options; |cache| is the loop's own.
  BuildOptions build;
  std::string cache_directory;  // empty: DefaultCacheDirectory(ter)
  uint64_t cache_limit = RecordCache::kDefaultLimitBytes;
  int quiet_ms = 200;  // how long the inputs must be quiet after a save before a rebuild
  // Ends the loop while it waits; a build in progress stops on |build.cancel|.
  const std::atomic<bool>* stop = nullptr;
  // Called before every build (with its number, from 1) and after it, on the loop's thread.
  std::function<void(int number)> starting;
  std::function<void(const RebuildReport&)> rebuilt;
};

// What a build of |ter_path| reads, as the watcher watches it: the specifier, the grids and
// maps it names (and their companions), the palette's file set patterns. The specifier alone
// when it cannot be read.
WatchSet InputsToWatch(const std::string& ter_path);

// One build with the cache in |cache_directory| (opened, used, saved); the report as the loop
// gives it.
RebuildReport BuildWithCache(const std::string& ter_path, const BuildOptions& build,
                             const std::string& cache_directory, uint64_t cache_limit);

// Builds, then rebuilds after every change until |stop| is set or a build is cancelled. True
// when the last build succeeded.
bool RunRebuildLoop(const std::string& ter_path, const RebuildLoopOptions& options);

}  // namespace dunecast
