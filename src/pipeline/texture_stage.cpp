/*
 * Runs a build's texture part. When the build keeps a cache, it is wrapped as the map memory the
 * texture stages recall converted maps from and remember new ones in. The writer's texture block
 * then goes to the paged or track builder by terrain type, and to the tiled builder for any other
 * type.
 */
#include "pipeline/texture_stage.h"

#include <optional>

#include "pipeline/record_cache.h"
#include "texture/texture_stages.h"

namespace dunecast {

namespace {

// The map memory of builds that keep a cache: in the cache, beside the records.
class CachedMapMemory final : public MapMemory {
 public:
  explicit CachedMapMemory(RecordCache& cache) : cache_(cache) {}
  // An empty span means the cache lacks the map or its checksum fails, so the stage converts the
  // map again.
  std::span<const uint8_t> Recall(const RecordKey& key) const override {
    const std::span<const uint8_t> entry = cache_.Find(key);
    // Counted, and kept with the entries this build uses.
    if (!entry.empty()) cache_.Keep(key, entry, RecordCache::Kind::kMap);
    return entry;
  }
  void Remember(const RecordKey& key, std::span<const uint8_t> entry) override {
    cache_.Keep(key, entry, RecordCache::Kind::kMap);
  }

 private:
  RecordCache& cache_;
};

}  // namespace

bool RunTextureStage(BuildState& state, const TerrainSpec& spec, TerrainNode& root,
                     const ColorMap* color_map, TrnWriter& writer, InputFiles* inputs,
                     size_t maps_at_once) {
  TextureContext texture{state.reporter, state.dither, color_map,   state.Job(),
                         &state.pool,    inputs,       maps_at_once};
  // Declared at function scope so it outlives every stage that reads texture.maps; without a
  // cache, texture.maps keeps the context's own value.
  std::optional<CachedMapMemory> maps;
  if (state.cache != nullptr) {
    maps.emplace(*state.cache);
    texture.maps = &*maps;
  }
  TextureBlockOutput& out = writer.TextureBlock();
  switch (spec.TerrainType) {
    case kTerrainPaged:
      return BuildPagedTextures(texture, spec, root, out);
    case kTerrainTrack:
      return BuildTrackTextures(texture, spec, root, out);
    default:
      return BuildTiledTextures(texture, spec, root, out);
  }
}

}  // namespace dunecast
