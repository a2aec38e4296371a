#include "check/texture_map_check.h"

#include <vector>

#include "base/reporter.h"
#include "image/dither.h"
#include "terrain/terrain_tree.h"
#include "texture/texture_block_output.h"
#include "texture/texture_stages.h"

namespace dunecast {

namespace {

class DiscardedBlock final : public TextureBlockOutput {
 public:
  bool WriteWords(std::span<const uint32_t>) override { return true; }
  bool WritePixels(const uint8_t*, size_t) override { return true; }
};

}  // namespace

Status FirstTextureStageError(const TerrainSpec& spec, const ColorMap* color_map,
                              InputFiles* inputs) {
  // The build's own stage, loading every map and companion in its order, with its tests. Its
  // block goes nowhere, and without placements nothing is laid on the one-leaf tree.
  TerrainSpec maps_only = spec;
  maps_only.TexturePlacements.clear();
  ErrorRecorder errors;
  Reporter reporter(&errors);
  DitherScratch dither;
  TextureContext context{reporter, dither, color_map, {}, nullptr, inputs};
  DiscardedBlock block;
  const std::unique_ptr<TerrainNode> root = CreateTerrainTree(16, 16, spec.TextureFormat);
  if (!root) return FailureText("could not allocate the terrain tree");
  bool loaded = false;
  switch (spec.TerrainType) {
    case kTerrainPaged:
      loaded = BuildPagedTextures(context, maps_only, *root, block);
      break;
    case kTerrainTrack:
      loaded = BuildTrackTextures(context, maps_only, *root, block);
      break;
    default:
      loaded = BuildTiledTextures(context, maps_only, *root, block);
      break;
  }
  ReleaseDitherScratch(dither);
  if (loaded) return Ok();
  return errors.errors.empty() ? FailureText("the texture stage failed") : errors.errors.front();
}

}  // namespace dunecast
