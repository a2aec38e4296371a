// dunecast check: a table of the traps a build passes without a word, each with its warning,
// and of refusals, each with the build's own message (compared with a real build's log) and a
// hint that says what was found.

#include "check/specifier_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::PictureTga;
using testing::ReadText;
using testing::RunDunecast;
using testing::SplitLines;
using testing::TempDir;

// A square ASC grid of side x side samples one unit apart.
std::string AscGrid(int side, const std::function<double(int column, int row)>& z) {
  // Rows run outer and columns inner: vertex row x side + column is at X column and Y row, so side
  // 17 gives 289 vertices over 16 x 16 cells.
  std::string text = Format("Vertices: %d\nlist:\n", side * side);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      text += Format("Vertex %d: X: %d Y: %d Z: %g\n", row * side + column, column, row,
                     z(column, row));
    }
  }
  return text;
}

std::vector<uint8_t> Picture(int side, int depth, uint32_t value) {
  // Every pixel has |value|; the final false is passed through to PictureTga unchanged.
  return PictureTga(side, side, depth, false, [value](int, int) { return value; });
}

// [ElevationData] of a PAGED 565 terrain over |side| x |side| cells with the given extra keys,
// one ASC grid over the whole target unless |files| says otherwise.
std::string Main(int side, const std::string& extra = "", int files = 1) {
  // The map and placement totals are not written here: |extra| supplies them. The text before
  // |extra| is the same whatever |extra| is, so an offset found in Main(16) also serves to edit
  // Main(16, extra).
  return Format(
      "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=ASC\n"
      "ElevationPath=grids/\nTextureMapPath=maps/\nTotalElevationFiles=%d\n"
      "TotalTargetWidth=%d\nTotalTargetBreadth=%d\n%s",
      files, side, side, extra.c_str());
}

std::string GridSection(int number, const std::string& name, int side, int x = 0, int y = 0) {
  // The section starts with a blank line, and keys appended after it, such as a VerticalMultiplier
  // or ForceEdges, fall in [ElevationFile_n].
  return Format("\n[ElevationFile_%d]\nName=%s\nWidth=%d\nBreadth=%d\nBaseX=%d\nBaseY=%d\n", number,
                name.c_str(), side, side, x, y);
}

std::string MapSection(int number, const std::string& name, int coverage, int pixels) {
  return Format("\n[TextureMapFile_%d]\nName=%s\nCoverageInGrids=%d\nPixelsPerGrid=%d\n", number,
                name.c_str(), coverage, pixels);
}

std::string PlacementSection(int number, int map, int x, int y) {
  return Format("\n[TexturePlacement_%d]\nMapId=%d\nXIndex=%d\nYIndex=%d\n", number, map, x, y);
}

// Both totals at 0, for specifiers that place no texture.
const std::string kNoMaps = "TotalTextureMapFiles=0\nTotalTexturePlacements=0\n";

struct Trap {
  const char* name;
  std::function<void(const TempDir&)> files;  // beside the .ter, which is written after
  std::string ter;
  Severity severity;
  const char* kind;
  const char* message;  // part of the finding's message
  const char* hint;     // part of its hint
  // Lets a case name the specifier file: the case named t.trn gives the specifier the same name as
  // the build's output.
  const char* ter_name = "t.ter";
};

TEST(SpecifierCheck, EveryTrapAndRefusalIsNamedWithAHint) {
  const auto flat_grid = [](const TempDir& dir) {
    dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
  };
  // In the first case all 257 x 257 = 66049 samples of the 16-bit grid are clamped. In the
  // negative elevations case, columns 0 to 7 of 17 rows lie below 0, 8 x 17 = 136 samples, and the
  // lowest is -8, so adding 8 lifts them all. In the uncovered case 512 x 512 - 256 x 256 = 196608
  // cells, three quarters of the target, lie outside the grid, and the first of them in row 0 is
  // at x 256.
  const Trap traps[] = {
      {"16-bit grid beyond 255 grid cells",
       [](const TempDir& dir) { dir.WriteBytes("grids/mesa.tga", Picture(257, 16, 1000)); },
       "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=TGA\n"
       "ElevationPath=grids/\nTotalElevationFiles=1\nTotalTargetWidth=256\n"
       "TotalTargetBreadth=256\n" +
           kNoMaps + GridSection(1, "mesa.tga", 256),
       Severity::kWarning, "clamped-samples",
       "ElevationFile_1 (grids/mesa.tga): 66049 samples will be clamped",
       "divide every value by 3.91, and set VerticalMultiplier=3.91"},
      {"negative elevations",
       [](const TempDir& dir) {
         // z is column - 8: from -8 at column 0 up to 8 at column 16.
         dir.Write("grids/sea.asc", AscGrid(17, [](int column, int) { return column - 8.0; }));
       },
       Main(16, kNoMaps) + GridSection(1, "sea.asc", 16), Severity::kWarning, "clamped-samples",
       "(136 below 0, 0 above 65535)", "add 8 to every value, and set Base=8"},
      {"palette file set matching no file", flat_grid,
       Main(16, kNoMaps).replace(Main(16).find("565"), 3, "8") + GridSection(1, "flat.asc", 16) +
           "\n[TerrainPalette]\nTotalFileSets=1\nFileSet_1=samples/*.tga\n",
       Severity::kWarning, "file-set-matches-nothing", "FileSet_1=samples/*.tga matches no file",
       "names like *.tga"},
      {"PAGED map larger than its block",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         // A 512-pixel map at 1 pixel a grid spans the 512-cell target, which is 1024 leaves of 16
         // x 16 cells.
         dir.WriteBytes("maps/big.tga", Picture(512, 24, 0x808080));
       },
       Main(512, "TotalTextureMapFiles=1\nTotalTexturePlacements=1\n") +
           GridSection(1, "flat.asc", 512) + MapSection(1, "big.tga", 512, 1) +
           PlacementSection(1, 1, 0, 0),
       Severity::kWarning, "placement-cut", "is cut at its 256-cell block",
       "the map lies on 1024 leaves of the target"},
      {"placement outside the target",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         // Placement 2 at 600, 600 is beyond the 512 x 512 target, while placement 1 at 0, 0 keeps
         // the map in use.
         dir.WriteBytes("maps/m.tga", Picture(256, 24, 0x808080));
       },
       Main(512, "TotalTextureMapFiles=1\nTotalTexturePlacements=2\n") +
           GridSection(1, "flat.asc", 512) + MapSection(1, "m.tga", 256, 1) +
           PlacementSection(1, 1, 0, 0) + PlacementSection(2, 1, 600, 600),
       Severity::kWarning, "placement-outside",
       "TexturePlacement_2 (TextureMapFile_1 at 600, 600) lies outside the target",
       "positions count from its south-west corner"},
      {"map never placed",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         // The map is listed in a section, but TotalTexturePlacements is 0.
         dir.WriteBytes("maps/m.tga", Picture(16, 24, 0x808080));
       },
       Main(16, "TotalTextureMapFiles=1\nTotalTexturePlacements=0\n") +
           GridSection(1, "flat.asc", 16) + MapSection(1, "m.tga", 16, 1),
       Severity::kWarning, "map-never-placed", "TextureMapFile_1 (maps/m.tga) is never placed",
       "MapId=1"},
      {"target cells without elevation", flat_grid,
       Main(512, kNoMaps) + GridSection(1, "flat.asc", 256), Severity::kWarning, "uncovered-cells",
       "196608 target cells (75%) lie in no elevation file's region", "the first is cell 256, 0"},
      // Every letter of the comment counts: all four edges are forced, not two.
      {"comment after a value", flat_grid,
       Main(16, kNoMaps) + GridSection(1, "flat.asc", 16) + "ForceEdges=NS ; north and south\n",
       Severity::kWarning, "trailing-comment",
       "[ElevationFile_1] ForceEdges: the value read is \"NS ; north and south\"",
       "the value is \"NS\""},
      // A value without a number takes the key's default (a whole number's: 0), silently.
      {"real number that is not a number", flat_grid,
       Main(16, kNoMaps + "GridResolutionInFeet=nan\n") + GridSection(1, "flat.asc", 16),
       Severity::kWarning, "not-a-number",
       "[ElevationData] GridResolutionInFeet: \"nan\" is not a number",
       "the build takes 1 instead, without a word (the key's default)"},
      {"multiplier of a grid that is not a number", flat_grid,
       Main(16, kNoMaps + "VerticalMultiplier=2\n") + GridSection(1, "flat.asc", 16) +
           "VerticalMultiplier=inf\n",
       Severity::kWarning, "not-a-number",
       "[ElevationFile_1] VerticalMultiplier: \"inf\" is not a number", "the build takes 2"},
      {"whole number that is not a number", flat_grid,
       Main(16, kNoMaps) +
           GridSection(1, "flat.asc", 16)
               .replace(GridSection(1, "flat.asc", 16).find("BaseX=0"), 7, "BaseX=abc"),
       Severity::kWarning, "not-a-number", "[ElevationFile_1] BaseX: \"abc\" is not a number",
       "the build takes 0 instead, without a word"},
      {"target side not a multiple of 16", flat_grid,
       Main(16, kNoMaps).replace(Main(16).find("Width=16"), 8, "Width=500") +
           GridSection(1, "flat.asc", 16),
       Severity::kError, "refusal", "invalid TotalTargetWidth 500",
       "TotalTargetWidth 500 is not a multiple of 16 from 16 to 16384 grid cells (496 or 512 "
       "would do)"},
      {"grey TGA grid of the wrong size",
       [](const TempDir& dir) {
         testing::TgaFields grey;
         grey.image_type = 3;
         grey.depth = 8;
         grey.width = grey.height = 513;
         // 8-bit grey, type 3, 513 pixels a side with every byte 0; the grid must be 257 x 257 and
         // true colour.
         dir.WriteBytes("grids/big.tga", testing::TgaFile(grey, std::vector<uint8_t>(513 * 513)));
       },
       "[ElevationData]\nTerrainType=PAGED\nTextureFormat=565\nElevationFormat=TGA\n"
       "ElevationPath=grids/\nTotalElevationFiles=1\nTotalTargetWidth=256\n"
       "TotalTargetBreadth=256\n" +
           kNoMaps + GridSection(1, "big.tga", 256),
       Severity::kError, "refusal", "grids/big.tga is not a 257*257 24 bit image",
       "found 513 x 513 pixels, 8 bits, type 3 (grey); expected 257 x 257 pixels, type 2 or 10"},
      {"grid file with the wrong letter case",
       [](const TempDir& dir) {
         // The file on disk is "Hill.asc", while the specifier names "hill.asc".
         dir.Write("grids/Hill.asc", AscGrid(17, [](int, int) { return 10.0; }));
       },
       Main(16, kNoMaps) + GridSection(1, "hill.asc", 16), Severity::kError, "refusal",
       "could not open grids/hill.asc (ElevationFile_1)",
       "Hill.asc is there: names are matched with their letter case"},
      {"texture map smaller than its coverage",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         // 32 pixels a side against 16 x 4 = 64.
         dir.WriteBytes("maps/m.tga", Picture(32, 24, 0x808080));
       },
       Main(16, "TotalTextureMapFiles=1\nTotalTexturePlacements=1\n") +
           GridSection(1, "flat.asc", 16) + MapSection(1, "m.tga", 16, 4) +
           PlacementSection(1, 1, 0, 0),
       Severity::kError, "refusal", "texture map too small: maps/m.tga",
       "found 32 x 32 pixels, 24 bits, type 2 (true colour); CoverageInGrids x PixelsPerGrid = 16 "
       "x 4 = 64 pixels a side"},
      {"multiplier beyond 32 bits", flat_grid,
       Main(16, kNoMaps) + GridSection(1, "flat.asc", 16) + "VerticalMultiplier=40000\n",
       Severity::kError, "refusal",
       "invalid VerticalMultiplier 40000 for ElevationFile_1: its elevations leave the 32-bit "
       "range",
       "keep it between -32768 and 32768"},
      {"grid resolution below zero", flat_grid,
       Main(16, kNoMaps + "GridResolutionInFeet=-5\n") + GridSection(1, "flat.asc", 16),
       Severity::kError, "refusal", "invalid GridResolutionInFeet -5", "found \"-5\""},
      {"a specifier that its own build would replace", flat_grid,
       Main(16, kNoMaps) + GridSection(1, "flat.asc", 16), Severity::kError, "refusal",
       "the build's output", "give the specifier the extension .ter", "t.trn"},
      // `check` said "no problems found", and the build cut the grid down to its log.
      {"a grid that is the build's own log",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         // A file with a grid's content at the build's log path, named from grids/ as
         // ../dunecast.log.
         dir.Write("dunecast.log", AscGrid(17, [](int, int) { return 10.0; }));
       },
       Main(16, kNoMaps) + GridSection(1, "../dunecast.log", 16), Severity::kError, "refusal",
       "grids/../dunecast.log (ElevationFile_1) is the build's own log",
       "the build truncates dunecast.log before it reads its inputs"},
      {"a map that is the build's output",
       [](const TempDir& dir) {
         dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
         dir.WriteBytes("maps/m.tga", Picture(16, 24, 0x808080));
         // A file is already at the output path of t.ter, and the map names it as ../t.trn.
         dir.WriteBytes("t.trn", Picture(16, 24, 0x808080));
       },
       Main(16, "TotalTextureMapFiles=1\nTotalTexturePlacements=1\n") +
           GridSection(1, "flat.asc", 16) + MapSection(1, "../t.trn", 16, 1) +
           PlacementSection(1, 1, 0, 0),
       Severity::kError, "refusal",
       "maps/../t.trn (TextureMapFile_1) is the build's output, which would replace it",
       "an input cannot be the build's own output"},
      {"ASC grid that is not square",
       [](const TempDir& dir) { dir.Write("grids/odd.asc", "Vertices: 290\nlist:\n"); },
       Main(16, kNoMaps) + GridSection(1, "odd.asc", 16), Severity::kError, "refusal",
       "ASC grid is not square in grids/odd.asc", "must be a square"},
  };
  for (const Trap& trap : traps) {
    SCOPED_TRACE(trap.name);
    TempDir dir;
    trap.files(dir);
    // The .ter is written after |files|, so a case's files cannot overwrite it.
    const std::string ter = dir.Write(trap.ter_name, trap.ter);
    const CheckReport report = CheckSpecifier(ter);
    const Finding* found = nullptr;
    for (const Finding& finding : report.findings) {
      // If several findings match, the last one is kept.
      if (finding.kind == trap.kind && finding.message.find(trap.message) != std::string::npos) {
        found = &finding;
      }
    }
    // On failure the whole report is printed as text, to show which findings there were.
    ASSERT_NE(found, nullptr) << FormatCheckText(report);
    EXPECT_EQ(found->severity, trap.severity);
    EXPECT_NE(found->hint.find(trap.hint), std::string::npos) << found->hint;
    // A warning lets the build through; a refusal stops it.
    EXPECT_EQ(report.HasErrors(), trap.severity == Severity::kError) << FormatCheckText(report);

    // The command line says the same, with the exit status that goes with it.
    const auto checked = RunDunecast({"check", ter});
    EXPECT_EQ(checked.exit_status, trap.severity == Severity::kError ? 1 : 0) << checked.out;
    EXPECT_NE(checked.out.find(trap.message), std::string::npos) << checked.out;

    // A refusal is the build's own message: the last line of a real build's log.
    const std::string log_before = ReadText(dir.File("dunecast.log"));
    const auto built = RunDunecast({"build", "-q", ter});
    EXPECT_EQ(built.exit_status, trap.severity == Severity::kError ? 1 : 0);
    if (trap.severity == Severity::kError) {
      // A specifier or an input that is the build's own log or output is refused before the
      // log is opened: the message is on the status line only, and the log as it was.
      const std::string log_text = ReadText(dir.File("dunecast.log"));
      const std::vector<std::string> log = SplitLines(log_text);
      // In the own-log case a dunecast.log already exists, so an unchanged log, not just an empty
      // one, means the build stopped before opening it.
      if (log.empty() || log_text == log_before) {
        EXPECT_NE(built.err.find(found->message), std::string::npos) << built.err;
      } else {
        EXPECT_EQ(log.back(), found->message);
      }
    }
  }
}

TEST(SpecifierCheck, JsonCarriesEveryFindingAndRepairsBytesThatAreNotUtf8) {
  TempDir dir;
  dir.Write("grids/flat.asc", AscGrid(17, [](int, int) { return 10.0; }));
  // The file name holds byte 0xFF and the TerrainType value ends in a comment with byte 0xFE,
  // neither of them UTF-8; the value with its comment gives one refusal and one trailing-comment
  // warning.
  const std::string ter =
      dir.Write("t\xff.ter", Main(16, kNoMaps).replace(Main(16).find("PAGED"), 5, "PAGED ; \xfe") +
                                 GridSection(1, "flat.asc", 16));
  const auto checked = RunDunecast({"check", "--json", ter});
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_NE(checked.out.find("\"errors\": 1"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("\"warnings\": 1"), std::string::npos);
  EXPECT_NE(checked.out.find("\"kind\": \"trailing-comment\""), std::string::npos);
  EXPECT_NE(checked.out.find("\"kind\": \"refusal\""), std::string::npos);
  EXPECT_NE(checked.out.find("\"line\": 2"), std::string::npos);
  // Invalid bytes come out as U+FFFD, never as themselves.
  EXPECT_EQ(checked.out.find('\xff'), std::string::npos);
  EXPECT_EQ(checked.out.find('\xfe'), std::string::npos);
  // EF BF BD is U+FFFD in UTF-8.
  EXPECT_NE(checked.out.find("\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
}  // namespace dunecast
