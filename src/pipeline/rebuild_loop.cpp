/*
 * Builds a terrain specifier with the record cache, and builds it again whenever its inputs
 * change. InputsToWatch reads the specifier for the files and patterns to watch. BuildWithCache
 * opens the cache, runs one build with it, copies the cache's counts into the report and saves the
 * cache only when the build succeeded. RunRebuildLoop alternates those builds with waits on a
 * FileWatcher, and watches anew when the specifier names other inputs. CacheCounts formats a
 * report's counts for a status line.
 */
#include "pipeline/rebuild_loop.h"

#include <chrono>

#include "base/format.h"
#include "base/paths.h"
#include "specifier/terrain_spec_reader.h"

namespace dunecast {

WatchSet InputsToWatch(const std::string& ter_path) {
  WatchSet set;
  set.files.insert(ter_path);
  Result<TerrainSpec> spec = LoadTerrainSpec(ter_path);
  // A specifier that cannot be loaded is still watched, so that saving a repaired one starts the
  // next build.
  if (!spec) return set;
  for (const ElevationFileRecord& record : spec->ElevationFiles) set.files.insert(record.OpenPath);
  for (const TextureMapRecord& record : spec->TextureMapFiles) {
    set.files.insert(record.OpenPath);
    if (!record.CompanionOpenPath.empty()) set.files.insert(record.CompanionOpenPath);
  }
  for (const std::string& pattern : spec->Palette.FileSets) {
    // Resolved against the specifier's directory, so a relative pattern does not depend on the
    // working directory.
    set.patterns.insert(ResolveAgainst(spec->TerDirectory, pattern));
  }
  return set;
}

std::string CacheCounts(const RebuildReport& report) {
  std::string leaves;
  // The leaf and map parts are left out when both of their counts are zero: 0 leaves reused and 0
  // built give only "200 geometry records reused, 57 packed".
  if (report.leaves_reused + report.leaves_built > 0) {
    leaves = Format("%zu leaves reused, %zu built; ", report.leaves_reused, report.leaves_built);
  }
  std::string maps;
  if (report.maps_reused + report.maps_converted > 0) {
    maps = Format("; texture maps: %zu reused, %zu converted", report.maps_reused,
                  report.maps_converted);
  }
  return leaves + Format("%zu geometry records reused, %zu packed", report.reused, report.packed) +
         maps;
}

RebuildReport BuildWithCache(const std::string& ter_path, const BuildOptions& build,
                             const std::string& cache_directory, uint64_t cache_limit) {
  RebuildReport report;
  const auto start = std::chrono::steady_clock::now();
  const std::string directory =
      cache_directory.empty() ? DefaultCacheDirectory(ter_path) : cache_directory;
  Result<std::unique_ptr<RecordCache>> cache = RecordCache::Open(directory, cache_limit);
  BuildOptions options = build;
  // Cleared first, so the build uses the loop's own cache or none, never a cache passed in
  // |build|.
  options.cache = nullptr;
  if (cache) {
    options.cache = cache->get();
  } else {
    // Without its cache the build is slower, never different.
    report.problem = cache.error().message;
  }
  report.ok = ProcessTerrainFile(ter_path, options);
  // A failure counts as cancelled only when the cancel flag is set.
  report.cancelled =
      !report.ok && options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
  if (cache) {
    report.reused = (*cache)->Reused();
    report.packed = (*cache)->Added();
    report.leaves_reused = (*cache)->Reused(RecordCache::Kind::kLeaf);
    report.leaves_built = (*cache)->Added(RecordCache::Kind::kLeaf);
    report.maps_reused = (*cache)->Reused(RecordCache::Kind::kMap);
    report.maps_converted = (*cache)->Added(RecordCache::Kind::kMap);
    // Only a successful build is saved; a failed one still reports its counts.
    if (report.ok) {
      if (const Status saved = (*cache)->Save(); !saved) report.problem = saved.error().message;
    }
  }
  // The time includes opening and saving the cache.
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

bool RunRebuildLoop(const std::string& ter_path, const RebuildLoopOptions& options) {
  FileWatcher watcher;
  WatchSet watched = InputsToWatch(ter_path);
  // Watched before the first build: a save during a build starts the next one.
  Status watching = watcher.Watch(watched);
  std::vector<std::string> changed;
  bool ok = false;
  for (int number = 1;; ++number) {
    if (options.starting) options.starting(number);
    RebuildReport report =
        BuildWithCache(ter_path, options.build, options.cache_directory, options.cache_limit);
    report.number = number;
    // The changes found by the previous wait; empty for the first build.
    report.changed = changed;
    if (!watching) report.problem = watching.error().message;
    ok = report.ok;
    if (options.rebuilt) options.rebuilt(report);
    // Inputs that cannot be watched end the loop, but only after the build's report has gone out.
    if (report.cancelled || !watching) return ok;
    if (options.stop != nullptr && options.stop->load()) return ok;
    // The specifier may name other files now.
    if (WatchSet now = InputsToWatch(ter_path);
        now.files != watched.files || now.patterns != watched.patterns) {
      watched = std::move(now);
      watching = watcher.Watch(watched);
      if (!watching) return ok;
    }
    changed = watcher.WaitForChanges(options.quiet_ms, options.stop);
    // An empty list of changes ends the loop.
    if (changed.empty()) return ok;
  }
}

}  // namespace dunecast
