#include "build/texture_stage.h"

namespace dunecast {

// Placeholder until the texture stages land: the texture block of a build without maps.
// A build with maps is refused rather than written without its textures.
bool RunTextureStage(BuildContext& context, const TerrainSpec& spec, TerrainNode&, const ColorMap*,
                     OutputStream& out) {
  if (spec.TotalTextureMapFiles > 0) {
    context.reporter.ReportError("texture maps are not supported yet");
    return false;
  }
  bool written = false;
  if (spec.TerrainType == kTerrainPaged) {
    written = out.WriteU32(0) && out.WriteU32(0);
  } else {
    // Texture id count, the NATIONAL flag, map (or tile) width and height, the format.
    written = out.WriteU32(0) && out.WriteU32(context.national_terrain ? 1 : 0) &&
              out.WriteU32(0) && out.WriteU32(0) &&
              out.WriteU32(static_cast<uint32_t>(spec.TextureFormat));
  }
  if (!written) {
    context.reporter.ReportErrorF("could not write %s", context.trn_path.c_str());
    return false;
  }
  return true;
}

}  // namespace dunecast
