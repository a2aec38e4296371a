// Parsing a .ter profile into a TerrainSpec: every key with its default, the enumerated values
// looked up in their tables, and the values that follow from them. Nothing is refused here.

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/ascii.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "specifier/terrain_spec_reader.h"

namespace dunecast {

namespace {

// One entry of a name table, matched against the specifier's text ignoring case.
struct NamedCode {
  std::string_view name;
  int32_t code;
};

// BAJA, BAHA and NATIONAL all map to kTerrainTiled; NATIONAL is told apart only by its name,
// through NationalTerrain.
constexpr NamedCode kTerrainTypes[] = {
    {"TRACK", kTerrainTrack}, {"QUARRY", kTerrainQuarry},  {"BAJA", kTerrainTiled},
    {"BAHA", kTerrainTiled},  {"NATIONAL", kTerrainTiled}, {"PAGED", kTerrainPaged},
};

struct TextureFormatEntry {
  std::string_view name;
  int32_t code;
  int32_t bits;
};

// Bytes per pixel come from (bits + 1) / 8: 24 gives 3, 15 and 16 give 2, and 8 gives 1.
constexpr TextureFormatEntry kTextureFormats[] = {
    {"888", kTexture888, 24}, {"555", kTexture555, 15}, {"565", kTexture565, 16},
    {"8", kTexture8, 8},      {"FIF", kTextureFif, 24},
};

constexpr NamedCode kElevationFormats[] = {
    {"ASC", kElevationAsc}, {"DEM", kElevationDem}, {"TGA", kElevationTga}};

// Each code is the entry's position in the table; a Transform matching none of them is stored as
// kUnknownCode.
constexpr NamedCode kTransforms[] = {
    {"NONE", 0}, {"V", 1}, {"H", 2}, {"HV", 3}, {"HD", 4}, {"D", 5}, {"HDH", 6}, {"VD", 7},
};

// Returns the first entry whose name matches, so an earlier duplicate would win.
template <typename Table>
const auto* FindIgnoringCase(const Table& table, std::string_view name) {
  for (const auto& entry : table) {
    if (EqualsIgnoreCase(entry.name, name)) return &entry;
  }
  // The cast gives the null result the same pointer type as the found entry, so both returns
  // deduce one type for auto.
  return static_cast<decltype(&table[0])>(nullptr);
}

template <typename Table>
int32_t CodeOf(const Table& table, std::string_view name, int32_t unknown) {
  const auto* entry = FindIgnoringCase(table, name);
  return entry == nullptr ? unknown : entry->code;
}

// The directory prefix of a path key: "NONE" in any case (also the default) means none.
std::string DirectoryKey(const Profile& profile, const std::string& section, const char* key) {
  // The default "none" makes an absent key also yield an empty prefix; the prefix is joined to
  // names with no separator added.
  std::string value = profile.GetString(section, key, "none");
  if (EqualsIgnoreCase(value, "NONE")) value.clear();
  return value;
}

// For example, "maps/sand.tga" becomes "maps/sanda.tga".
std::string CompanionOf(std::string_view map_path) {
  return ReplaceFileExtension(map_path, "a.tga");
}

class SpecParser {
 public:
  // main_ refers to spec.Section, so spec must outlive the parser.
  SpecParser(const Profile& profile, TerrainSpec& spec)
      : profile_(profile), main_(spec.Section), spec_(spec) {}

  // The main section goes first because its totals, prefixes and VerticalMultiplier steer the
  // section readers, and FindSharedGeometry needs every elevation record in place.
  void Parse() {
    ParseMainSection();
    ParseElevationFiles();
    ParseTextureMaps();
    ParsePlacements();
    ParsePalette();
    FindSharedGeometry();
  }

 private:
  // A whole number as the profile gives it; a value without one is noted.
  int32_t Int(const std::string& section, std::string_view key, int32_t default_value) {
    const int32_t value = profile_.GetInt(section, key, default_value);
    // Only a key that is present is checked, so an absent key silently takes its default; "12abc"
    // still consumes digits and is not noted, but "abc" is.
    if (profile_.HasKey(section, key)) {
      const std::string text = profile_.GetString(section, key, "");
      if (ParseIntegerPrefix(text).consumed == 0) {
        spec_.UnreadNumbers.push_back(
            {section, std::string(key), text, static_cast<double>(value), false});
      }
    }
    return value;
  }

  // A real number as the profile gives it; a value without one ("NONE" aside, which asks for
  // the default) is noted.
  double Real(const std::string& section, std::string_view key, double default_value) {
    const double value = ReadProfileFloat(profile_, section, key, default_value);
    if (profile_.HasKey(section, key)) {
      const std::string text = profile_.GetString(section, key, "");
      // Only an exact "NONE" is excused here; "none" written in lower case is noted.
      if (text != "NONE" && ParseRealPrefix(text).consumed == 0) {
        spec_.UnreadNumbers.push_back({section, std::string(key), text, value, true});
      }
    }
    return value;
  }

  void ParseMainSection() {
    spec_.TerrainTypeName = profile_.GetString(main_, "TerrainType", "TRACK");
    // An unknown name becomes kUnknownCode, and TerrainTypeName keeps the text for its refusal.
    spec_.TerrainType = CodeOf(kTerrainTypes, spec_.TerrainTypeName, kUnknownCode);
    spec_.NationalTerrain = EqualsIgnoreCase(spec_.TerrainTypeName, "NATIONAL");
    // QUARRY, BAJA, BAHA and NATIONAL lay their maps in tiles of 4 x 4 leaves.
    spec_.CellsPerTile =
        spec_.TerrainType == kTerrainQuarry || spec_.TerrainType == kTerrainTiled ? 4 : 1;

    texture_prefix_ = DirectoryKey(profile_, main_, "TextureMapPath");
    elevation_prefix_ = DirectoryKey(profile_, main_, "ElevationPath");

    spec_.TextureFormatName = profile_.GetString(main_, "TextureFormat", "none");
    // An unmatched format leaves TextureFormat, TextureBits and TextureBytesPerPixel at 0.
    if (const auto* format = FindIgnoringCase(kTextureFormats, spec_.TextureFormatName)) {
      spec_.TextureFormat = format->code;
      spec_.TextureBits = format->bits;
      spec_.TextureBytesPerPixel = (format->bits + 1) / 8;
    }

    spec_.TotalElevationFiles = Int(main_, "TotalElevationFiles", 0);
    // The default -1 for these two totals differs from the 0 of TotalElevationFiles.
    spec_.TotalTextureMapFiles = Int(main_, "TotalTextureMapFiles", -1);
    spec_.TotalTexturePlacements = Int(main_, "TotalTexturePlacements", -1);
    spec_.ShareTextures = Int(main_, "ShareTextures", 0);
    spec_.ShareGeometries = Int(main_, "ShareGeometries", 1);
    spec_.UpPropagateTextures = Int(main_, "UpPropagateTextures", 0);
    // 0.00390625 is 1/256, so a GridResolutionInFeet of 256 gives a unit of 1 foot.
    spec_.UnitSizeInFeet =
        static_cast<float>(Real(main_, "GridResolutionInFeet", 1.0) * 0.00390625);
    // The raw text is kept, because a value with no number leaves UnitSizeInFeet at its default
    // and the refusal must quote what was written.
    spec_.GridResolutionText = profile_.GetString(main_, "GridResolutionInFeet", "");
    spec_.ElevationDefault = Int(main_, "ElevationDefault", 0);
    spec_.TotalTargetWidth = Int(main_, "TotalTargetWidth", 0);
    spec_.TotalTargetBreadth = Int(main_, "TotalTargetBreadth", 0);

    spec_.ElevationFormatName = profile_.GetString(main_, "ElevationFormat", "NONE");
    spec_.ElevationFormat = CodeOf(kElevationFormats, spec_.ElevationFormatName, kElevationUnknown);
    spec_.ElevationAtEdge = static_cast<float>(Real(main_, "ElevationAtEdge", -1.0));
  }

  void ParseElevationFiles() {
    // The main section's VerticalMultiplier becomes each record's default.
    const float main_multiplier = static_cast<float>(Real(main_, "VerticalMultiplier", 1.0));
    // The 64-bit counter keeps ++n from overflowing when the total is INT32_MAX.
    for (int64_t n = 1; n <= spec_.TotalElevationFiles; ++n) {
      const std::string section = Format("ElevationFile_%d", static_cast<int>(n));
      const std::string name = profile_.GetString(section, "Name", "NONE");
      // An exact "NONE", which is also the result for an absent Name, ends the list; sections
      // numbered after it are never read.
      if (name == "NONE") return;
      ElevationFileRecord& record = spec_.ElevationFiles.emplace_back();
      record.Path = elevation_prefix_ + name;
      record.OpenPath = ResolveAgainst(spec_.TerDirectory, record.Path);
      record.Width = Int(section, "Width", 0);
      record.Breadth = Int(section, "Breadth", 0);
      record.BaseX = Int(section, "BaseX", 0);
      record.BaseY = Int(section, "BaseY", 0);
      record.Base = static_cast<float>(Real(section, "Base", 0.0));
      record.VerticalMultiplier =
          static_cast<float>(Real(section, "VerticalMultiplier", main_multiplier));
      // Any occurrence of a letter sets its bit, so "NE" gives kForceNorth | kForceEast, which is
      // 9.
      const std::string edges = ToUpperAscii(profile_.GetString(section, "ForceEdges", ""));
      if (edges.find('N') != std::string::npos) record.ForceEdges |= kForceNorth;
      if (edges.find('S') != std::string::npos) record.ForceEdges |= kForceSouth;
      if (edges.find('W') != std::string::npos) record.ForceEdges |= kForceWest;
      if (edges.find('E') != std::string::npos) record.ForceEdges |= kForceEast;
    }
  }

  void ParseTextureMaps() {
    for (int64_t n = 1; n <= spec_.TotalTextureMapFiles; ++n) {
      const std::string section = Format("TextureMapFile_%d", static_cast<int>(n));
      const std::string name = profile_.GetString(section, "Name", "NONE");
      if (name == "NONE") return;
      TextureMapRecord& record = spec_.TextureMapFiles.emplace_back();
      record.Path = texture_prefix_ + name;
      record.OpenPath = ResolveAgainst(spec_.TerDirectory, record.Path);
      record.CompanionPath = CompanionOf(record.Path);
      record.CompanionOpenPath = CompanionOf(record.OpenPath);
      record.CoverageInGrids = Int(section, "CoverageInGrids", -1);
      record.PixelsPerGrid = Int(section, "PixelsPerGrid", -1);
      // Integer division truncates toward zero: 5 gives 2, and the default -1 gives 0.
      record.CompanionPixelsPerGrid = record.PixelsPerGrid / 2;
    }
  }

  void ParsePlacements() {
    for (int64_t n = 1; n <= spec_.TotalTexturePlacements; ++n) {
      const std::string section = Format("TexturePlacement_%d", static_cast<int>(n));
      // An absent MapId becomes -1 and ends the list; widening to 64 bits keeps INT32_MIN - 1 from
      // overflowing.
      const int64_t map_id = static_cast<int64_t>(Int(section, "MapId", 0)) - 1;
      if (map_id == -1) return;
      TexturePlacementRecord& record = spec_.TexturePlacements.emplace_back();
      // Every value below -1 is refused alike; -2 keeps the lowest within 32 bits.
      record.MapId = static_cast<int32_t>(std::max<int64_t>(map_id, -2));
      record.XIndex = Int(section, "XIndex", -1);
      record.YIndex = Int(section, "YIndex", -1);
      record.Transform =
          CodeOf(kTransforms, profile_.GetString(section, "Transform", "NONE"), kUnknownCode);
    }
  }

  void ParsePalette() {
    PaletteSection& palette = spec_.Palette;
    palette.NumberOfColors = Int(palette.Name, "NumberOfColors", 256);
    palette.TotalFileSets = Int(palette.Name, "TotalFileSets", 0);
    for (int64_t i = 1; i <= palette.TotalFileSets; ++i) {
      const std::string key = Format("FileSet_%d", static_cast<int>(i));
      std::string pattern = profile_.GetString(palette.Name, key, "none");
      // The file sets end at the first that is absent or NONE in any case, even when TotalFileSets
      // is larger.
      if (EqualsIgnoreCase(pattern, "NONE")) return;
      palette.FileSets.push_back(std::move(pattern));
    }
  }

  // A record shares the geometry of the last earlier record that names the same Path.
  void FindSharedGeometry() {
    // With ShareGeometries 0, every SharedWith stays at -1.
    if (spec_.ShareGeometries == 0) return;
    std::unordered_map<std::string, int32_t> last_with_path;
    for (size_t i = 0; i < spec_.ElevationFiles.size(); ++i) {
      ElevationFileRecord& record = spec_.ElevationFiles[i];
      // The first record with a Path stores its index; each later one links to the index stored
      // before it and replaces it, so records 0, 2 and 5 sharing a Path give 2 → 0 and 5 → 2.
      const auto [earlier, first] =
          last_with_path.try_emplace(record.Path, static_cast<int32_t>(i));
      if (!first) {
        record.SharedWith = earlier->second;
        earlier->second = static_cast<int32_t>(i);
      }
    }
  }

  const Profile& profile_;
  const std::string& main_;
  TerrainSpec& spec_;
  std::string texture_prefix_;
  std::string elevation_prefix_;
};

}  // namespace

TerrainSpec ParseTerrainSpec(const Profile& profile, const std::string& ter_path,
                             const std::string& ter_directory, const std::string& section) {
  TerrainSpec spec;
  spec.TerPath = ter_path;
  spec.TerDirectory = ter_directory;
  spec.Section = section;
  // Parse fills spec in place through the parser's reference.
  SpecParser(profile, spec).Parse();
  return spec;
}

Result<TerrainSpec> LoadTerrainSpec(const std::string& ter_path) {
  const Result<std::string> text = ReadFileText(ter_path);
  if (!text) return Failure("could not read %s", ter_path.c_str());
  // TerDirectory uses the same DirectoryPrefix as LogPathFor, so relative inputs and the log share
  // one base directory.
  return ParseTerrainSpec(Profile::Parse(*text), ter_path, DirectoryPrefix(ter_path));
}

}  // namespace dunecast
