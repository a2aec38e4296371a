#include "specifier/terrain_spec_reader.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/profile.h"
#include "image/tga_image.h"
#include "specifier/asc_grid_reader.h"

namespace dunecast {

namespace {

struct NamedCode {
  std::string_view name;
  int32_t code;
};

constexpr NamedCode kTerrainTypes[] = {
    {"TRACK", kTerrainTrack}, {"QUARRY", kTerrainQuarry},  {"BAJA", kTerrainTiled},
    {"BAHA", kTerrainTiled},  {"NATIONAL", kTerrainTiled}, {"PAGED", kTerrainPaged},
};

struct TextureFormatEntry {
  std::string_view name;
  int32_t code;
  int32_t bits;
};

constexpr TextureFormatEntry kTextureFormats[] = {
    {"888", kTexture888, 24}, {"555", kTexture555, 15}, {"565", kTexture565, 16},
    {"8", kTexture8, 8},      {"FIF", kTextureFif, 24},
};

constexpr NamedCode kElevationFormats[] = {
    {"ASC", kElevationAsc}, {"DEM", kElevationDem}, {"TGA", kElevationTga}};

constexpr NamedCode kTransforms[] = {
    {"NONE", 0}, {"V", 1}, {"H", 2}, {"HV", 3}, {"HD", 4}, {"D", 5}, {"HDH", 6}, {"VD", 7},
};

template <typename Table>
const auto* FindIgnoringCase(const Table& table, std::string_view name) {
  for (const auto& entry : table) {
    if (EqualsIgnoreCase(entry.name, name)) return &entry;
  }
  return static_cast<decltype(&table[0])>(nullptr);
}

// The directory prefix of a path key: "NONE" in any case (also the default) means none.
std::string DirectoryKey(const Profile& profile, const std::string& section, const char* key) {
  std::string value = profile.GetString(section, key, "none");
  if (EqualsIgnoreCase(value, "NONE")) value.clear();
  return value;
}

// A multiple of 16 from 0 up to the largest target.
bool ValidTargetSide(int32_t cells) {
  return cells >= 0 && cells <= kMaxTargetCells && cells % 16 == 0;
}

class SpecReader {
 public:
  SpecReader(Reporter& reporter, const std::string& ter_path, const std::string& ter_directory,
             const std::string& section, TerrainSpec& spec)
      : reporter_(reporter),
        ter_path_(ter_path),
        ter_directory_(ter_directory),
        main_(section),
        spec_(spec) {}

  bool Read() {
    Begin();
    if (!FileOpensForReading(ter_path_)) {
      reporter_.ReportErrorF("could not open %s!", ter_path_.c_str());
      return false;
    }
    profile_ = Profile::Load(ter_path_);
    return ReadSections();
  }

  bool ReadText(std::string_view text) {
    Begin();
    profile_ = Profile::Parse(text);
    return ReadSections();
  }

 private:
  void Begin() {
    reporter_.ReportStatus("Initializing TerrainBuilder");
    spec_.NationalTerrain = false;
  }

  bool ReadSections() {
    return ReadMainSection() && ReadTargetSize() && ReadElevationFormat() && ReadElevationFiles() &&
           ReadTextureMaps() && ReadPlacements();
  }

  bool Refuse(const std::string& message) {
    reporter_.ReportError(message);
    return false;
  }

  bool ReadMainSection() {
    const std::string terrain_type = profile_.GetString(main_, "TerrainType", "TRACK");
    const auto* type = FindIgnoringCase(kTerrainTypes, terrain_type);
    if (type == nullptr) {
      return Refuse(Format("unrecognized TerrainType %s in section %s in file %s",
                           terrain_type.c_str(), main_.c_str(), ter_path_.c_str()));
    }
    spec_.TerrainType = type->code;
    if (EqualsIgnoreCase(terrain_type, "NATIONAL")) spec_.NationalTerrain = true;

    texture_prefix_ = DirectoryKey(profile_, main_, "TextureMapPath");
    elevation_prefix_ = DirectoryKey(profile_, main_, "ElevationPath");

    const std::string texture_format = profile_.GetString(main_, "TextureFormat", "none");
    if (EqualsIgnoreCase(texture_format, "NONE")) {
      return Refuse(Format("cannot find %s in section %s in file %s", "TextureFormat",
                           main_.c_str(), ter_path_.c_str()));
    }
    const auto* format = FindIgnoringCase(kTextureFormats, texture_format);
    if (format == nullptr) {
      return Refuse(Format("unrecognized TextureFormat %s in section %s in file %s",
                           texture_format.c_str(), main_.c_str(), ter_path_.c_str()));
    }
    spec_.TextureFormat = format->code;
    spec_.TextureBits = format->bits;
    spec_.TextureBytesPerPixel = (format->bits + 1) / 8;

    spec_.TotalElevationFiles = profile_.GetInt(main_, "TotalElevationFiles", 0);
    if (spec_.TotalElevationFiles == 0) return Refuse("TotalElevationFiles not specified");
    spec_.TotalTextureMapFiles = profile_.GetInt(main_, "TotalTextureMapFiles", -1);
    if (spec_.TotalTextureMapFiles == -1) return Refuse("TotalTextureMapFiles not specified");
    spec_.TotalTexturePlacements = profile_.GetInt(main_, "TotalTexturePlacements", -1);
    if (spec_.TotalTexturePlacements == -1) return Refuse("TotalTexturePlacements not specified");

    spec_.ShareTextures = profile_.GetInt(main_, "ShareTextures", 0);
    spec_.ShareGeometries = profile_.GetInt(main_, "ShareGeometries", 1);
    spec_.UpPropagateTextures = profile_.GetInt(main_, "UpPropagateTextures", 0);
    spec_.UnitSizeInFeet = static_cast<float>(
        ReadProfileFloat(profile_, main_, "GridResolutionInFeet", 1.0) * 0.00390625);
    // The file's unit size: an infinite, negative or vanishing one makes a broken file.
    if (!std::isfinite(spec_.UnitSizeInFeet) || !(spec_.UnitSizeInFeet > 0.0f)) {
      return Refuse(Format("invalid GridResolutionInFeet %s",
                           profile_.GetString(main_, "GridResolutionInFeet", "").c_str()));
    }
    spec_.ElevationDefault = profile_.GetInt(main_, "ElevationDefault", 0);

    spec_.TotalTargetWidth = profile_.GetInt(main_, "TotalTargetWidth", 0);
    if (spec_.TotalTargetWidth == 0) return Refuse("TotalTargetWidth not specified");
    spec_.TotalTargetBreadth = profile_.GetInt(main_, "TotalTargetBreadth", 0);
    if (spec_.TotalTargetBreadth == 0) return Refuse("TotalTargetBreadth not specified");
    return true;
  }

  bool ReadTargetSize() {
    if (!ValidTargetSide(spec_.TotalTargetWidth)) {
      return Refuse(Format("invalid TotalTargetWidth %d", spec_.TotalTargetWidth));
    }
    if (!ValidTargetSide(spec_.TotalTargetBreadth)) {
      return Refuse(Format("invalid TotalTargetBreadth %d", spec_.TotalTargetBreadth));
    }
    return true;
  }

  bool ReadElevationFormat() {
    const std::string format = profile_.GetString(main_, "ElevationFormat", "NONE");
    if (format == "NONE") return Refuse("ElevationFormat not specified");
    const auto* entry = FindIgnoringCase(kElevationFormats, format);
    if (entry == nullptr) return Refuse(Format("invalid ElevationFormat %s", format.c_str()));
    spec_.ElevationFormat = entry->code;
    return true;
  }

  // Records are added as their sections are read, so a count that the file does not back
  // with sections ends at the first missing one instead of allocating what it claims.
  bool ReadElevationFiles() {
    if (spec_.TotalElevationFiles < 0) {
      return Refuse(Format("invalid TotalElevationFiles %d", spec_.TotalElevationFiles));
    }
    const float main_multiplier =
        static_cast<float>(ReadProfileFloat(profile_, main_, "VerticalMultiplier", 1.0));
    spec_.ElevationAtEdge =
        static_cast<float>(ReadProfileFloat(profile_, main_, "ElevationAtEdge", -1.0));
    spec_.ElevationFiles.clear();
    for (int64_t n = 1; n <= spec_.TotalElevationFiles; ++n) {
      const std::string section = Format("ElevationFile_%d", static_cast<int>(n));
      ElevationFileRecord& record = spec_.ElevationFiles.emplace_back();
      if (!ReadElevationFile(section, main_multiplier, record)) return false;
    }
    return true;
  }

  bool ReadElevationFile(const std::string& section, float main_multiplier,
                         ElevationFileRecord& record) {
    const char* name = section.c_str();
    const std::string file_name = profile_.GetString(section, "Name", "NONE");
    if (file_name == "NONE") return Refuse(Format("missing Name for %s", name));
    record.Path = elevation_prefix_ + file_name;
    record.OpenPath = ResolveAgainst(ter_directory_, record.Path);
    const char* path = record.Path.c_str();
    if (!FileOpensForReading(record.OpenPath)) {
      return Refuse(Format("could not open %s (%s)", path, name));
    }
    switch (spec_.ElevationFormat) {
      case kElevationAsc: {
        InputFile file;
        if (!file.Open(record.OpenPath))
          return Refuse(Format("could not open %s (%s)", path, name));
        if (!TestAscFile(file))
          return Refuse(Format("%s is not a valid ASC file (%s)", path, name));
        break;
      }
      case kElevationDem:
        return Refuse(Format("%s is not a valid DEM file (%s)", path, name));
      default: {
        TgaHeader header;
        if (!ReadTgaHeaderFile(record.OpenPath, &header) || header.ImageWidth != 257 ||
            header.ImageHeight != 257 || (header.PixelDepth != 24 && header.PixelDepth != 16)) {
          return Refuse(Format("%s is not a 257*257 24 bit image", path));
        }
        break;
      }
    }

    record.Width = profile_.GetInt(section, "Width", 0);
    if (record.Width == 0) return Refuse(Format("Width not specified for %s", name));
    record.Breadth = profile_.GetInt(section, "Breadth", 0);
    if (record.Breadth == 0) return Refuse(Format("Breadth not specified for %s", name));
    if (record.Width < 0 || record.Width > kMaxTargetCells) {
      return Refuse(Format("invalid Width %d for %s", record.Width, name));
    }
    if (record.Breadth < 0 || record.Breadth > kMaxTargetCells) {
      return Refuse(Format("invalid Breadth %d for %s", record.Breadth, name));
    }
    record.BaseX = profile_.GetInt(section, "BaseX", 0);
    record.BaseY = profile_.GetInt(section, "BaseY", 0);
    // Further out, a region cannot touch any target this reader accepts.
    if (record.BaseX < -kMaxTargetCells || record.BaseX > kMaxTargetCells) {
      return Refuse(Format("invalid BaseX %d for %s", record.BaseX, name));
    }
    if (record.BaseY < -kMaxTargetCells || record.BaseY > kMaxTargetCells) {
      return Refuse(Format("invalid BaseY %d for %s", record.BaseY, name));
    }
    record.Base = static_cast<float>(ReadProfileFloat(profile_, section, "Base", 0.0));
    record.VerticalMultiplier = static_cast<float>(
        ReadProfileFloat(profile_, section, "VerticalMultiplier", main_multiplier));
    record.ForceEdges = 0;
    const std::string edges = ToUpperAscii(profile_.GetString(section, "ForceEdges", ""));
    if (edges.find('N') != std::string::npos) record.ForceEdges |= kForceNorth;
    if (edges.find('S') != std::string::npos) record.ForceEdges |= kForceSouth;
    if (edges.find('W') != std::string::npos) record.ForceEdges |= kForceWest;
    if (edges.find('E') != std::string::npos) record.ForceEdges |= kForceEast;
    return true;
  }

  bool ReadTextureMaps() {
    if (spec_.TotalTextureMapFiles < 0) {
      return Refuse(Format("invalid TotalTextureMapFiles %d", spec_.TotalTextureMapFiles));
    }
    spec_.TextureMapFiles.clear();
    for (int64_t n = 1; n <= spec_.TotalTextureMapFiles; ++n) {
      const std::string section = Format("TextureMapFile_%d", static_cast<int>(n));
      TextureMapRecord& record = spec_.TextureMapFiles.emplace_back();
      if (!ReadTextureMap(section, record)) return false;
    }
    // Its whole-map block is the second map.
    if (spec_.NationalTerrain && spec_.TotalTextureMapFiles < 2) {
      return Refuse("NATIONAL terrain needs two texture maps");
    }
    return true;
  }

  bool ReadTextureMap(const std::string& section, TextureMapRecord& record) {
    const char* name = section.c_str();
    const std::string file_name = profile_.GetString(section, "Name", "NONE");
    if (file_name == "NONE") return Refuse(Format("missing Name for %s", name));
    record.Path = texture_prefix_ + file_name;
    record.OpenPath = ResolveAgainst(ter_directory_, record.Path);
    const char* path = record.Path.c_str();
    if (!FileOpensForReading(record.OpenPath)) {
      return Refuse(Format("could not open %s (%s)", path, name));
    }
    TgaHeader header;
    if (!ReadTgaHeaderFile(record.OpenPath, &header)) {
      return Refuse(Format("%s is not a valid TGA file (%s)", path, name));
    }
    if (header.ImageWidth != header.ImageHeight) {
      // Two errors: the log keeps the first, the status line shows the second.
      reporter_.ReportErrorF("%s is not a square texture map", path);
      return Refuse(Format("%s is not a valid TGA file (%s)", path, name));
    }
    record.CoverageInGrids = profile_.GetInt(section, "CoverageInGrids", -1);
    if (record.CoverageInGrids == -1) {
      return Refuse(Format("CoverageInGrids not specified for %s", name));
    }
    record.PixelsPerGrid = profile_.GetInt(section, "PixelsPerGrid", -1);
    if (record.PixelsPerGrid == -1)
      return Refuse(Format("PixelsPerGrid not specified for %s", name));
    if (record.CoverageInGrids < 0 || record.CoverageInGrids > kMaxTargetCells) {
      return Refuse(Format("invalid CoverageInGrids %d for %s", record.CoverageInGrids, name));
    }
    return true;
  }

  bool ReadPlacements() {
    if (spec_.TotalTexturePlacements < 0) {
      return Refuse(Format("invalid TotalTexturePlacements %d", spec_.TotalTexturePlacements));
    }
    spec_.TexturePlacements.clear();
    for (int64_t n = 1; n <= spec_.TotalTexturePlacements; ++n) {
      const std::string section = Format("TexturePlacement_%d", static_cast<int>(n));
      TexturePlacementRecord& record = spec_.TexturePlacements.emplace_back();
      if (!ReadPlacement(section, record)) return false;
    }
    return true;
  }

  bool ReadPlacement(const std::string& section, TexturePlacementRecord& record) {
    const char* name = section.c_str();
    const int64_t map_id = static_cast<int64_t>(profile_.GetInt(section, "MapId", 0)) - 1;
    if (map_id == -1) return Refuse(Format("MapId not specified for %s", name));
    if (map_id < 0 || map_id >= spec_.TotalTextureMapFiles) {
      return Refuse(Format("invalid TextureMapId for %s", name));
    }
    record.MapId = static_cast<int32_t>(map_id);
    record.XIndex = profile_.GetInt(section, "XIndex", -1);
    if (record.XIndex == -1) return Refuse(Format("XIndex not specified for %s", name));
    record.YIndex = profile_.GetInt(section, "YIndex", -1);
    if (record.YIndex == -1) return Refuse(Format("YIndex not specified for %s", name));
    if (record.XIndex < 0) {
      return Refuse(Format("invalid TextureXIndex %d for %s", record.XIndex, name));
    }
    if (record.YIndex < 0) {
      return Refuse(Format("invalid TextureYIndex %d for %s", record.YIndex, name));
    }
    const std::string transform = profile_.GetString(section, "Transform", "NONE");
    const auto* entry = FindIgnoringCase(kTransforms, transform);
    if (entry == nullptr) return Refuse(Format("invalid Transform for %s", name));
    record.Transform = entry->code;
    return true;
  }

  Reporter& reporter_;
  const std::string& ter_path_;
  const std::string& ter_directory_;
  const std::string& main_;
  TerrainSpec& spec_;
  Profile profile_;
  std::string texture_prefix_;
  std::string elevation_prefix_;
};

}  // namespace

bool ReadTerrainSpec(Reporter& reporter, const std::string& ter_path,
                     const std::string& ter_directory, const std::string& section,
                     TerrainSpec& spec) {
  return SpecReader(reporter, ter_path, ter_directory, section, spec).Read();
}

bool ReadTerrainSpecText(Reporter& reporter, std::string_view text, const std::string& ter_path,
                         const std::string& ter_directory, const std::string& section,
                         TerrainSpec& spec) {
  return SpecReader(reporter, ter_path, ter_directory, section, spec).ReadText(text);
}

}  // namespace dunecast
