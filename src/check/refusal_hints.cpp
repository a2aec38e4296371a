/*
 * Maps a build refusal to a hint in plain words for the check report. HintForRefusal looks up the
 * refusal's kind by address in a constant table. It calls that kind's rule with the refusal's
 * fields, the text values its message carries, and with a HintContext. The context holds the
 * .ter's folder and, when set, the parsed profile and spec. Rules about a file resolve its path
 * against that folder, then read the file's header through DescribeImageFile or search its
 * directory, so each hint describes the disk as it is at check time.
 */
#include "check/refusal_hints.h"

#include <cstdlib>
#include <vector>

#include "base/directory_search.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/paths.h"
#include "colormap/palette_refusals.h"
#include "image/tga_image.h"
#include "pipeline/budget_refusals.h"
#include "specifier/specifier_refusals.h"
#include "texture/texture_refusals.h"

namespace dunecast {

namespace {

using Fields = std::vector<std::string>;
using HintMaker = std::string (*)(const Fields&, const HintContext&);

// A kind's hint, made of the refusal's fields (as its message writes them) and what the check
// has read.
struct HintRule {
  // Matched by pointer identity: the entry must hold the very object the refusal points to, and a
  // kind with equal contents at another address does not match.
  const RefusalKind* kind;
  // Lambdas without captures convert to this plain function pointer, which lets the table be
  // constexpr.
  HintMaker hint;
};

// Uses strtol in base 10: leading digits are read and the rest is ignored, so "40x" gives 40 and
// text with no number gives 0.
int ToInt(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// Every path that a hint reads or prints goes through here, against the folder held in the
// context.
std::string OpenPath(const HintContext& context, const std::string& path) {
  return ResolveAgainst(context.ter_directory, path);
}

// Offers the multiples of 16 on either side of the value. 40 gives "32 or 48 would do", anything
// under 16 (0 and negatives included) gives "16 would do", and a value above the maximum gets only
// the limit.
std::string Sides(int cells) {
  if (cells > kMaxTargetCells) return Format("at most %d", kMaxTargetCells);
  const int below = cells / 16 * 16;
  if (below < 16) return "16 would do";
  return Format("%d or %d would do", below, below + 16);
}

// f[0] is the value as the refusal's message wrote it; it is quoted back unchanged and also parsed
// for the suggestion.
std::string TargetSideHint(const char* key, const Fields& f) {
  return Format("%s %s is not a multiple of 16 from 16 to %d grid cells (%s)", key, f[0].c_str(),
                kMaxTargetCells, Sides(ToInt(f[0])).c_str());
}

// A file that cannot be opened: what the path was made of, and a name that differs only in
// letter case.
std::string MissingFileHint(const std::string& path, const HintContext& context,
                            const char* prefix_key) {
  // The resolved path is both printed and searched, so the user sees the exact path that was
  // tried.
  const std::string open_path = OpenPath(context, path);
  std::string hint = Format(
      "no readable file at %s: %s and Name are joined as written, relative "
      "to the .ter's folder",
      open_path.c_str(), prefix_key);
  // The name is what follows the directory part. Any returned name that is not spelled exactly the
  // same is offered, and the first such name ends the search.
  const std::string name = open_path.substr(DirectoryPrefix(open_path).size());
  for (const std::string& other : FindMatchingFiles(open_path, "")) {
    if (other != name) {
      return hint +
             Format("; %s is there: names are matched with their letter case", other.c_str());
    }
  }
  return hint;
}

std::string SectionHint(const std::string& section, const HintContext& context,
                        const char* total_key) {
  // The section counts as present if it holds Name, Width or MapId. Without a profile it is
  // treated as absent.
  const bool present = context.profile != nullptr && (context.profile->HasKey(section, "Name") ||
                                                      context.profile->HasKey(section, "Width") ||
                                                      context.profile->HasKey(section, "MapId"));
  // The total is read from [ElevationData], with 0 when the key or the profile is missing.
  const int total =
      context.profile != nullptr ? context.profile->GetInt("ElevationData", total_key, 0) : 0;
  // Absent means the count promised more sections than exist, such as TotalElevationFiles 3 with
  // no [ElevationFile_3] that has any of those keys.
  if (!present) {
    return Format("there is no [%s] section (or it is empty), but %s is %d: one section per count",
                  section.c_str(), total_key, total);
  }
  // The section exists, so the hint asks only for its Name=.
  return Format("[%s] needs Name=, the file's name after the folder prefix", section.c_str());
}

std::string ImageHint(const std::string& path, const HintContext& context, const char* expected) {
  // What the file is comes first and the expectation after, as in "found a PNG picture, not TGA;
  // expected a square map".
  return Format("found %s; expected %s", DescribeImageFile(OpenPath(context, path)).c_str(),
                expected);
}

// Used by the rule for a missing TotalFileSets; it spells out a whole [TerrainPalette] setup
// rather than only the missing key.
std::string PaletteHint() {
  return "an 8-bit build (TextureFormat=8) makes its palette from sample pictures: a "
         "[TerrainPalette] section with TotalFileSets=1 and FileSet_1=samples\\*.tga (TGA "
         "files), NumberOfColors up to 256";
}

std::string MapSizeHint(const std::string& path, const HintContext& context, bool small) {
  // The record is found by either its own path or its companion's path; when several records share
  // that path, the last one is used.
  const TextureMapRecord* record = nullptr;
  if (context.spec != nullptr) {
    for (const TextureMapRecord& map : context.spec->TextureMapFiles) {
      if (map.Path == path || map.CompanionPath == path) record = &map;
    }
  }
  // DescribeImageFile gives the picture's real size, which the hint sets against the pixels the
  // record asks for.
  std::string hint = Format("found %s", DescribeImageFile(OpenPath(context, path)).c_str());
  if (record != nullptr) {
    // The product is widened to long long, so large values cannot overflow int; for example, 64 x
    // 8 gives 512 pixels a side.
    hint += Format("; CoverageInGrids x PixelsPerGrid = %d x %d = %lld pixels a side",
                   record->CoverageInGrids, record->PixelsPerGrid,
                   static_cast<long long>(record->CoverageInGrids) * record->PixelsPerGrid);
  }
  // The same side length is reported in both cases; only the wording of the verdict changes with
  // |small|.
  return hint + (small ? " is more than the map has (PAGED tests both sides)"
                       : " is less than the map has");
}

// One rule per kind of refusal; a kind missing here gets no hint (the tests hold every kind
// to one).
constexpr HintRule kHintRules[] = {
    {&kSpecifierUnreadable,
     [](const Fields&, const HintContext&) {
       // Rules that need neither fields nor context return fixed text, wrapped in std::string so
       // that every lambda's return type matches HintMaker.
       return std::string("the .ter file itself cannot be read: check its path");
     }},
    {&kSpecifierIsLog,
     [](const Fields&, const HintContext&) {
       return std::string(
           "the build writes dunecast.log beside the specifier and would "
           "truncate it first: give the specifier another name");
     }},
    {&kInputIsLog,
     [](const Fields&, const HintContext&) {
       return std::string(
           "the build truncates dunecast.log before it reads its inputs: give the input "
           "another name (and the specifier with it)");
     }},
    {&kInputIsOutput,
     [](const Fields&, const HintContext&) {
       return std::string(
           "the build replaces the .trn beside the specifier: an input cannot be the "
           "build's own output; give it another name (and the specifier with it)");
     }},
    {&kSpecifierIsOutput,
     [](const Fields&, const HintContext&) {
       return std::string(
           "the build writes its .trn under the specifier's name with the "
           "extension .trn: give the specifier the extension .ter");
     }},
    {&kTextureFormatMissing,
     [](const Fields&, const HintContext&) {
       return std::string(
           "[ElevationData] needs TextureFormat=888, 555, 565, 8 (with a "
           "[TerrainPalette] section) or FIF");
     }},
    {&kPaletteFileSetMissing,
     [](const Fields& f, const HintContext&) {
       // f[0] is the number of the missing key, as in "2" for FileSet_2.
       return Format(
           "TotalFileSets counts the FileSet_n keys; FileSet_%s is missing (or NONE): each "
           "names a pattern such as samples\\*.tga",
           f[0].c_str());
     }},
    {&kPaletteFileSetTotalMissing, [](const Fields&, const HintContext&) { return PaletteHint(); }},
    {&kPaletteColorsInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("NumberOfColors %s: a palette has at most 256 colours", f[0].c_str());
     }},
    {&kTerrainTypeUnrecognized,
     [](const Fields& f, const HintContext&) {
       return Format("found \"%s\"; expected PAGED, TRACK, QUARRY, BAJA, BAHA or NATIONAL",
                     f[0].c_str());
     }},
    {&kTextureFormatUnrecognized,
     [](const Fields& f, const HintContext&) {
       return Format("found \"%s\"; expected 888, 555, 565, 8 or FIF", f[0].c_str());
     }},
    {&kElevationFileTotalMissing,
     [](const Fields&, const HintContext&) {
       return std::string(
           "[ElevationData] needs TotalElevationFiles: the number of "
           "[ElevationFile_n] sections, at least 1");
     }},
    {&kTextureMapTotalMissing,
     [](const Fields&, const HintContext&) {
       return std::string(
           "[ElevationData] needs TotalTextureMapFiles: the number of "
           "[TextureMapFile_n] sections, 0 when there are none");
     }},
    {&kPlacementTotalMissing,
     [](const Fields&, const HintContext&) {
       return std::string(
           "[ElevationData] needs TotalTexturePlacements: the number of "
           "[TexturePlacement_n] sections, 0 when there are none");
     }},
    {&kTargetWidthMissing,
     [](const Fields&, const HintContext&) {
       // kMaxTargetCells bounds the target, grid and coverage hints alike, so all of them quote
       // the same limit.
       return Format(
           "[ElevationData] needs TotalTargetWidth: the target's grid cells along x, "
           "a multiple of 16 from 16 to %d",
           kMaxTargetCells);
     }},
    {&kTargetBreadthMissing,
     [](const Fields&, const HintContext&) {
       return Format(
           "[ElevationData] needs TotalTargetBreadth: the target's grid cells along "
           "y (north), a multiple of 16 from 16 to %d",
           kMaxTargetCells);
     }},
    {&kTargetWidthInvalid,
     [](const Fields& f, const HintContext&) { return TargetSideHint("TotalTargetWidth", f); }},
    {&kTargetBreadthInvalid,
     [](const Fields& f, const HintContext&) { return TargetSideHint("TotalTargetBreadth", f); }},
    {&kGridResolutionInvalid,
     [](const Fields& f, const HintContext&) {
       return Format(
           "found \"%s\"; GridResolutionInFeet is the size of a grid cell in feet, a "
           "finite number above 0 (0 or no number gives 1)",
           f[0].c_str());
     }},
    {&kMultiplierBeyond32Bits,
     [](const Fields& f, const HintContext&) {
       return Format(
           "VerticalMultiplier %s takes a sample of up to 65535 units beyond the "
           "32-bit range of an elevation: keep it between -32768 and 32768",
           f[0].c_str());
     }},
    {&kEdgeElevationBeyond32Bits,
     [](const Fields& f, const HintContext&) {
       // f[0] is the edge elevation and f[1] is the number of the elevation file whose multiplier
       // was involved.
       return Format(
           "ElevationAtEdge %s is the pivot of every grid's VerticalMultiplier; with "
           "the multiplier of ElevationFile_%s it takes elevations beyond 32 bits",
           f[0].c_str(), f[1].c_str());
     }},
    {&kBaseBeyond32Bits,
     [](const Fields& f, const HintContext&) {
       return Format(
           "Base %s (in the grid's own values) is the pivot of its "
           "VerticalMultiplier; together they take elevations beyond 32 bits",
           f[0].c_str());
     }},
    {&kElevationFormatMissing,
     [](const Fields&, const HintContext&) {
       return std::string("[ElevationData] needs ElevationFormat=ASC or TGA");
     }},
    {&kElevationFormatInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("found \"%s\"; expected ASC or TGA", f[0].c_str());
     }},
    {&kSectionNameMissing,
     [](const Fields& f, const HintContext& context) {
       // rfind at position 0 is a starts-with test: a section such as ElevationFile_3 is counted
       // by TotalElevationFiles, and every other section by TotalTextureMapFiles.
       const char* total =
           f[0].rfind("ElevationFile_", 0) == 0 ? "TotalElevationFiles" : "TotalTextureMapFiles";
       return SectionHint(f[0], context, total);
     }},
    {&kFileUnopenable,
     [](const Fields& f, const HintContext& context) {
       // Here f[0] is the path and f[1] is the section that named it; the section decides which
       // folder key the hint mentions.
       return MissingFileHint(
           f[0], context,
           f[1].rfind("ElevationFile_", 0) == 0 ? "ElevationPath" : "TextureMapPath");
     }},
    {&kGridUnopenable,
     [](const Fields& f, const HintContext& context) {
       // Grids are named through ElevationPath, so no section test is needed.
       return MissingFileHint(f[0], context, "ElevationPath");
     }},
    {&kAscFileInvalid,
     [](const Fields&, const HintContext&) {
       return std::string(
           "no word \"Vertices:\" in the file: an ASC grid gives \"Vertices: N\", "
           "then \"list:\" and N entries such as Vertex 0: X: 0.0 Y: 0.0 Z: 12.5");
     }},
    {&kDemFileInvalid,
     [](const Fields&, const HintContext&) {
       return std::string("DEM grids are not read: ElevationFormat=ASC or TGA");
     }},
    {&kTgaGridInvalid,
     [](const Fields& f, const HintContext& context) {
       return ImageHint(f[0], context,
                        "257 x 257 pixels, type 2 or 10 (true colour, plain or run-length), "
                        "16 or 24 bits");
     }},
    {&kGridWidthMissing,
     [](const Fields& f, const HintContext&) {
       // Rules for missing keys name the section from f[0], as in "[ElevationFile_2] needs Width".
       return Format("[%s] needs Width: the target cells the grid covers along x", f[0].c_str());
     }},
    {&kGridBreadthMissing,
     [](const Fields& f, const HintContext&) {
       return Format("[%s] needs Breadth: the target cells the grid covers along y (north)",
                     f[0].c_str());
     }},
    {&kGridWidthInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("Width %s: 1 to %d grid cells", f[0].c_str(), kMaxTargetCells);
     }},
    {&kGridBreadthInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("Breadth %s: 1 to %d grid cells", f[0].c_str(), kMaxTargetCells);
     }},
    {&kGridBaseXInvalid,
     [](const Fields& f, const HintContext&) {
       // Base positions may be negative, unlike the XIndex and YIndex of placements.
       return Format("BaseX %s: -%d to %d", f[0].c_str(), kMaxTargetCells, kMaxTargetCells);
     }},
    {&kGridBaseYInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("BaseY %s: -%d to %d", f[0].c_str(), kMaxTargetCells, kMaxTargetCells);
     }},
    {&kMapNotSquare,
     [](const Fields& f, const HintContext& context) {
       return ImageHint(f[0], context, "a square map");
     }},
    {&kMapTgaInvalid,
     [](const Fields& f, const HintContext& context) {
       return ImageHint(f[0], context,
                        "a square TGA image of type 2 or 10 (true colour, plain or "
                        "run-length), 16, 24 or 32 bits");
     }},
    {&kMapCoverageMissing,
     [](const Fields& f, const HintContext&) {
       return Format("[%s] needs CoverageInGrids: the grid cells the map spans along a side",
                     f[0].c_str());
     }},
    {&kMapPixelsPerGridMissing,
     [](const Fields& f, const HintContext&) {
       return Format(
           "[%s] needs PixelsPerGrid: the map is CoverageInGrids x PixelsPerGrid "
           "pixels a side",
           f[0].c_str());
     }},
    {&kMapCoverageInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("CoverageInGrids %s: 0 to %d grid cells", f[0].c_str(), kMaxTargetCells);
     }},
    {&kPlacementMapIdMissing,
     [](const Fields& f, const HintContext& context) {
       // The upper bound is the spec's map count; with no spec it falls back to 0.
       return Format("[%s] needs MapId: the number of a [TextureMapFile_n] section, 1 to %d",
                     f[0].c_str(),
                     context.spec != nullptr ? context.spec->TotalTextureMapFiles : 0);
     }},
    {&kPlacementMapIdInvalid,
     [](const Fields&, const HintContext& context) {
       return Format("MapId counts the [TextureMapFile_n] sections from 1 to %d",
                     context.spec != nullptr ? context.spec->TotalTextureMapFiles : 0);
     }},
    {&kPlacementXIndexMissing,
     [](const Fields& f, const HintContext&) {
       return Format("[%s] needs XIndex: the grid column of the map's south-west corner",
                     f[0].c_str());
     }},
    {&kPlacementYIndexMissing,
     [](const Fields& f, const HintContext&) {
       return Format(
           "[%s] needs YIndex: the grid row of the map's south-west corner, counted "
           "from the south edge",
           f[0].c_str());
     }},
    {&kPlacementXIndexInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("XIndex %s: positions are 0 or more", f[0].c_str());
     }},
    {&kPlacementYIndexInvalid,
     [](const Fields& f, const HintContext&) {
       return Format("YIndex %s: positions are 0 or more", f[0].c_str());
     }},
    {&kPlacementTransformInvalid,
     [](const Fields&, const HintContext&) {
       return std::string("Transform is NONE, V, H, HV, HD, D, HDH or VD");
     }},
    {&kNationalNeedsTwoMaps,
     [](const Fields&, const HintContext&) {
       return std::string(
           "a NATIONAL terrain keeps its second map whole: TotalTextureMapFiles "
           "must be 2 or more");
     }},
    {&kAscVerticesMissing,
     [](const Fields&, const HintContext&) {
       return std::string("an ASC grid gives \"Vertices: N\", then \"list:\" and N entries");
     }},
    {&kAscCountUnreadable,
     [](const Fields&, const HintContext&) {
       return std::string("\"Vertices:\" must be followed by the count of samples, 4 or more");
     }},
    {&kAscNotSquare,
     [](const Fields&, const HintContext&) {
       return std::string(
           "the count after \"Vertices:\" must be a square, such as 66049 "
           "(257 x 257)");
     }},
    {&kGridTooLarge,
     [](const Fields& f, const HintContext&) {
       return Format(
           "%s samples: a grid has at most 16,785,409 (4097 x 4097), and no more "
           "than its text holds",
           f[0].c_str());
     }},
    {&kAscListMissing,
     [](const Fields&, const HintContext&) {
       return std::string("the entries must follow the word \"list:\"");
     }},
    {&kAscVertexUnreadable,
     [](const Fields& f, const HintContext&) {
       return Format(
           "entry %s (counted from 0) is not three words, X, a word, Y, a word, Z, "
           "such as Vertex 12: X: 40.0 Y: 8.0 Z: 131.5; or the file ends early",
           f[0].c_str());
     }},
    {&kAscSpacingInvalid,
     [](const Fields&, const HintContext&) {
       return std::string("the first two samples of the south row must lie apart along x");
     }},
    {&kTgaGridNotSquare,
     [](const Fields& f, const HintContext& context) {
       return ImageHint(f[0], context, "257 x 257 pixels");
     }},
    {&kMapUnreadable,
     [](const Fields& f, const HintContext& context) {
       return ImageHint(f[0], context,
                        "a readable TGA image (TRACK and tiled terrains also read every map's "
                        "companion, its name with \"a\" before the extension)");
     }},
    {&kMapTooSmall,
     [](const Fields& f, const HintContext& context) { return MapSizeHint(f[0], context, true); }},
    {&kMapTooLarge,
     [](const Fields& f, const HintContext& context) { return MapSizeHint(f[0], context, false); }},
    {&kMapDepthUnsupported,
     [](const Fields&, const HintContext&) {
       return std::string(
           "16-bit maps convert only to 555, 565 and 8: 888 and FIF builds need "
           "24- or 32-bit maps");
     }},
    {&kMapBorderInvalid,
     [](const Fields& f, const HintContext& context) {
       // The expected side is given as a formula, since the needed value depends on the map's
       // PixelsPerGrid and its tile size.
       return ImageHint(f[0], context,
                        "a bordered map is square, a whole number of tile interiors "
                        "(PixelsPerGrid x 16 x cells per tile - 2 pixels) a side");
     }},
    {&kOutputBeyondTrn,
     [](const Fields&, const HintContext&) {
       return std::string(
           "every position in a .trn is a 32-bit number: make the target smaller, or split "
           "it into several terrains");
     }},
    {&kMemoryBeyondLimit,
     [](const Fields&, const HintContext&) {
       return std::string(
           "a build works out its needs from the specifier before it makes anything: raise the "
           "limit (build --max-memory; check --max-memory checks against it) on a machine with "
           "that memory, or make the target and the grids' regions smaller");
     }},
    {&kSectionTotalInvalid,
     [](const Fields& f, const HintContext&) {
       // f[0] is the count's key and f[1] is the value found, as in "TotalElevationFiles -1".
       return Format("%s %s: a count is 0 or more", f[0].c_str(), f[1].c_str());
     }},
};

}  // namespace

// A linear scan in which the first match wins. A refusal with no kind, or whose kind has no rule,
// gets an empty string.
std::string HintForRefusal(const Error& refusal, const HintContext& context) {
  if (refusal.kind == nullptr) return {};
  for (const HintRule& rule : kHintRules) {
    // Rules index f[0] and f[1] directly, so each rule relies on its kind's message carrying those
    // fields.
    if (rule.kind == refusal.kind) return rule.hint(refusal.fields, context);
  }
  return {};
}

std::string DescribeImageFile(const std::string& path) {
  // Reads only a header's worth of bytes, enough to name the format and the sizes without loading
  // the picture.
  const Result<std::vector<uint8_t>> head = ReadFilePrefix(path, kTgaHeaderSize);
  if (!head) return "no readable file";
  const std::vector<uint8_t>& b = *head;
  // PNG and JPEG are told apart by their leading bytes, so they get their own names before any TGA
  // decoding is tried.
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
    return "a PNG picture, not TGA";
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    return "a JPEG picture, not TGA";
  // The header is read only after the check below reports that decoding succeeded.
  TgaHeader header;
  if (!DecodeTgaHeader(b.data(), b.size(), &header)) {
    // A header that does not decode is reported by the number of bytes that were read.
    return Format("%zu bytes, less than a TGA header", b.size());
  }
  const int type = header.ImageType;
  // Image types 1 to 3 and their run-length forms 9 to 11 are named; any other number prints as
  // unknown next to its value.
  const char* kind = type == 1    ? "colour-mapped"
                     : type == 2  ? "true colour"
                     : type == 3  ? "grey"
                     : type == 9  ? "run-length colour-mapped"
                     : type == 10 ? "run-length true colour"
                     : type == 11 ? "run-length grey"
                                  : "unknown";
  // Sizes beyond 32767, which no reader takes, as the file gives them.
  return Format("%d x %d pixels, %d bits, type %d (%s)", static_cast<uint16_t>(header.ImageWidth),
                static_cast<uint16_t>(header.ImageHeight), header.PixelDepth, type, kind);
}

}  // namespace dunecast
