#pragma once
// What a Terrain Specifier File (.ter) says about one build: every value of its main section,
// one record per numbered section, the palette section, and the values that follow from them.
// The file is read once, at the start of a build, into one TerrainSpec that no stage changes.
// Values are kept as written; each is validated at the stage whose messages name it
// (ValidateTerrainSpec for the specifier's own refusals, the palette stage for its section).

#include <cstdint>
#include <string>
#include <vector>

#include "format/trn_codes.h"

namespace dunecast {

// The largest target side, region side, region position and map coverage a .ter file may
// give, in grid cells: four times the 4096-cell side of real terrains. The tree of a target
// at the limit takes about 130 MB before any geometry, and every stage that visits all of its
// vertices stays within minutes; at 65536 it would be 2 GB and half an hour. Horizontal
// positions (cells x 256 units) stay within 2^22, and no position plus size leaves 32 bits.
constexpr int32_t kMaxTargetCells = 16384;

enum ElevationFormatCode : int32_t {
  kElevationUnknown = 0,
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

// A code for a value that names none of its table's entries.
constexpr int32_t kUnknownCode = -1;

// One "ElevationFile_%d" section.
struct ElevationFileRecord {
  std::string Path;      // directory prefix and Name joined as they stand; shown in messages
  std::string OpenPath;  // Path as it is opened here: against the .ter directory, '/' separated
  int32_t Width = 0;     // target cells along x
  int32_t Breadth = 0;   // target cells along y
  int32_t BaseX = 0;     // target column of the first cell
  int32_t BaseY = 0;     // target row of the first cell
  float Base = 0.0f;     // in the grid's own units (the grid's spacing gives the tree's)
  float VerticalMultiplier = 1.0f;
  uint32_t ForceEdges = 0;  // ForceEdgeBits
  // The last earlier record that names the same Path, whose geometry this one shares, or -1
  // (always -1 when ShareGeometries is 0).
  int32_t SharedWith = -1;
};

// One "TextureMapFile_%d" section.
struct TextureMapRecord {
  std::string Path;
  std::string OpenPath;
  std::string CompanionPath;  // the companion image: the extension replaced by "a.tga"
  std::string CompanionOpenPath;
  int32_t CoverageInGrids = -1;
  int32_t PixelsPerGrid = -1;
  // Companion images carry half the map's pixels per grid, and are bordered with it.
  int32_t CompanionPixelsPerGrid = -1;
};

// One "TexturePlacement_%d" section.
struct TexturePlacementRecord {
  int32_t MapId = -1;  // zero-based index into the texture map records; -2 for any value below
  int32_t XIndex = -1;
  int32_t YIndex = -1;
  int32_t Transform = 0;  // NONE 0, V 1, H 2, HV 3, HD 4, D 5, HDH 6, VD 7; kUnknownCode
};

// The "TerrainPalette" section: the sample images of an 8-bit build's palette.
struct PaletteSection {
  std::string Name = "TerrainPalette";
  int32_t NumberOfColors = 256;
  int32_t TotalFileSets = 0;
  // FileSet_1, FileSet_2 ... as written, up to the first that is missing (or "NONE").
  std::vector<std::string> FileSets;
};

// A numeric key whose value is no number, and what the build takes instead.
struct UnreadNumber {
  std::string Section;
  std::string Key;
  std::string Text;
  double Used = 0.0;
  bool Real = false;  // a real number's key takes its default; a whole number's 0
};

struct TerrainSpec {
  std::string TerPath;       // as given; named in messages
  std::string TerDirectory;  // directory prefix of TerPath; relative paths resolve here
  std::string Section = "ElevationData";  // the main section

  // The enumerated values as written, for the messages that refuse them.
  std::string TerrainTypeName = "TRACK";
  std::string TextureFormatName = "none";
  std::string ElevationFormatName = "NONE";

  int32_t TotalElevationFiles = 0;
  int32_t TotalTextureMapFiles = -1;
  int32_t TotalTexturePlacements = -1;
  int32_t TotalTargetWidth = 0;                 // grid cells, a multiple of 16 once validated
  int32_t TotalTargetBreadth = 0;               // grid cells, a multiple of 16 once validated
  int32_t ElevationDefault = 0;                 // read, but no stage uses it
  int32_t ElevationFormat = kElevationUnknown;  // ElevationFormatCode
  int32_t ShareTextures = 0;                    // read, but no stage uses it
  int32_t UpPropagateTextures = 0;
  int32_t TextureFormat = 0;  // TextureFormatCode; 0 for none or a value outside the table
  int32_t TextureBits = 0;    // 24, 15, 16, 8 or 24
  int32_t TextureBytesPerPixel = 0;
  int32_t TerrainType = kTerrainTrack;  // TerrainTypeCode, or kUnknownCode
  float UnitSizeInFeet = 0.0f;          // GridResolutionInFeet / 256
  std::string GridResolutionText;       // GridResolutionInFeet as written, for its refusal
  int32_t ShareGeometries = 1;
  float ElevationAtEdge = -1.0f;  // -1: no edge elevation given
  bool NationalTerrain = false;   // TerrainType NATIONAL: a whole map besides the tiles
  int32_t CellsPerTile = 1;       // edge of a texture tile in leaves: 4 for QUARRY and tiled

  // Records of the numbered sections, in order, up to the first section that is missing
  // (its Name, or a placement's MapId): beyond it validation stops anyway, and a total that
  // no sections back costs nothing.
  std::vector<ElevationFileRecord> ElevationFiles;
  std::vector<TextureMapRecord> TextureMapFiles;
  std::vector<TexturePlacementRecord> TexturePlacements;

  PaletteSection Palette;

  // Numeric keys whose text holds no number ("nan", "inf", "abc"): the build goes on without
  // a word, with the key's default for a real number and 0 for a whole one. Only `check` says
  // so.
  std::vector<UnreadNumber> UnreadNumbers;
};

}  // namespace dunecast
