#include "check/specifier_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "base/ascii.h"
#include "base/directory_search.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/profile.h"
#include "base/reporter.h"
#include "base/result.h"
#include "check/placement_reach.h"
#include "check/refusal_hints.h"
#include "check/texture_map_check.h"
#include "check/trailing_comments.h"
#include "colormap/color_mapper_builder.h"
#include "image/dither.h"
#include "image/tga_image.h"
#include "specifier/asc_grid_reader.h"
#include "specifier/build_outputs.h"
#include "specifier/elevation_scaling.h"
#include "specifier/specifier_refusals.h"
#include "specifier/terrain_spec_reader.h"
#include "specifier/tga_grid_reader.h"
#include "terrain/geometry_allocation.h"
#include "texture/texture_map_loading.h"

namespace dunecast {

namespace {

// The errors a reader reports, in order, refusals with their kind.
class ErrorCollector final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool is_error) override {
    if (is_error) errors.push_back(FailureText(std::string(text)));
  }
  void SetFailure(const Error& error) override { errors.push_back(error); }
  std::vector<Error> errors;
};

bool IsNumber(const std::string& text) {
  return !text.empty() && ParseRealPrefix(text).consumed == text.size();
}

std::string Number(double value) {
  return DecimalText(value);
}

class SpecifierCheck {
 public:
  explicit SpecifierCheck(const std::string& ter_path) {
    report_.ter_path = ter_path;
    context_.ter_path = ter_path;
    context_.ter_directory = DirectoryPrefix(ter_path);
  }

  CheckReport Run() {
    const Status spared = CheckSpecifierIsNoBuildOutput(report_.ter_path);
    if (!spared) {
      Refuse({spared.error()});
      return report_;
    }
    const Result<std::string> text = ReadFileText(report_.ter_path);
    Result<TerrainSpec> loaded = LoadTerrainSpec(report_.ter_path);
    if (!text || !loaded) {
      Refuse({Refusal(kSpecifierUnreadable, report_.ter_path)});
      return report_;
    }
    spec_ = std::move(*loaded);
    if (const Status own = CheckInputsAreNoBuildOutput(spec_, ListSampleImages(spec_)); !own) {
      Refuse({own.error()});
      return report_;
    }
    profile_ = Profile::Parse(*text);
    context_.profile = &profile_;
    context_.spec = &spec_;
    WarnTrailingComments(*text);
    WarnUnreadNumbers();
    if (!CheckTextureFormatKey() || !CheckPalette() || !ValidateSpecifier()) return report_;
    CheckGrids();
    const Status texture_error = FirstTextureStageError(spec_, palette_.get());
    if (!texture_error) Refuse({texture_error.error()});
    WarnPlacements();
    WarnUnplacedMaps();
    WarnUncoveredCells();
    return report_;
  }

 private:
  // Every message of one refusal (a reader may report two), each with its hint.
  void Refuse(const std::vector<Error>& refusals) {
    for (const Error& refusal : refusals) {
      report_.findings.push_back(
          {Severity::kError, "refusal", refusal.message, HintForRefusal(refusal, context_), "", 0});
    }
  }

  void Warn(const char* kind, std::string message, std::string hint, std::string section = "",
            int line = 0) {
    report_.findings.push_back(
        {Severity::kWarning, kind, std::move(message), std::move(hint), std::move(section), line});
  }

  void WarnTrailingComments(const std::string& text) {
    for (const TrailingComment& comment : FindTrailingComments(text)) {
      Warn("trailing-comment",
           Format("[%s] %s: the value read is \"%s\"", comment.section.c_str(), comment.key.c_str(),
                  comment.value.c_str()),
           Format("a comment after a value is part of it: put it on a line of its own, and the "
                  "value is \"%s\"%s",
                  comment.meant.c_str(),
                  IsNumber(comment.meant)
                      ? " (a number is read up to the first blank, so this one still reads right)"
                      : ""),
           comment.section, comment.line);
    }
  }

  void WarnUnreadNumbers() {
    for (const UnreadNumber& unread : spec_.UnreadNumbers) {
      Warn("not-a-number",
           Format("[%s] %s: \"%s\" is not a number", unread.Section.c_str(), unread.Key.c_str(),
                  unread.Text.c_str()),
           Format("a number is read from the start of the value and this one has none: the "
                  "build takes %s instead, without a word%s",
                  Number(unread.Used).c_str(), unread.Real ? " (the key's default)" : ""),
           unread.Section);
    }
  }

  // The driver reads TextureFormat before anything else.
  bool CheckTextureFormatKey() {
    if (!EqualsIgnoreCase(spec_.TextureFormatName, "NONE")) return true;
    Refuse({Refusal(kTextureFormatMissing, spec_.Section, report_.ter_path)});
    return false;
  }

  // An 8-bit build reads its palette section and samples before the rest of the specifier.
  // The palette builder runs for real, but every sample is only tried, never counted.
  bool CheckPalette() {
    if (spec_.TextureFormat != kTexture8) return true;
    std::set<std::string> tried, loaded;
    ColorMapperBuilder builder([&](const std::string& path, TgaImage& image, const JobControl&) {
      tried.insert(path);
      if (LoadTga(path, image)) loaded.insert(path);
      return false;
    });
    ErrorCollector errors;
    Reporter reporter(&errors);
    DitherScratch scratch;
    palette_ = builder.BuildColorMap(spec_, reporter, scratch);
    ReleaseDitherScratch(scratch);
    if (!palette_) {
      Refuse(errors.errors);
      return false;
    }
    WarnFileSets(tried, loaded);
    return true;
  }

  void WarnFileSets(const std::set<std::string>& tried, const std::set<std::string>& loaded) {
    for (size_t i = 0; i < spec_.Palette.FileSets.size(); ++i) {
      const std::string key = Format("FileSet_%zu", i + 1);
      const std::string& pattern = spec_.Palette.FileSets[i];
      const std::vector<std::string> names = FindMatchingFiles(pattern, context_.ter_directory);
      const std::string folder =
          ResolveAgainst(context_.ter_directory, PatternDirectoryPart(pattern));
      if (names.empty()) {
        Warn("file-set-matches-nothing",
             Format("%s=%s matches no file", key.c_str(), pattern.c_str()),
             Format("looked in %s for names like %s (letters in any case): the palette gets no "
                    "colours from this set",
                    folder.empty() ? "./" : folder.c_str(),
                    pattern.substr(PatternDirectoryPart(pattern).size()).c_str()),
             spec_.Palette.Name);
        continue;
      }
      const auto readable = std::count_if(names.begin(), names.end(), [&](const std::string& n) {
        return loaded.count(
                   ResolveAgainst(context_.ter_directory, PatternDirectoryPart(pattern) + n)) > 0;
      });
      if (readable == 0) {
        Warn("file-set-matches-nothing",
             Format("%s=%s matches %zu file%s, none a readable TGA image", key.c_str(),
                    pattern.c_str(), names.size(), names.size() == 1 ? "" : "s"),
             Format("%s is %s: samples are TGA images of type 2 or 10, 16, 24 or 32 bits",
                    names.front().c_str(),
                    DescribeImageFile(ResolveAgainst(context_.ter_directory,
                                                     PatternDirectoryPart(pattern) + names.front()))
                        .c_str()),
             spec_.Palette.Name);
      }
    }
    if (!tried.empty() && loaded.empty()) {
      Warn("file-set-matches-nothing", "no sample picture reaches the palette",
           "the palette is made from no colour at all: every texture comes out black",
           spec_.Palette.Name);
    } else if (tried.empty()) {
      Warn("file-set-matches-nothing", "no file set names a sample picture",
           "the palette is made from no colour at all: every texture comes out black",
           spec_.Palette.Name);
    }
  }

  bool ValidateSpecifier() {
    ErrorCollector errors;
    Reporter reporter(&errors);
    if (ValidateTerrainSpec(reporter, spec_)) return true;
    Refuse(errors.errors);
    return false;
  }

  // Each grid the build reads, read the same way; its samples as the build would store them,
  // and every record's scaling of them as the build places it.
  void CheckGrids() {
    std::vector<float> spacing(spec_.ElevationFiles.size(), 0.0f);
    for (size_t i = 0; i < spec_.ElevationFiles.size(); ++i) {
      const ElevationFileRecord& record = spec_.ElevationFiles[i];
      // A file named again shares the earlier one's geometry and is not read again.
      if (record.SharedWith >= 0) {
        spacing[i] = spacing[static_cast<size_t>(record.SharedWith)];
        continue;
      }
      Result<ElevationGrid> grid = ReadGrid(record);
      if (!grid) {
        Refuse({grid.error()});
        return;
      }
      spacing[i] = grid->GridSpacing;
      WarnClampedSamples(static_cast<int>(i + 1), record, *grid);
    }
    for (size_t i = 0; i < spec_.ElevationFiles.size(); ++i) {
      const Status scaling = CheckElevationScaling(spec_, spec_.ElevationFiles[i], spacing[i],
                                                   static_cast<int>(i + 1));
      if (!scaling) {
        Refuse({scaling.error()});
        return;
      }
    }
  }

  Result<ElevationGrid> ReadGrid(const ElevationFileRecord& record) const {
    if (spec_.ElevationFormat != kElevationAsc) return ReadTgaGrid(record);
    const Result<std::string> text = ReadFileText(record.OpenPath);
    if (!text) return Refusal(kGridUnopenable, record.Path);
    return ReadAscGrid(*text, spec_.ElevationAtEdge, record);
  }

  void WarnClampedSamples(int number, const ElevationFileRecord& record,
                          const ElevationGrid& grid) {
    const std::vector<float> elevations = ElevationsOf(grid);
    const PlacedGrid placed{&elevations,  grid.GridSide, grid.GridSpacing, record.BaseX,
                            record.BaseY, record.Width,  record.Breadth};
    const InterpolatedSampleRange range = MeasureInterpolatedSamples(placed);
    if (range.below + range.above == 0) return;
    // Values of the file are units x spacing / 256 (TGA values are whole grid cells).
    const double per_unit = grid.GridSpacing / 256.0;
    // The lift in whole hundredths of the file's values.
    const double lift =
        std::ceil(std::max(0.0, -range.lowest) * per_unit * 100.0) / 100.0 / per_unit;
    const double divide =
        std::max(1.0, std::ceil((range.highest + lift) / 65535.0 * 100.0) / 100.0);
    std::string fix = "to keep them, ";
    if (lift > 0.0) fix += Format("add %s to every value, ", Number(lift * per_unit).c_str());
    if (divide > 1.0) fix += Format("divide every value by %s, ", Number(divide).c_str());
    fix += "and set ";
    if (lift > 0.0) {
      // The old zero as the pivot, so that the multiplier scales about it.
      fix += Format("Base=%s", Number(lift / divide * per_unit).c_str());
      if (divide > 1.0) fix += " and ";
    }
    if (divide > 1.0) {
      fix += Format("VerticalMultiplier=%s", Number(divide * record.VerticalMultiplier).c_str());
    }
    Warn("clamped-samples",
         Format("ElevationFile_%d (%s): %lld samples will be clamped to 0..65535 (%lld below 0, "
                "%lld above 65535)",
                number, record.Path.c_str(), static_cast<long long>(range.below + range.above),
                static_cast<long long>(range.below), static_cast<long long>(range.above)),
         Format("its samples run from %s to %s units (values %s to %s); a sample holds 0 to "
                "65535 units (values 0 to %s), the rest is flattened: %s",
                Number(range.lowest).c_str(), Number(range.highest).c_str(),
                Number(range.lowest * per_unit).c_str(), Number(range.highest * per_unit).c_str(),
                Number(65535 * per_unit).c_str(), fix.c_str()),
         Format("ElevationFile_%d", number));
  }

  // Leaves a placement's map spans from the cell of its position, as the stage places it.
  struct MapSpan {
    int64_t wide = 0, high = 0;
    PlacementWalk walk = PlacementWalk::kOnce;
  };

  MapSpan SpanOf(const TexturePlacementRecord& placement) {
    MapSpan span;
    if (spec_.TerrainType == kTerrainTrack) {
      // Every placement spans the first map's size words: one leaf for square maps.
      TgaHeader first;
      if (ReadTgaHeaderFile(spec_.TextureMapFiles[0].OpenPath, &first) && first.ImageWidth > 0) {
        span.wide = 1;
        span.high = first.ImageHeight / first.ImageWidth;
      }
      return span;
    }
    if (spec_.TerrainType != kTerrainPaged) {
      span.walk = PlacementWalk::kEachLeaf;
      span.wide = span.high = 16;
      return span;
    }
    const TextureMapRecord& map = spec_.TextureMapFiles[static_cast<size_t>(placement.MapId)];
    TgaHeader header;
    if (!ReadTgaHeaderFile(map.OpenPath, &header) || map.CoverageInGrids <= 0) return span;
    int64_t width = header.ImageWidth;
    if (IsBorderedWidth(width, map.PixelsPerGrid, 1)) {
      const int64_t interior = TileInterior(map.PixelsPerGrid, 1);
      width = width / interior * (interior + 2);
    }
    const int64_t square = width * 16 / map.CoverageInGrids;
    if (square > 0) span.wide = span.high = width / square;
    return span;
  }

  void WarnPlacements() {
    const int64_t tiled_maps =
        static_cast<int64_t>(spec_.TextureMapFiles.size()) - (spec_.NationalTerrain ? 1 : 0);
    for (size_t j = 0; j < spec_.TexturePlacements.size(); ++j) {
      const TexturePlacementRecord& placement = spec_.TexturePlacements[j];
      const std::string section = Format("TexturePlacement_%zu", j + 1);
      const std::string where = Format("%s (TextureMapFile_%d at %d, %d)", section.c_str(),
                                       placement.MapId + 1, placement.XIndex, placement.YIndex);
      if (spec_.NationalTerrain && placement.MapId >= tiled_maps) {
        Warn("placement-outside", Format("%s is never placed", where.c_str()),
             Format("a NATIONAL terrain stores tiles of its first %lld maps only: its last map "
                    "is neither stored nor placed",
                    static_cast<long long>(tiled_maps)),
             section);
        continue;
      }
      const MapSpan span = SpanOf(placement);
      const PlacementReach reach =
          ReachOf(spec_.TotalTargetWidth, spec_.TotalTargetBreadth, span.walk, placement.XIndex,
                  placement.YIndex, span.wide, span.high);
      if (reach.intended == 0) {
        Warn("placement-outside", Format("%s lies outside the target", where.c_str()),
             Format("the target is %d x %d grid cells and positions count from its south-west "
                    "corner: no leaf of it lies under the map%s",
                    spec_.TotalTargetWidth, spec_.TotalTargetBreadth,
                    reach.strays > 0 ? Format("; yet %lld leaves get it, the position coming "
                                              "round from the other side of the tree",
                                              static_cast<long long>(reach.strays))
                                           .c_str()
                                     : ""),
             section);
      } else if (reach.missed > 0) {
        Warn("placement-cut", Format("%s is cut at its 256-cell block", where.c_str()),
             Format("the map lies on %lld leaves of the target, but a placement reaches only the "
                    "leaves of the 256 x 256-cell block that holds its position: %lld leaves get "
                    "nothing; place a map no larger than its block, one placement per block",
                    static_cast<long long>(reach.intended), static_cast<long long>(reach.missed)),
             section);
      }
    }
  }

  void WarnUnplacedMaps() {
    for (size_t i = 0; i < spec_.TextureMapFiles.size(); ++i) {
      // NATIONAL stores its second map whole whether placed or not.
      if (spec_.NationalTerrain && i == 1) continue;
      const bool placed = std::any_of(
          spec_.TexturePlacements.begin(), spec_.TexturePlacements.end(),
          [&](const TexturePlacementRecord& p) { return p.MapId == static_cast<int32_t>(i); });
      if (placed) continue;
      const std::string section = Format("TextureMapFile_%zu", i + 1);
      Warn(
          "map-never-placed",
          Format("%s (%s) is never placed", section.c_str(), spec_.TextureMapFiles[i].Path.c_str()),
          Format("no [TexturePlacement_n] says MapId=%zu: the map is loaded but lies nowhere",
                 i + 1),
          section);
    }
  }

  void WarnUncoveredCells() {
    std::vector<Region> regions;
    for (const ElevationFileRecord& record : spec_.ElevationFiles) {
      regions.push_back({record.BaseX, record.BaseY, record.Width, record.Breadth});
    }
    const Uncovered uncovered = UncoveredCells(spec_.TotalTargetWidth, spec_.TotalTargetBreadth,
                                               regions.data(), regions.size());
    if (uncovered.cells == 0) return;
    const double share = 100.0 * static_cast<double>(uncovered.cells) /
                         (static_cast<double>(spec_.TotalTargetWidth) * spec_.TotalTargetBreadth);
    Warn("uncovered-cells",
         Format("%lld target cells (%s%%) lie in no elevation file's region",
                static_cast<long long>(uncovered.cells), Number(share).c_str()),
         Format("they stay at elevation 0; the first is cell %lld, %lld (x east, y north from "
                "the south-west corner): a region covers BaseX to BaseX + Width and BaseY to "
                "BaseY + Breadth",
                static_cast<long long>(uncovered.first_x),
                static_cast<long long>(uncovered.first_y)),
         spec_.Section);
  }

  CheckReport report_;
  HintContext context_;
  Profile profile_;
  TerrainSpec spec_;
  // An 8-bit build's palette, made of no sample (every sample is only tried): the texture
  // stage's loads convert to it.
  ColorMapPtr palette_;
};

}  // namespace

CheckReport CheckSpecifier(const std::string& ter_path) {
  return SpecifierCheck(ter_path).Run();
}

}  // namespace dunecast
