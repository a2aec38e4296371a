#include "pipeline/texture_stage.h"

#include "texture/texture_stages.h"

namespace dunecast {

bool RunTextureStage(BuildState& state, const TerrainSpec& spec, TerrainNode& root,
                     const ColorMap* color_map, TrnWriter& writer, InputFiles* inputs,
                     size_t maps_at_once) {
  TextureContext texture{state.reporter, state.dither, color_map,   state.Job(),
                         &state.pool,    inputs,       maps_at_once};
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
