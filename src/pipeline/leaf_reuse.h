#pragma once
// Incremental builds: the leaves of the tree whose geometry record a cache holds from an
// earlier build of the same inputs, so that they need not be built at all.
//
// A leaf's record is made from the samples of its own grid and of one ring of vertices around
// it (its normals); where every leaf has a geometry of its own, each of those samples is that
// of the last elevation record whose region holds the vertex, and the leaf's scaling that of
// the last record whose region meets it. So a leaf's key hashes, in their order, the placement,
// scaling and grid of every record that reaches the leaf or its ring. A leaf whose key the
// cache holds, with the record it names, is reused: its record is copied and the stages read
// its corners, range and delta maximum from the entry (reused_leaves.h). Only the records
// that reach a leaf to be built are interpolated. The .trn is the same bytes as a clean
// build's.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/thread_pool.h"
#include "pipeline/build_plan.h"
#include "pipeline/record_cache.h"
#include "pipeline/trn_writer.h"
#include "terrain/reused_leaves.h"
#include "terrain/terrain_node.h"

namespace dunecast {

struct LeafReuse {
  // False where leaves cannot be judged one by one (no cache, geometry shared between
  // records, leaves without geometry): every leaf is then built and every grid interpolated.
  bool active = false;
  ReusedLeaves reused;
  // By geometry number: where the cache holds a reused leaf's record, checked; none for the
  // others.
  std::vector<RecordCache::Location> records;
  // By elevation record: 1 when a leaf to be built needs its samples.
  std::vector<uint8_t> interpolate;
  // The leaves this build makes, with their keys: kept after their records are written.
  std::vector<std::pair<const TerrainNode*, RecordKey>> built;
  // The keys of the reused leaves.
  std::vector<RecordKey> reused_keys;

  bool Interpolates(size_t record) const { return !active || interpolate[record] != 0; }
};

// After the geometry is allocated, with the plan's grids read.
LeafReuse PlanLeafReuse(const BuildPlan& plan, const TerrainNode& root, const RecordCache* cache,
                        ThreadPool* pool = nullptr);

// Keeps in |cache| an entry for every leaf built (the key of its record from |record_keys|,
// its corners, range and delta maximum) and marks the entries of the reused ones as used.
// Before the geometry list is cleared.
void KeepLeaves(const LeafReuse& reuse, const std::vector<RecordKey>& record_keys,
                RecordCache& cache);

// The grid memory of builds that keep a cache: in |cache|, beside the records.
class CachedGridMemory final : public GridMemory {
 public:
  explicit CachedGridMemory(RecordCache& cache) : cache_(cache) {}
  bool Recall(const RecordKey& file, Grid& grid) const override;
  void Remember(const RecordKey& file, const Grid& grid) override;

 private:
  RecordCache& cache_;
};

}  // namespace dunecast
