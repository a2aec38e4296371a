/*
 * Maps terrain type and texture format codes to display names; code 3 reads as NATIONAL only when
 * the caller passes the NATIONAL word as true.
 */
#include "format/trn_codes.h"

namespace dunecast {

const char* TerrainTypeName(int64_t terrain_type, bool national) {
  switch (terrain_type) {
    case kTerrainPaged:
      return "PAGED";
    case kTerrainTrack:
      return "TRACK";
    case kTerrainQuarry:
      return "QUARRY";
    case kTerrainTiled:
      return national ? "NATIONAL" : "BAJA/BAHA";
    // Any other code, negative ones included, is named "unknown".
    default:
      return "unknown";
  }
}

const char* TextureFormatName(int64_t texture_format) {
  switch (texture_format) {
    case kTexture888:
      return "888";
    case kTexture555:
      return "555";
    case kTexture565:
      return "565";
    case kTexture8:
      return "8";
    case kTextureFif:
      return "FIF";
    default:
      return "unknown";
  }
}

}  // namespace dunecast
