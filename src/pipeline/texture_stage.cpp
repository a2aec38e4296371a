#include "pipeline/texture_stage.h"

#include "texture/texture_stages.h"

namespace dunecast {

bool RunTextureStage(BuildContext& context, TerrainSpec& spec, TerrainNode& root,
                     const ColorMap* color_map, OutputStream& out) {
  TextureContext texture{context.reporter,       context.dither,           color_map,
                         context.cells_per_tile, context.national_terrain, context.trn_path};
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
