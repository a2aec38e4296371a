// The specifier's refusals, in the fixed order in which a build meets them: the main section,
// the target size, the elevation format, then every elevation file, texture map and
// placement in turn. The named grids and maps are opened here to test them.

#include <cmath>
#include <optional>

#include "base/ascii.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "image/tga_image.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/specifier_refusals.h"
#include "specifier/terrain_spec_reader.h"

namespace dunecast {

namespace {

// A multiple of 16 from 0 up to the largest target.
bool ValidTargetSide(int32_t cells) {
  // For example, 48 and 0 pass while 40 (remainder 8) and -16 fail; a target side of zero never
  // reaches here, since CheckMainSection refuses it first.
  return cells >= 0 && cells <= kMaxTargetCells && cells % 16 == 0;
}

// Runs the specifier's checks once over a parsed spec, holding references to the reporter, the
// spec and the input files for that one pass. A failing check reports its refusal (an unsquare map
// reports two) and returns false, which stops Validate's chain; main_ and file_ are taken from the
// spec's strings, so the spec must outlive the validator unchanged.
class SpecValidator {
 public:
  SpecValidator(Reporter& reporter, const TerrainSpec& spec, InputFiles* inputs)
      : reporter_(reporter),
        inputs_(inputs),
        spec_(spec),
        main_(spec.Section.c_str()),
        file_(spec.TerPath.c_str()) {}

  // The && chain short-circuits, so this is the order in which refusals are met, and only the
  // first failing group reports.
  bool Validate() {
    return CheckMainSection() && CheckTargetSize() && CheckElevationFormat() &&
           CheckElevationFiles() && CheckTextureMaps() && CheckPlacements();
  }

 private:
  // Returns false so that every check can report and stop in a single return statement.
  bool Refuse(const Error& refusal) {
    reporter_.ReportError(refusal);
    return false;
  }

  bool CheckMainSection() {
    if (spec_.TerrainType == kUnknownCode) {
      return Refuse(Refusal(kTerrainTypeUnrecognized, spec_.TerrainTypeName.c_str(), main_, file_));
    }
    // The name is compared to NONE ignoring case, before the parsed code is tested, so a missing
    // format gets its own refusal rather than the unrecognized one.
    if (EqualsIgnoreCase(spec_.TextureFormatName, "NONE")) {
      return Refuse(Refusal(kTextureFormatMissing, main_, file_));
    }
    if (spec_.TextureFormat == 0) {
      return Refuse(
          Refusal(kTextureFormatUnrecognized, spec_.TextureFormatName.c_str(), main_, file_));
    }
    // Absence is 0 for the elevation total and the target sides but -1 for the texture map and
    // placement totals, so zero maps or zero placements pass here.
    if (spec_.TotalElevationFiles == 0) return Refuse(Refusal(kElevationFileTotalMissing));
    if (spec_.TotalTextureMapFiles == -1) return Refuse(Refusal(kTextureMapTotalMissing));
    if (spec_.TotalTexturePlacements == -1) return Refuse(Refusal(kPlacementTotalMissing));
    if (spec_.TotalTargetWidth == 0) return Refuse(Refusal(kTargetWidthMissing));
    if (spec_.TotalTargetBreadth == 0) return Refuse(Refusal(kTargetBreadthMissing));
    // The file's unit size: an infinite, negative or vanishing one makes a broken file.
    if (!std::isfinite(spec_.UnitSizeInFeet) || !(spec_.UnitSizeInFeet > 0.0f)) {
      return Refuse(Refusal(kGridResolutionInvalid, spec_.GridResolutionText.c_str()));
    }
    return true;
  }

  bool CheckTargetSize() {
    if (!ValidTargetSide(spec_.TotalTargetWidth)) {
      return Refuse(Refusal(kTargetWidthInvalid, spec_.TotalTargetWidth));
    }
    if (!ValidTargetSide(spec_.TotalTargetBreadth)) {
      return Refuse(Refusal(kTargetBreadthInvalid, spec_.TotalTargetBreadth));
    }
    return true;
  }

  bool CheckElevationFormat() {
    // Unlike the texture format test above, this NONE test is case-sensitive; any other name left
    // as kElevationUnknown is refused as invalid.
    if (spec_.ElevationFormatName == "NONE") return Refuse(Refusal(kElevationFormatMissing));
    if (spec_.ElevationFormat == kElevationUnknown) {
      return Refuse(Refusal(kElevationFormatInvalid, spec_.ElevationFormatName.c_str()));
    }
    return true;
  }

  // Section names count from 1: index 0 with ElevationFile_%d gives ElevationFile_1.
  static std::string SectionName(const char* pattern, size_t index) {
    return Format(pattern, static_cast<int>(index + 1));
  }

  // Each record in turn, then the first section beyond them if the total wants more: the
  // parser kept the records up to the first missing section, refused as |kMissing|.
  template <const RefusalKind& kMissing, typename Record>
  bool CheckRecords(const std::vector<Record>& records, int32_t total, const char* pattern,
                    bool (SpecValidator::*check)(const std::string&, const Record&)) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!(this->*check)(SectionName(pattern, i), records[i])) return false;
    }
    // Records beyond the total are checked but not refused. With total 3 and two records that
    // pass, the refusal names ElevationFile_3.
    if (records.size() < static_cast<size_t>(total)) {
      return Refuse(Refusal(kMissing, SectionName(pattern, records.size())));
    }
    return true;
  }

  bool CheckElevationFiles() {
    // A negative total is refused before any record; zero cannot arrive here, because
    // CheckMainSection already refused it.
    if (spec_.TotalElevationFiles < 0) {
      return Refuse(
          Refusal(kSectionTotalInvalid, "TotalElevationFiles", spec_.TotalElevationFiles));
    }
    return CheckRecords<kSectionNameMissing>(spec_.ElevationFiles, spec_.TotalElevationFiles,
                                             "ElevationFile_%d",
                                             &SpecValidator::CheckElevationFile);
  }

  bool CheckElevationFile(const std::string& section, const ElevationFileRecord& record) {
    const char* name = section.c_str();
    const char* path = record.Path.c_str();
    // With inputs_ null the file is opened here for this check alone; otherwise the build's input
    // set supplies it.
    const std::shared_ptr<const SharedInput> opened = OpenInput(inputs_, record.OpenPath);
    if (!opened) return Refuse(Refusal(kFileUnopenable, path, name));
    // The format is already known to be valid here: ASC files are tested by their content, a DEM
    // file is refused once it opens, and every other format is read as a TGA grid.
    switch (spec_.ElevationFormat) {
      case kElevationAsc: {
        // Read only as far as the marker: the file may be of any size.
        InputFile file;
        if (!file.Open(opened)) return Refuse(Refusal(kFileUnopenable, path, name));
        if (!TestAscFile(file)) return Refuse(Refusal(kAscFileInvalid, path, name));
        break;
      }
      case kElevationDem:
        return Refuse(Refusal(kDemFileInvalid, path, name));
      default: {
        TgaHeader header;
        // Only the header is read: a TGA grid must be 257 by 257 at 24 or 16 bits per pixel.
        if (!ReadTgaHeader(*opened, &header) || header.ImageWidth != 257 ||
            header.ImageHeight != 257 || (header.PixelDepth != 24 && header.PixelDepth != 16)) {
          return Refuse(Refusal(kTgaGridInvalid, path));
        }
        break;
      }
    }

    // The sizes are tested only after the file passes: 0 means the key was absent, while a
    // negative or oversized value is refused with the value itself.
    if (record.Width == 0) return Refuse(Refusal(kGridWidthMissing, name));
    if (record.Breadth == 0) return Refuse(Refusal(kGridBreadthMissing, name));
    if (record.Width < 0 || record.Width > kMaxTargetCells) {
      return Refuse(Refusal(kGridWidthInvalid, record.Width, name));
    }
    if (record.Breadth < 0 || record.Breadth > kMaxTargetCells) {
      return Refuse(Refusal(kGridBreadthInvalid, record.Breadth, name));
    }
    // Further out, a region cannot touch any target this reader accepts.
    if (record.BaseX < -kMaxTargetCells || record.BaseX > kMaxTargetCells) {
      return Refuse(Refusal(kGridBaseXInvalid, record.BaseX, name));
    }
    if (record.BaseY < -kMaxTargetCells || record.BaseY > kMaxTargetCells) {
      return Refuse(Refusal(kGridBaseYInvalid, record.BaseY, name));
    }
    return true;
  }

  bool CheckTextureMaps() {
    if (spec_.TotalTextureMapFiles < 0) {
      return Refuse(
          Refusal(kSectionTotalInvalid, "TotalTextureMapFiles", spec_.TotalTextureMapFiles));
    }
    // The maps are checked one by one before the national-terrain rule, so a bad map is reported
    // first.
    if (!CheckRecords<kSectionNameMissing>(spec_.TextureMapFiles, spec_.TotalTextureMapFiles,
                                           "TextureMapFile_%d", &SpecValidator::CheckTextureMap)) {
      return false;
    }
    // Its whole-map block is the second map.
    if (spec_.NationalTerrain && spec_.TotalTextureMapFiles < 2) {
      return Refuse(Refusal(kNationalNeedsTwoMaps));
    }
    return true;
  }

  bool CheckTextureMap(const std::string& section, const TextureMapRecord& record) {
    const char* name = section.c_str();
    const char* path = record.Path.c_str();
    const std::shared_ptr<const SharedInput> opened = OpenInput(inputs_, record.OpenPath);
    if (!opened) return Refuse(Refusal(kFileUnopenable, path, name));
    TgaHeader header;
    if (!ReadTgaHeader(*opened, &header)) {
      return Refuse(Refusal(kMapTgaInvalid, path, name));
    }
    if (header.ImageWidth != header.ImageHeight) {
      // Two errors: the log keeps the first, the status line shows the second.
      reporter_.ReportError(Refusal(kMapNotSquare, path));
      return Refuse(Refusal(kMapTgaInvalid, path, name));
    }
    // Coverage presence, then pixels-per-grid presence, then the coverage range; pixels-per-grid
    // is tested here only for being present.
    if (record.CoverageInGrids == -1) {
      return Refuse(Refusal(kMapCoverageMissing, name));
    }
    if (record.PixelsPerGrid == -1) return Refuse(Refusal(kMapPixelsPerGridMissing, name));
    if (record.CoverageInGrids < 0 || record.CoverageInGrids > kMaxTargetCells) {
      return Refuse(Refusal(kMapCoverageInvalid, record.CoverageInGrids, name));
    }
    return true;
  }

  bool CheckPlacements() {
    if (spec_.TotalTexturePlacements < 0) {
      return Refuse(
          Refusal(kSectionTotalInvalid, "TotalTexturePlacements", spec_.TotalTexturePlacements));
    }
    return CheckRecords<kPlacementMapIdMissing>(spec_.TexturePlacements,
                                                spec_.TotalTexturePlacements, "TexturePlacement_%d",
                                                &SpecValidator::CheckPlacement);
  }

  bool CheckPlacement(const std::string& section, const TexturePlacementRecord& record) {
    const char* name = section.c_str();
    // MapId counts from 0 over the declared total: with TotalTextureMapFiles 3, ids 0 to 2 pass
    // and 3 is refused.
    if (record.MapId < 0 || record.MapId >= spec_.TotalTextureMapFiles) {
      return Refuse(Refusal(kPlacementMapIdInvalid, name));
    }
    // -1 is tested before the sign, so -1 is reported as missing and -2 as invalid with its value.
    if (record.XIndex == -1) return Refuse(Refusal(kPlacementXIndexMissing, name));
    if (record.YIndex == -1) return Refuse(Refusal(kPlacementYIndexMissing, name));
    if (record.XIndex < 0) {
      return Refuse(Refusal(kPlacementXIndexInvalid, record.XIndex, name));
    }
    if (record.YIndex < 0) {
      return Refuse(Refusal(kPlacementYIndexInvalid, record.YIndex, name));
    }
    // The transform is refused only when it holds kUnknownCode, the same marker the terrain type
    // is tested against.
    if (record.Transform == kUnknownCode) return Refuse(Refusal(kPlacementTransformInvalid, name));
    return true;
  }

  Reporter& reporter_;
  InputFiles* inputs_;
  const TerrainSpec& spec_;
  // Pointers into spec_.Section and spec_.TerPath, passed to the refusals that name the main
  // section and the file.
  const char* main_;
  const char* file_;
};

}  // namespace

// A fresh validator for each call, so no state carries over from one spec to the next.
bool ValidateTerrainSpec(Reporter& reporter, const TerrainSpec& spec, InputFiles* inputs) {
  return SpecValidator(reporter, spec, inputs).Validate();
}

}  // namespace dunecast
