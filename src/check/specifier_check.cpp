/*
 * Checks a .ter specifier as a build would, building nothing: SpecifierCheck runs the build's own
 * plan and turns each refusal into an error finding and each silent trap into a warning finding,
 * all in one CheckReport. Run fixes the order. Refusals found before the spec exists end the check
 * at once. After that the profile text is read and the text warnings are made; then any later plan
 * refusal ends the check; then come the grid survey, a dry run of the texture stage, and the
 * placement and coverage warnings. HintContext points into the checker's own profile and plan, so
 * hints are made only while Run is going on.
 */
#include "check/specifier_check.h"

#include <algorithm>
#include <cmath>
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
#include "pipeline/build_plan.h"
#include "texture/texture_map_loading.h"

namespace dunecast {

namespace {

// True only when the whole text parses as a number; an empty text never counts as one.
bool IsNumber(const std::string& text) {
  return !text.empty() && ParseRealPrefix(text).consumed == text.size();
}

std::string Number(double value) {
  return DecimalText(value);
}

class SpecifierCheck {
 public:
  // ter_directory is the prefix that file-set patterns are searched and resolved against.
  SpecifierCheck(const std::string& ter_path, uint64_t memory_limit) : memory_limit_(memory_limit) {
    report_.ter_path = ter_path;
    context_.ter_path = ter_path;
    context_.ter_directory = DirectoryPrefix(ter_path);
  }

  CheckReport Run() {
    // The build's own plan, with the samples it will clamp counted.
    plan_ = PlanBuild(report_.ter_path, {.memory_limit = memory_limit_, .count_clamped = true});
    // Until the specifier step passes there is no spec to dereference, so these refusals are
    // reported with context_.spec still null.
    if (plan_.RefusedAt(PlanStep::kOwnOutput) || plan_.RefusedAt(PlanStep::kSpecifier)) {
      Refuse(plan_.refusal.errors);
      return report_;
    }
    const TerrainSpec& spec = *plan_.spec;
    context_.spec = &spec;
    // Input refusals come after the spec is set, so their hints can use its records.
    if (plan_.RefusedAt(PlanStep::kInputs)) {
      Refuse(plan_.refusal.errors);
      return report_;
    }
    // A file that cannot be read here leaves profile_ empty and gives no trailing-comment
    // warnings. The profile is put into the context before any later refusal, so the hints of
    // those refusals can use it.
    if (const Result<std::string> text = ReadFileText(report_.ter_path); text) {
      profile_ = Profile::Parse(*text);
      WarnTrailingComments(*text);
    }
    context_.profile = &profile_;
    WarnUnreadNumbers();
    // File-set warnings are made only for 8-bit textures, and they are skipped when the plan
    // already refused at the texture format or palette budget step, whose refusal is reported just
    // below.
    if (spec.TextureFormat == kTexture8 && !plan_.RefusedAt(PlanStep::kTextureFormat) &&
        !plan_.RefusedAt(PlanStep::kPaletteBudget)) {
      WarnFileSets();
    }
    // Any refusal not reported above ends the check here, after the text warnings.
    if (plan_.Refused()) {
      Refuse(plan_.refusal.errors);
      return report_;
    }
    // A grid refusal is reported inside CheckGrids.
    if (!CheckGrids()) return report_;
    // An 8-bit build's texture loads convert to its palette: one made of no sample serves.
    if (spec.TextureFormat == kTexture8) palette_ = EmptyPalette(spec);
    // palette_ stays null for other formats. A texture refusal is reported, but the placement and
    // coverage warnings still run.
    const Status textures = FirstTextureStageError(spec, palette_.get(), plan_.inputs.get());
    if (!textures) Refuse({textures.error()});
    WarnPlacements();
    WarnUnplacedMaps();
    WarnUncoveredCells();
    return report_;
  }

 private:
  const TerrainSpec& spec() const { return *plan_.spec; }

  // Every message of one refusal (a reader may report two), each with its hint.
  void Refuse(const std::vector<Error>& errors) {
    for (const Error& error : errors) {
      report_.findings.push_back(
          {Severity::kError, "refusal", error.message, HintForRefusal(error, context_), "", 0});
    }
  }

  void Warn(const char* kind, std::string message, std::string hint, std::string section = "",
            int line = 0) {
    report_.findings.push_back(
        {Severity::kWarning, kind, std::move(message), std::move(hint), std::move(section), line});
  }

  // A value such as "TerrainType=PAGED ; the type" is read as "PAGED ; the type". When the part
  // before the comment is a number, the hint adds that it still reads right.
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

  // Each value the spec reader could not parse is shown with the number the build takes instead;
  // unread.Real marks that number as the key's default.
  void WarnUnreadNumbers() {
    for (const UnreadNumber& unread : spec().UnreadNumbers) {
      Warn("not-a-number",
           Format("[%s] %s: \"%s\" is not a number", unread.Section.c_str(), unread.Key.c_str(),
                  unread.Text.c_str()),
           Format("a number is read from the start of the value and this one has none: the "
                  "build takes %s instead, without a word%s",
                  Number(unread.Used).c_str(), unread.Real ? " (the key's default)" : ""),
           unread.Section);
    }
  }

  // The palette the texture stage converts to, made of no sample.
  static ColorMapPtr EmptyPalette(const TerrainSpec& spec) {
    // The sample loader answers false for every load and no sample list is given, so the map is
    // built from no colour. The reporter's errors are dropped, and the dither scratch is released
    // before returning.
    ColorMapperBuilder builder(
        [](const std::string&, TgaImage&, const JobControl&) { return false; });
    ErrorRecorder errors;
    Reporter reporter(&errors);
    DitherScratch scratch;
    ColorMapPtr palette = builder.BuildColorMap(spec, {}, reporter, scratch);
    ReleaseDitherScratch(scratch);
    return palette;
  }

  // A sample counts when the build can read it: its header says a TGA image of a kind the
  // loader takes.
  static bool SampleReadable(const std::string& path) {
    TgaHeader header;
    return ReadTgaHeaderFile(path, &header);
  }

  void WarnFileSets() {
    const TerrainSpec& spec = this->spec();
    // loaded holds the resolved paths of the plan's samples whose TGA header reads. File-set
    // matches are resolved below and looked up in it, so both must give the same path string.
    std::set<std::string> loaded;
    for (const std::string& sample : plan_.samples) {
      const std::string path = ResolveAgainst(spec.TerDirectory, sample);
      if (SampleReadable(path)) loaded.insert(path);
    }
    for (size_t i = 0; i < spec.Palette.FileSets.size(); ++i) {
      // Keys count from 1, so index 0 is reported as FileSet_1.
      const std::string key = Format("FileSet_%zu", i + 1);
      const std::string& pattern = spec.Palette.FileSets[i];
      // The names are used without the pattern's directory part: that part is prepended again
      // before each lookup and description.
      const std::vector<std::string> names = FindMatchingFiles(pattern, context_.ter_directory);
      const std::string folder =
          ResolveAgainst(context_.ter_directory, PatternDirectoryPart(pattern));
      // With no match, the hint shows the folder searched ("./" when the pattern names none) and
      // the pattern's file-name part.
      if (names.empty()) {
        Warn("file-set-matches-nothing",
             Format("%s=%s matches no file", key.c_str(), pattern.c_str()),
             Format("looked in %s for names like %s (letters in any case): the palette gets no "
                    "colours from this set",
                    folder.empty() ? "./" : folder.c_str(),
                    pattern.substr(PatternDirectoryPart(pattern).size()).c_str()),
             spec.Palette.Name);
        continue;
      }
      const auto readable = std::count_if(names.begin(), names.end(), [&](const std::string& n) {
        return loaded.count(
                   ResolveAgainst(context_.ter_directory, PatternDirectoryPart(pattern) + n)) > 0;
      });
      // When every match is unreadable, only the first one is described.
      if (readable == 0) {
        Warn("file-set-matches-nothing",
             Format("%s=%s matches %zu file%s, none a readable TGA image", key.c_str(),
                    pattern.c_str(), names.size(), names.size() == 1 ? "" : "s"),
             Format("%s is %s: samples are TGA images of type 2 or 10, 16, 24 or 32 bits",
                    names.front().c_str(),
                    DescribeImageFile(ResolveAgainst(context_.ter_directory,
                                                     PatternDirectoryPart(pattern) + names.front()))
                        .c_str()),
             spec.Palette.Name);
      }
    }
    // Two final cases: samples exist but none of them reads, or there are none at all. Either way
    // the palette gets no colour.
    if (!plan_.samples.empty() && loaded.empty()) {
      Warn("file-set-matches-nothing", "no sample picture reaches the palette",
           "the palette is made from no colour at all: every texture comes out black",
           spec.Palette.Name);
    } else if (plan_.samples.empty()) {
      Warn("file-set-matches-nothing", "no file set names a sample picture",
           "the palette is made from no colour at all: every texture comes out black",
           spec.Palette.Name);
    }
  }

  // The build's grid step, as the build takes it: each grid read once, each record's scaling,
  // and the samples the interpolation will clamp.
  bool CheckGrids() {
    // The survey's own statuses go to a local recorder; a refusal is taken from plan_.refusal,
    // like the others.
    ErrorRecorder statuses;
    Reporter reporter(&statuses);
    if (!SurveyGrids(plan_, {.count_clamped = true}, reporter)) {
      Refuse(plan_.refusal.errors);
      return false;
    }
    // plan_.clamped is indexed like ElevationFiles; a file whose range was not measured gives no
    // warning.
    for (size_t i = 0; i < spec().ElevationFiles.size(); ++i) {
      const ClampSurvey& clamped = plan_.clamped[i];
      if (clamped.measured) {
        WarnClampedSamples(static_cast<int>(i + 1), spec().ElevationFiles[i], clamped,
                           plan_.Grid(i).grid_spacing);
      }
    }
    return true;
  }

  void WarnClampedSamples(int number, const ElevationFileRecord& record, const ClampSurvey& range,
                          float grid_spacing) {
    // No clamped sample, no warning.
    if (range.below + range.above == 0) return;
    // Values of the file are units x spacing / 256 (TGA values are whole grid cells).
    const double per_unit = grid_spacing / 256.0;
    // The lift in whole hundredths of the file's values.
    const double lift =
        std::ceil(std::max(0.0, -range.lowest) * per_unit * 100.0) / 100.0 / per_unit;
    // divide is the factor, rounded up to hundredths and at least 1, that brings the highest
    // lifted sample within 65535 units. With spacing 1 (per_unit 1/256), lowest -300 and highest
    // 70000: the lift is 1.18 values (302.08 units) and divide is ceil(107.27)/100 = 1.08. The
    // hint then says add 1.18, divide by 1.08, Base about 1.0926 and VerticalMultiplier 1.08 times
    // the record's.
    const double divide =
        std::max(1.0, std::ceil((range.highest + lift) / 65535.0 * 100.0) / 100.0);
    // The fix names only the steps needed: no lift when nothing lies below 0, and no divide when
    // the lifted top fits.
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
    // Counts in leaves; both stay 0 when the map's size cannot be read.
    int64_t wide = 0, high = 0;
    PlacementWalk walk = PlacementWalk::kOnce;
  };

  MapSpan SpanOf(const TexturePlacementRecord& placement) {
    MapSpan span;
    if (spec().TerrainType == kTerrainTrack) {
      // Every placement spans the first map's size words: one leaf for square maps.
      TgaHeader first;
      if (ReadTgaHeaderFile(spec().TextureMapFiles[0].OpenPath, &first) && first.ImageWidth > 0) {
        span.wide = 1;
        // Height over width in whole leaves: a 64 x 256 first map gives 4, and a 64 x 100 one
        // gives 1.
        span.high = first.ImageHeight / first.ImageWidth;
      }
      return span;
    }
    // Terrain types other than PAGED and TRACK give each placement a 16 x 16 span, walked leaf by
    // leaf.
    if (spec().TerrainType != kTerrainPaged) {
      span.walk = PlacementWalk::kEachLeaf;
      span.wide = span.high = 16;
      return span;
    }
    // MapId is taken here as a zero-based index into TextureMapFiles.
    const TextureMapRecord& map = spec().TextureMapFiles[static_cast<size_t>(placement.MapId)];
    TgaHeader header;
    // An unreadable header or a coverage of 0 or less gives a zero span.
    if (!ReadTgaHeaderFile(map.OpenPath, &header) || map.CoverageInGrids <= 0) return span;
    int64_t width = header.ImageWidth;
    // Counts whole interiors and gives each one back its two border pixels: an interior of 62 and
    // a width of 124 give 2 x 64 = 128.
    if (IsBorderedWidth(width, map.PixelsPerGrid, 1)) {
      const int64_t interior = TileInterior(map.PixelsPerGrid, 1);
      width = width / interior * (interior + 2);
    }
    // square is the pixel width of 16 grid cells, one leaf. A width of 256 with coverage 32 gives
    // 128, a span of 2 leaves; coverage 8 gives 512, a span of 0.
    const int64_t square = width * 16 / map.CoverageInGrids;
    if (square > 0) span.wide = span.high = width / square;
    return span;
  }

  void WarnPlacements() {
    // A NATIONAL terrain leaves its last map untiled, so placements that name it are reported
    // without a reach.
    const int64_t tiled_maps =
        static_cast<int64_t>(spec().TextureMapFiles.size()) - (spec().NationalTerrain ? 1 : 0);
    for (size_t j = 0; j < spec().TexturePlacements.size(); ++j) {
      const TexturePlacementRecord& placement = spec().TexturePlacements[j];
      const std::string section = Format("TexturePlacement_%zu", j + 1);
      const std::string where = Format("%s (TextureMapFile_%d at %d, %d)", section.c_str(),
                                       placement.MapId + 1, placement.XIndex, placement.YIndex);
      if (spec().NationalTerrain && placement.MapId >= tiled_maps) {
        Warn("placement-outside", Format("%s is never placed", where.c_str()),
             Format("a NATIONAL terrain stores tiles of its first %lld maps only: its last map "
                    "is neither stored nor placed",
                    static_cast<long long>(tiled_maps)),
             section);
        continue;
      }
      const MapSpan span = SpanOf(placement);
      const PlacementReach reach =
          ReachOf(spec().TotalTargetWidth, spec().TotalTargetBreadth, span.walk, placement.XIndex,
                  placement.YIndex, span.wide, span.high);
      // intended counts the leaves under the map. strays are leaves that get it only because the
      // position comes round from the other side. missed are leaves under the map outside its
      // 256-cell block.
      if (reach.intended == 0) {
        Warn("placement-outside", Format("%s lies outside the target", where.c_str()),
             Format("the target is %d x %d grid cells and positions count from its south-west "
                    "corner: no leaf of it lies under the map%s",
                    spec().TotalTargetWidth, spec().TotalTargetBreadth,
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
    for (size_t i = 0; i < spec().TextureMapFiles.size(); ++i) {
      // NATIONAL stores its second map whole whether placed or not.
      if (spec().NationalTerrain && i == 1) continue;
      // Map i counts as placed when any placement's MapId equals i (zero-based); the hint shows i
      // + 1.
      const bool placed = std::any_of(
          spec().TexturePlacements.begin(), spec().TexturePlacements.end(),
          [&](const TexturePlacementRecord& p) { return p.MapId == static_cast<int32_t>(i); });
      if (placed) continue;
      const std::string section = Format("TextureMapFile_%zu", i + 1);
      Warn("map-never-placed",
           Format("%s (%s) is never placed", section.c_str(),
                  spec().TextureMapFiles[i].Path.c_str()),
           Format("no [TexturePlacement_n] says MapId=%zu: the map is loaded but lies nowhere",
                  i + 1),
           section);
    }
  }

  void WarnUncoveredCells() {
    // Each elevation file's region in target cells, passed on as a plain array with its count.
    std::vector<Region> regions;
    for (const ElevationFileRecord& record : spec().ElevationFiles) {
      regions.push_back({record.BaseX, record.BaseY, record.Width, record.Breadth});
    }
    const Uncovered uncovered = UncoveredCells(spec().TotalTargetWidth, spec().TotalTargetBreadth,
                                               regions.data(), regions.size());
    if (uncovered.cells == 0) return;
    // For example, 250 uncovered cells of a 100 x 100 target give 2.5%. The width is cast first,
    // so the product is taken in double.
    const double share = 100.0 * static_cast<double>(uncovered.cells) /
                         (static_cast<double>(spec().TotalTargetWidth) * spec().TotalTargetBreadth);
    Warn("uncovered-cells",
         Format("%lld target cells (%s%%) lie in no elevation file's region",
                static_cast<long long>(uncovered.cells), Number(share).c_str()),
         Format("they stay at elevation 0; the first is cell %lld, %lld (x east, y north from "
                "the south-west corner): a region covers BaseX to BaseX + Width and BaseY to "
                "BaseY + Breadth",
                static_cast<long long>(uncovered.first_x),
                static_cast<long long>(uncovered.first_y)),
         spec().Section);
  }

  CheckReport report_;
  // Holds pointers to profile_ and to the plan's spec, set during Run.
  HintContext context_;
  Profile profile_;
  // Owns the spec and the opened inputs that every later step reads.
  BuildPlan plan_;
  // 0 passes the build's default budget to PlanBuild.
  uint64_t memory_limit_ = 0;
  // An 8-bit build's palette, made of no sample (every sample is only tried): the texture
  // stage's loads convert to it.
  ColorMapPtr palette_;
};

}  // namespace

// Each call uses a fresh checker, so no plan or palette outlives it.
CheckReport CheckSpecifier(const std::string& ter_path, uint64_t memory_limit) {
  return SpecifierCheck(ter_path, memory_limit).Run();
}

}  // namespace dunecast
