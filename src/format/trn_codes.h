#pragma once
// The codes of the .trn file: terrain types of the terrain words, texture formats of the
// texture block and the node records, and the transforms a placement stores in TextureParam.

#include <cstdint>

namespace dunecast {

enum TerrainTypeCode : int32_t {
  kTerrainPaged = 0,
  kTerrainTrack = 1,
  kTerrainQuarry = 2,
  kTerrainTiled = 3,  // BAJA, BAHA and NATIONAL
};

enum TextureFormatCode : int32_t {
  kTexture888 = 1,
  kTexture555 = 2,
  kTexture565 = 3,
  kTexture8 = 4,
  kTextureFif = 5,  // RGB bytes like 888
};

// NONE 0, V 1, H 2, HV 3, HD 4, D 5, HDH 6, VD 7.
constexpr int32_t kLastTransform = 7;

// Bytes of one stored pixel of a texture format code, 0 for a code that is none.
constexpr uint32_t StoredPixelBytes(int64_t texture_format) {
  switch (texture_format) {
    case kTexture888:
    case kTextureFif:
      return 3;
    case kTexture555:
    case kTexture565:
      return 2;
    case kTexture8:
      return 1;
    default:
      return 0;
  }
}

// "PAGED", "TRACK", "QUARRY", "BAJA/BAHA" or "NATIONAL" (code 3 with the NATIONAL word 1);
// "unknown" for any other code.
const char* TerrainTypeName(int64_t terrain_type, bool national);
// "888", "555", "565", "8" or "FIF"; "unknown" for any other code.
const char* TextureFormatName(int64_t texture_format);

}  // namespace dunecast
