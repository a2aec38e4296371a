#include "pipeline/leaf_reuse.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/floor_divide.h"
#include "format/little_endian.h"
#include "specifier/elevation_scaling.h"

namespace dunecast {

namespace {

// Raised whenever the stages change what a leaf's record is made of: entries of another
// version then never match.
constexpr uint32_t kLeafKeyVersion = 1;
constexpr uint64_t kLeafKeySeed = 0x6c656166u;  // apart from the keys of record bytes
constexpr uint64_t kRecordSeed = 0x706c6163u;
// Beyond this many record-leaf pairs (records piled over the whole target) the keys would cost
// more than they save.
constexpr size_t kMaxCoverPairs = size_t{1} << 24;

// An entry: the record's key, the range and delta maximum, the four corners.
constexpr size_t kVertexBytes = 16;
constexpr size_t kEntryBytes = 16 + 12 + 4 * kVertexBytes;

uint8_t* StoreKey(uint8_t* p, const RecordKey& key) {
  p = StoreU32(p, static_cast<uint32_t>(key.low));
  p = StoreU32(p, static_cast<uint32_t>(key.low >> 32));
  p = StoreU32(p, static_cast<uint32_t>(key.high));
  return StoreU32(p, static_cast<uint32_t>(key.high >> 32));
}

RecordKey LoadKey(const uint8_t* p) {
  const auto u64 = [](const uint8_t* q) { return LoadU32(q) | (uint64_t{LoadU32(q + 4)} << 32); };
  return {u64(p), u64(p + 8)};
}

std::array<uint8_t, kEntryBytes> EncodeEntry(const RecordKey& record, const TerrainNode& leaf) {
  std::array<uint8_t, kEntryBytes> bytes{};
  uint8_t* p = StoreKey(bytes.data(), record);
  p = StoreI32(p, leaf.MinElevation);
  p = StoreI32(p, leaf.MaxElevation);
  p = StoreI32(p, leaf.DeltaMax);
  for (const Vertex& vertex : ReusedLeaf::CornersOf(*leaf.Geom)) {
    *p++ = vertex.Reserved;
    *p++ = vertex.DeltaCode;
    p = StoreU16(p, vertex.Elevation);
    p = StoreF32(p, vertex.NormalX);
    p = StoreF32(p, vertex.NormalY);
    p = StoreF32(p, vertex.NormalZ);
  }
  return bytes;
}

bool DecodeEntry(std::span<const uint8_t> bytes, RecordKey& record, ReusedLeaf& leaf) {
  if (bytes.size() != kEntryBytes) return false;
  const uint8_t* p = bytes.data();
  record = LoadKey(p);
  p += 16;
  leaf.MinElevation = LoadI32(p);
  leaf.MaxElevation = LoadI32(p + 4);
  leaf.DeltaMax = LoadI32(p + 8);
  p += 12;
  for (Vertex& vertex : leaf.Corners) {
    vertex.Reserved = p[0];
    vertex.DeltaCode = p[1];
    vertex.Elevation = LoadU16(p + 2);
    vertex.NormalX = LoadF32(p + 4);
    vertex.NormalY = LoadF32(p + 8);
    vertex.NormalZ = LoadF32(p + 12);
    p += kVertexBytes;
  }
  return true;
}

// The leaves of the tree in order, or an empty list when one of them has no geometry of its
// own.
bool CollectLeaves(const TerrainNode& node, std::vector<const TerrainNode*>& leaves) {
  if (node.IsLeaf()) {
    if (node.Geom == nullptr || node.GeometryIndex <= 0) return false;
    leaves.push_back(&node);
    return true;
  }
  for (const auto& child : *node.Children) {
    if (child && !CollectLeaves(*child, leaves)) return false;
  }
  return true;
}

// What a record brings to the leaves it reaches: its place and scaling and its grid's samples.
RecordKey RecordDescriptor(const TerrainSpec& spec, const ElevationFileRecord& record,
                           const HeldGrid& grid) {
  const RecordKey samples = grid.surveyed_with_memory ? grid.samples : HashGridSamples(grid);
  std::array<uint8_t, 48> bytes{};
  uint8_t* p = StoreI32(bytes.data(), record.BaseX);
  p = StoreI32(p, record.BaseY);
  p = StoreI32(p, record.Width);
  p = StoreI32(p, record.Breadth);
  p = StoreI32(p, ElevationPivot(spec, record, grid.grid_spacing));
  p = StoreF32(p, record.VerticalMultiplier);
  p = StoreI32(p, grid.grid_side);
  p = StoreF32(p, grid.grid_spacing);
  StoreKey(p, samples);
  return HashRecordBytes(bytes, kRecordSeed);
}

// The range of leaf columns (or rows) that reach the closed interval [first, last] of vertices
// with their ring: leaf c reads the vertices 16c - 1 to 16c + 17.
std::pair<int64_t, int64_t> LeafSpan(int64_t first, int64_t last, int64_t leaves) {
  const int64_t low = std::max<int64_t>(0, FloorDivide(first - 17 + 15, 16));
  const int64_t high = std::min<int64_t>(leaves - 1, FloorDivide(last + 1, 16));
  return {low, high};
}

}  // namespace

LeafReuse PlanLeafReuse(const BuildPlan& plan, const TerrainNode& root, const RecordCache* cache,
                        ThreadPool* pool) {
  LeafReuse reuse;
  if (cache == nullptr || !plan.spec || !plan.grids_surveyed) return reuse;
  const TerrainSpec& spec = *plan.spec;
  const size_t records = spec.ElevationFiles.size();
  for (const ElevationFileRecord& record : spec.ElevationFiles) {
    if (record.SharedWith >= 0) return reuse;
  }
  std::vector<const TerrainNode*> leaves;
  if (!CollectLeaves(root, leaves) || leaves.empty()) return reuse;

  // Which records reach each leaf's block, in record order.
  const int64_t columns = (int64_t{spec.TotalTargetWidth} + 15) / 16;
  const int64_t rows = (int64_t{spec.TotalTargetBreadth} + 15) / 16;
  std::vector<std::vector<uint32_t>> cover(static_cast<size_t>(columns * rows));
  size_t pairs = 0;
  for (size_t r = 0; r < records; ++r) {
    const ElevationFileRecord& record = spec.ElevationFiles[r];
    const auto [c0, c1] = LeafSpan(record.BaseX, int64_t{record.BaseX} + record.Width, columns);
    const auto [r0, r1] = LeafSpan(record.BaseY, int64_t{record.BaseY} + record.Breadth, rows);
    if (c0 > c1 || r0 > r1) continue;
    pairs += static_cast<size_t>((c1 - c0 + 1) * (r1 - r0 + 1));
    if (pairs > kMaxCoverPairs) return reuse;
    for (int64_t z = r0; z <= r1; ++z) {
      for (int64_t x = c0; x <= c1; ++x) {
        cover[static_cast<size_t>(z * columns + x)].push_back(static_cast<uint32_t>(r));
      }
    }
  }

  const auto cover_of = [&](const TerrainNode& leaf) -> const std::vector<uint32_t>& {
    return cover[static_cast<size_t>((leaf.OriginY / 16) * columns + leaf.OriginX / 16)];
  };

  std::vector<RecordKey> descriptors(records);
  PoolOrOneThread threads(pool);
  threads->ForEach(records, 1, [&](size_t begin, size_t end, int) {
    for (size_t r = begin; r < end; ++r) {
      descriptors[r] = RecordDescriptor(spec, spec.ElevationFiles[r], plan.Grid(r));
    }
  });

  reuse.active = true;
  reuse.interpolate.assign(records, 0);
  std::vector<RecordKey> leaf_keys(leaves.size());
  std::vector<RecordCache::Location> found(leaves.size());
  std::vector<ReusedLeaf> entries(leaves.size());
  threads->ForEach(leaves.size(), 64, [&](size_t begin, size_t end, int) {
    std::vector<uint8_t> bytes;
    for (size_t k = begin; k < end; ++k) {
      const TerrainNode& leaf = *leaves[k];
      const std::vector<uint32_t>& reaching = cover_of(leaf);
      bytes.assign(24 + 16 * reaching.size(), 0);
      uint8_t* p = StoreU32(bytes.data(), kLeafKeyVersion);
      p = StoreI32(p, spec.TotalTargetWidth);
      p = StoreI32(p, spec.TotalTargetBreadth);
      p = StoreI32(p, leaf.OriginX);
      p = StoreI32(p, leaf.OriginY);
      p = StoreU32(p, static_cast<uint32_t>(reaching.size()));
      for (const uint32_t r : reaching) p = StoreKey(p, descriptors[r]);
      const RecordKey key = HashRecordBytes(bytes, kLeafKeySeed);
      leaf_keys[k] = key;
      RecordKey record;
      if (DecodeEntry(cache->Find(key), record, entries[k])) found[k] = cache->Locate(record);
    }
  });
  // The records, checked in long runs: they are most of the cache.
  const std::vector<uint8_t> reused = cache->Check(found, pool);

  for (size_t k = 0; k < leaves.size(); ++k) {
    const TerrainNode& leaf = *leaves[k];
    const size_t number = static_cast<size_t>(leaf.GeometryIndex) - 1;
    if (reused[k] != 0) {
      reuse.reused.Add(number, entries[k]);
      if (number >= reuse.records.size()) reuse.records.resize(number + 1);
      reuse.records[number] = found[k];
      reuse.reused_keys.push_back(leaf_keys[k]);
      continue;
    }
    reuse.built.emplace_back(&leaf, leaf_keys[k]);
    for (const uint32_t r : cover_of(leaf)) {
      reuse.interpolate[r] = 1;
    }
  }
  return reuse;
}

void KeepLeaves(const LeafReuse& reuse, const std::vector<RecordKey>& record_keys,
                RecordCache& cache) {
  if (!reuse.active) return;
  // The reused ones only count as used, so that they outlive older entries.
  for (const RecordKey& key : reuse.reused_keys) cache.Keep(key, {}, RecordCache::Kind::kLeaf);
  for (const auto& [leaf, key] : reuse.built) {
    const size_t number = static_cast<size_t>(leaf->GeometryIndex) - 1;
    if (number >= record_keys.size() || record_keys[number] == RecordKey{}) continue;
    const auto bytes = EncodeEntry(record_keys[number], *leaf);
    cache.Keep(key, bytes, RecordCache::Kind::kLeaf);
  }
}

constexpr size_t kGridEntryBytes = 4 + 4 + 16 + 1;

bool CachedGridMemory::Recall(const RecordKey& file, Grid& grid) const {
  const std::span<const uint8_t> bytes = cache_.Find(file);
  if (bytes.size() != kGridEntryBytes) return false;
  grid.grid_side = LoadI32(bytes.data());
  grid.grid_spacing = LoadF32(bytes.data() + 4);
  grid.samples = LoadKey(bytes.data() + 8);
  grid.no_sample_can_clamp = bytes[24] != 0;
  // Counted, and kept with the entries this build uses.
  cache_.Keep(file, bytes, RecordCache::Kind::kGrid);
  return true;
}

void CachedGridMemory::Remember(const RecordKey& file, const Grid& grid) {
  std::array<uint8_t, kGridEntryBytes> bytes{};
  uint8_t* p = StoreI32(bytes.data(), grid.grid_side);
  p = StoreF32(p, grid.grid_spacing);
  p = StoreKey(p, grid.samples);
  *p = grid.no_sample_can_clamp ? 1 : 0;
  cache_.Keep(file, bytes, RecordCache::Kind::kGrid);
}

}  // namespace dunecast
