#pragma once
// What a Terrain Specifier File (.ter) says about one build: the values of its main section
// and one record per numbered section, as read and validated before any grid is loaded.

#include <cstdint>
#include <string>
#include <vector>

#include "format/trn_codes.h"
#include "specifier/elevation_grid.h"

namespace dunecast {

// The largest target side, region side, region position and map coverage a .ter file may
// give, in grid cells: four times the 4096-cell side of real terrains. The tree of a target
// at the limit takes about 130 MB before any geometry, and every stage that visits all of its
// vertices stays within minutes; at 65536 it would be 2 GB and half an hour. Horizontal
// positions (cells x 256 units) stay within 2^22, and no position plus size leaves 32 bits.
constexpr int32_t kMaxTargetCells = 16384;

enum ElevationFormatCode : int32_t {
  kElevationAsc = 1,
  kElevationDem = 2,
  kElevationTga = 3,
};

// Bit values of ElevationFileRecord::ForceEdges.
enum ForceEdgeBits : uint32_t {
  kForceNorth = 1,
  kForceSouth = 2,
  kForceWest = 4,
  kForceEast = 8,
};

// One "ElevationFile_%d" section.
struct ElevationFileRecord {
  std::string Path;      // directory prefix and Name joined as they stand; shown in messages
  std::string OpenPath;  // Path as it is opened here: against the .ter directory, '/' separated
  std::vector<VertexRecord> Vertices;  // empty until the grid is read
  int32_t GridSide = 0;
  float GridSpacing = 0.0f;
  int32_t Width = 0;    // target cells along x
  int32_t Breadth = 0;  // target cells along y
  int32_t BaseX = 0;    // target column of the first cell
  int32_t BaseY = 0;    // target row of the first cell
  float Base = 0.0f;    // as read; the build turns it into elevation units
  float VerticalMultiplier = 1.0f;
  int32_t SharedWith = -1;  // an earlier record whose geometry this one shares, or -1
  uint32_t ForceEdges = 0;  // ForceEdgeBits
};

// One "TextureMapFile_%d" section.
struct TextureMapRecord {
  std::string Path;
  std::string OpenPath;
  int32_t CoverageInGrids = -1;
  int32_t PixelsPerGrid = -1;
};

// One "TexturePlacement_%d" section.
struct TexturePlacementRecord {
  int32_t MapId = -1;  // zero-based index into the texture map records
  int32_t XIndex = -1;
  int32_t YIndex = -1;
  int32_t Transform = 0;  // NONE 0, V 1, H 2, HV 3, HD 4, D 5, HDH 6, VD 7
};

struct TerrainSpec {
  int32_t TotalElevationFiles = 0;
  int32_t TotalTextureMapFiles = 0;
  int32_t TotalTexturePlacements = 0;
  int32_t TotalTargetWidth = 0;    // grid cells, a multiple of 16
  int32_t TotalTargetBreadth = 0;  // grid cells, a multiple of 16
  int32_t ElevationDefault = 0;    // read, but no stage uses it
  int32_t ElevationFormat = 0;     // ElevationFormatCode
  int32_t ShareTextures = 0;       // read, but no stage uses it
  int32_t UpPropagateTextures = 0;
  int32_t TextureFormat = 0;  // TextureFormatCode
  int32_t TextureBits = 0;    // 24, 15, 16, 8 or 24
  int32_t TextureBytesPerPixel = 0;
  int32_t TerrainType = kTerrainTrack;  // TerrainTypeCode
  float UnitSizeInFeet = 0.0f;          // GridResolutionInFeet / 256
  int32_t ShareGeometries = 1;
  // Build-wide values: the build state carries them to the stages that read them.
  bool NationalTerrain = false;
  float ElevationAtEdge = -1.0f;  // -1: no edge elevation given

  std::vector<ElevationFileRecord> ElevationFiles;
  std::vector<TextureMapRecord> TextureMapFiles;
  std::vector<TexturePlacementRecord> TexturePlacements;
};

}  // namespace dunecast
