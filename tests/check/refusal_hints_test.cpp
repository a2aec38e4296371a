// Hints of refusals: every kind has one; a refusal met by `check` keeps the build's own message
// and gets its hint in full; a file that should be a TGA image is described from its first
// bytes.

#include "check/refusal_hints.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/format.h"
#include "check/specifier_check.h"
#include "colormap/palette_refusals.h"
#include "pipeline/budget_refusals.h"
#include "specifier/specifier_refusals.h"
#include "support/dunecast_process.h"
#include "support/test_support.h"
#include "support/tga_files.h"
#include "texture/texture_refusals.h"

namespace dunecast {
namespace {

using testing::PictureTga;
using testing::ReadText;
using testing::RunDunecast;
using testing::SplitLines;
using testing::TempDir;

// [ElevationData] of a PAGED 16 x 16-cell terrain with one flat ASC grid, |maps| texture maps,
// no placements and the given extra keys; |format| is its TextureFormat.
std::string Ter(int maps, const std::string& extra = "", const char* format = "565") {
  // |extra| goes in before the blank line that ends [ElevationData]. The map count is written as
  // given, so a negative one reaches the file, and no map section is written: Map adds one.
  return Format(
      "[ElevationData]\nTerrainType=PAGED\nTextureFormat=%s\nElevationFormat=ASC\n"
      "ElevationPath=grids/\nTextureMapPath=maps/\nTotalElevationFiles=1\n"
      "TotalTextureMapFiles=%d\nTotalTexturePlacements=0\nTotalTargetWidth=16\n"
      "TotalTargetBreadth=16\n%s\n[ElevationFile_1]\nName=flat.asc\nWidth=16\nBreadth=16\n",
      format, maps, extra.c_str());
}

// Always section 1, with a blank line before it so that it starts a section of its own.
std::string Map(const char* name, int coverage, int pixels) {
  return Format("\n[TextureMapFile_1]\nName=%s\nCoverageInGrids=%d\nPixelsPerGrid=%d\n", name,
                coverage, pixels);
}

void FlatGrid(const TempDir& dir) {
  // Four vertices at X = i % 2 and Y = i / 2: a 2 x 2 square of samples, every one at 1.
  std::string text = "Vertices: 4\nlist:\n";
  for (int i = 0; i < 4; ++i) text += Format("Vertex %d: X: %d Y: %d Z: 1\n", i, i % 2, i / 2);
  dir.Write("grids/flat.asc", text);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // After each replacement the search resumes past the inserted text, so a |to| that contains
  // |from| is not replaced over and over.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each refusal's message and hint, word for word ($DIR: the scratch folder, $TER: the .ter).
TEST(RefusalHints, RefusalsOfEachLayerKeepTheirMessageAndHint) {
  // |files| writes the inputs, and the .ter is written after it; |refusals| are in the order
  // `check` reports its errors, and the first is the one the build logs.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> files;
    std::string ter;
    std::vector<std::pair<const char*, const char*>> refusals;  // message, hint
  };
  // A main-section VerticalMultiplier, as in the pivot case, serves each grid that sets none of
  // its own, so ElevationFile_1 takes 1000 and ElevationAtEdge 1e6 pivots it beyond 32 bits.
  const Case cases[] = {
      {"palette file set missing",
       FlatGrid,
       Ter(0, "", "8") + "\n[TerrainPalette]\nTotalFileSets=2\nFileSet_1=s/*.tga\n",
       {{"cannot find FileSet_2 in section TerrainPalette in file $TER",
         "TotalFileSets counts the FileSet_n keys; FileSet_2 is missing (or NONE): each names a "
         "pattern such as samples\\*.tga"}}},
      {"negative count",
       FlatGrid,
       Ter(-2),
       {{"invalid TotalTextureMapFiles -2", "TotalTextureMapFiles -2: a count is 0 or more"}}},
      {"section missing",
       FlatGrid,
       Ter(1),
       {{"missing Name for TextureMapFile_1",
         "there is no [TextureMapFile_1] section (or it is empty), but TotalTextureMapFiles is "
         "1: one section per count"}}},
      {"map missing",
       FlatGrid,
       Ter(1) + Map("none.tga", 16, 1),
       {{"could not open maps/none.tga (TextureMapFile_1)",
         "no readable file at $DIR/maps/none.tga: TextureMapPath and Name are joined as written, "
         "relative to the .ter's folder"}}},
      {"map not square, two refusals",
       [](const TempDir& dir) {
         FlatGrid(dir);
         // 16 pixels wide and 32 high: not square, which gives both of the refusals below.
         dir.WriteBytes("maps/m.tga", PictureTga(16, 32, 24, false, [](int, int) { return 0; }));
       },
       Ter(1) + Map("m.tga", 16, 1),
       {{"maps/m.tga is not a square texture map",
         "found 16 x 32 pixels, 24 bits, type 2 (true colour); expected a square map"},
        {"maps/m.tga is not a valid TGA file (TextureMapFile_1)",
         "found 16 x 32 pixels, 24 bits, type 2 (true colour); expected a square TGA image of "
         "type 2 or 10 (true colour, plain or run-length), 16, 24 or 32 bits"}}},
      {"grid entry unreadable",
       [](const TempDir& dir) {
         // Four vertices are declared, but entry 1 has no words after it and the file ends there.
         dir.Write("grids/flat.asc", "Vertices: 4\nlist:\nVertex 0: X: 0 Y: 0 Z: 1\nVertex 1:\n");
       },
       Ter(0),
       {{"error attempting to read Vertex 1 in grids/flat.asc",
         "entry 1 (counted from 0) is not three words, X, a word, Y, a word, Z, such as Vertex "
         "12: X: 40.0 Y: 8.0 Z: 131.5; or the file ends early"}}},
      {"pivot beyond 32 bits",
       FlatGrid,
       Ter(0, "ElevationAtEdge=1e6\nVerticalMultiplier=1000\n"),
       {{"invalid ElevationAtEdge 1e+06 for ElevationFile_1: its elevations leave the 32-bit "
         "range",
         "ElevationAtEdge 1e+06 is the pivot of every grid's VerticalMultiplier; with the "
         "multiplier of ElevationFile_1 it takes elevations beyond 32 bits"}}},
      {"map larger than its coverage",
       [](const TempDir& dir) {
         FlatGrid(dir);
         // 64 pixels a side against 16 x 1 = 16.
         dir.WriteBytes("maps/m.tga", PictureTga(64, 64, 24, false, [](int, int) { return 0; }));
       },
       Ter(1) + Map("m.tga", 16, 1),
       {{"texture map too large: maps/m.tga",
         "found 64 x 64 pixels, 24 bits, type 2 (true colour); CoverageInGrids x PixelsPerGrid = "
         "16 x 1 = 16 pixels a side is less than the map has"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no file carries over between cases.
    TempDir dir;
    c.files(dir);
    const std::string ter = dir.Write("t.ter", c.ter);
    std::vector<std::pair<std::string, std::string>> expected, found;
    for (const auto& [message, hint] : c.refusals) {
      // $TER is replaced before $DIR; the .ter's path holds no "$DIR", so the order gives the same
      // text either way.
      expected.emplace_back(Replace(Replace(message, "$TER", ter), "$DIR", dir.path()),
                            Replace(Replace(hint, "$TER", ter), "$DIR", dir.path()));
    }
    // Warnings are left out: only errors, with their hints, are compared.
    for (const Finding& finding : CheckSpecifier(ter).findings) {
      if (finding.severity == Severity::kError) found.emplace_back(finding.message, finding.hint);
    }
    EXPECT_EQ(found, expected);
    // The build's log ends with the first of them.
    ASSERT_EQ(RunDunecast({"build", "-q", ter}).exit_status, 1);
    // The build stops at its first refusal, so its log ends with the first expected message, not
    // with the last.
    EXPECT_EQ(SplitLines(ReadText(dir.File("dunecast.log"))).back(), expected.front().first);
  }
}

// Every kind a layer declares has its hint; a kind added to a layer without one fails here.
TEST(RefusalHints, EveryKindOfRefusalHasAHint) {
  // The four layers' lists are joined in one vector, so every check below covers all of them.
  std::vector<const RefusalKind*> kinds;
  for (const auto& list : {std::span<const RefusalKind* const>(kSpecifierRefusals),
                           std::span<const RefusalKind* const>(kPaletteRefusals),
                           std::span<const RefusalKind* const>(kTextureRefusals),
                           std::span<const RefusalKind* const>(kBudgetRefusals)}) {
    kinds.insert(kinds.end(), list.begin(), list.end());
  }
  // The lists hold every kind declared in the layers' refusal headers.
  size_t declared = 0;
  // Declarations are counted in the headers' source text: each "inline constexpr RefusalKind "
  // counts once, so a kind declared another way is not counted and a kind missing from a list
  // makes the two counts differ.
  for (const char* header : {"specifier/specifier_refusals.h", "colormap/palette_refusals.h",
                             "texture/texture_refusals.h", "pipeline/budget_refusals.h"}) {
    const std::string text = ReadText(std::string(DUNECAST_SOURCE_DIR) + "/src/" + header);
    for (size_t at = text.find("inline constexpr RefusalKind "); at != std::string::npos;
         at = text.find("inline constexpr RefusalKind ", at + 1)) {
      ++declared;
    }
  }
  EXPECT_EQ(kinds.size(), declared);

  std::set<std::string> ids;
  for (const RefusalKind* kind : kinds) {
    SCOPED_TRACE(kind->id);
    EXPECT_TRUE(ids.insert(kind->id).second) << "the id of another kind";
    std::vector<std::string> fields;
    // Fills each conversion of the format so that a message can be made: "x" for %s and "7" for
    // any other, while "%%" takes none; "invalid %s %d" gets {"x", "7"}.
    for (const char* c = kind->format; *c != '\0'; ++c) {
      if (*c == '%' && *++c != '%') fields.push_back(*c == 's' ? "x" : "7");
    }
    // The second argument is empty, so a hint may not depend on anything but the refusal itself.
    EXPECT_NE(HintForRefusal(RefusalOf(*kind, fields), {}), "");
  }
  // Without its kind a message gets no hint, whatever it says.
  EXPECT_EQ(HintForRefusal(FailureText("invalid TotalTargetWidth 500"), {}), "");
}

TEST(RefusalHints, ImageFilesAreDescribedFromTheirFirstBytes) {
  // Only type, depth, width and height are set; the rest of the header keeps TgaFields' defaults.
  const auto header = [](uint8_t type, uint8_t depth, int width, int height) {
    testing::TgaFields fields;
    fields.image_type = type;
    fields.depth = depth;
    fields.width = width;
    fields.height = height;
    return testing::TgaHeaderBytes(fields);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* description;
  };
  const Case cases[] = {
      {"run-length colour", header(10, 32, 300, 200),
       "300 x 200 pixels, 32 bits, type 10 "
       "(run-length true colour)"},
      // Types and sizes no TGA reader of the build accepts are described all the same.
      {"colour-mapped", header(1, 8, 40000, 2), "40000 x 2 pixels, 8 bits, type 1 (colour-mapped)"},
      {"unknown type", header(7, 24, 1, 1), "1 x 1 pixels, 24 bits, type 7 (unknown)"},
      {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "a PNG picture, not TGA"},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "a JPEG picture, not TGA"},
      {"short", {2, 0, 2, 0, 0}, "5 bytes, less than a TGA header"},
  };
  // One folder for all cases: each case writes over the same f.tga.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeImageFile(dir.WriteBytes("f.tga", c.bytes)), c.description);
  }
  // none.tga is never written.
  EXPECT_EQ(DescribeImageFile(dir.File("none.tga")), "no readable file");
}

}  // namespace
}  // namespace dunecast
