/*
 * Turns texture format codes and terrain type codes into pixel byte counts and display names, with
 * 0 or "unknown" for any code that has no case.
 */
#include "trn/trn_file.h"

namespace dunecast {

// Formats 1 and 5 take 3 bytes a pixel, 2 and 3 take 2, 4 takes 1; 0 means the code is no format.
uint32_t TextureFormatBytesOf(uint32_t texture_format) {
  switch (texture_format) {
    case 1:
    case 5:
      return 3;
    case 2:
    case 3:
      return 2;
    case 4:
      return 1;
    default:
      return 0;
  }
}

const char* TerrainTypeName(uint32_t terrain_type, bool national) {
  switch (terrain_type) {
    case kTrnPaged:
      return "PAGED";
    case kTrnTrack:
      return "TRACK";
    // The national flag is ignored here, so QUARRY is named the same either way.
    case kTrnQuarry:
      return "QUARRY";
    case kTrnTiled:
      // One tiled type code serves both layouts, so only the flag tells them apart.
      return national ? "NATIONAL" : "BAJA/BAHA";
    default:
      return "unknown";
  }
}

const char* TextureFormatName(int64_t texture_format) {
  switch (texture_format) {
    case 1:
      return "888";
    case 2:
      return "555";
    case 3:
      return "565";
    case 4:
      return "8";
    case 5:
      return "FIF";
    default:
      return "unknown";
  }
}

}  // namespace dunecast
