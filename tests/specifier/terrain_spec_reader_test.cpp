/*
 * Drives the .ter specifier from text through to a finished build and checks each refusal, each
 * default and each derived value. Render applies Set and Drop edits to a standard PAGED specifier,
 * and WriteInputs puts good and broken grid and TGA files beside it in a TempDir. RunBuild runs
 * ProcessTerrainFile there and gathers the log file, the lines of a Statuses sink and the
 * directory listing. In the refusal table, each message must end both the log and the status
 * lines, and no .trn may remain. ReadSpec stops after ReadTerrainSpec, and ParseTerrainSpec is
 * checked on its own for what it keeps and what it derives.
 */
#include "specifier/terrain_spec_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/paths.h"
#include "pipeline/build_driver.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::PictureTga;
using testing::TempDir;
using testing::TgaFields;
using testing::TgaFile;

// Keeps each status text in the order it arrives and ignores the flag. The tests compare the last
// line with the log's last line.
class Statuses final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// One change to the standard specifier: a key set to a value, or removed (no value).
struct Edit {
  std::string section;
  std::string key;
  // When this is nullopt, the key is removed. An empty string instead sets the key to empty, and
  // for TerrainType that value is refused while a removed key is not.
  std::optional<std::string> value;
};

Edit Set(std::string section, std::string key, std::string value) {
  return {std::move(section), std::move(key), std::move(value)};
}
Edit Drop(std::string section, std::string key) {
  return {std::move(section), std::move(key), std::nullopt};
}

using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// A complete PAGED specifier with one grid, one map and one placement.
std::vector<Section> StandardSpecifier() {
  // A Width and Breadth of 16 match grid.asc, which is written as 17 x 17 samples and so holds 16
  // cells on a side. The targets are also 16, and MapId 1 names the single map.
  return {
      {"ElevationData",
       {{"TerrainType", "PAGED"},
        {"TextureFormat", "565"},
        {"ElevationFormat", "ASC"},
        {"TotalElevationFiles", "1"},
        {"TotalTextureMapFiles", "1"},
        {"TotalTexturePlacements", "1"},
        {"TotalTargetWidth", "16"},
        {"TotalTargetBreadth", "16"}}},
      {"ElevationFile_1", {{"Name", "grid.asc"}, {"Width", "16"}, {"Breadth", "16"}}},
      {"TextureMapFile_1",
       {{"Name", "map.tga"}, {"CoverageInGrids", "16"}, {"PixelsPerGrid", "4"}}},
      {"TexturePlacement_1", {{"MapId", "1"}, {"XIndex", "0"}, {"YIndex", "0"}}},
  };
}

// Edits apply in order. A section that is not present is appended after the others, and a key that
// is set again is erased and re-added at the end of its section. The sections are then written out
// as [name] and key=value lines.
std::string Render(const std::vector<Edit>& edits) {
  std::vector<Section> sections = StandardSpecifier();
  for (const Edit& edit : edits) {
    auto section = sections.begin();
    while (section != sections.end() && section->first != edit.section) ++section;
    // A new section, for example TextureMapFile_2, is written after TexturePlacement_1.
    if (section == sections.end()) section = sections.insert(sections.end(), {edit.section, {}});
    auto& keys = section->second;
    auto key = keys.begin();
    while (key != keys.end() && key->first != edit.key) ++key;
    // Erasing before adding keeps at most one entry per key. Dropping a key that is absent changes
    // nothing.
    if (key != keys.end()) keys.erase(key);
    if (edit.value) keys.emplace_back(edit.key, *edit.value);
  }
  std::string text;
  for (const auto& [name, keys] : sections) {
    text += "[" + name + "]\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
  }
  return text;
}

// side x side samples one unit apart.
std::string AscGrid(int side, int count_claimed = -1) {
  // count_claimed replaces only the header count; the entries stay side * side. AscGrid(17, 8)
  // claims 8 while holding 289 entries.
  std::string text =
      Format("Vertices: %d\nVertex list:\n", count_claimed >= 0 ? count_claimed : side * side);
  for (int i = 0; i < side * side; ++i) {
    // Entry i sits at x = i % side and y = i / side, so with side 17 entry 18 lands at (1, 1).
    // Every z is 20.
    text += Format("Vertex %d: X: %d.0 Y: %d.0 Z: 20.0\n", i, i % side, i / side);
  }
  return text;
}

std::vector<uint8_t> Grey(int side, int depth = 24) {
  return PictureTga(side, side, depth, false, [](int, int) { return 0x404040u; });
}

// The files that the specifiers name, beside the .ter file.
void WriteInputs(const TempDir& dir) {
  dir.Write("grid.asc", AscGrid(17));
  // Only the lowercase vertices: is present, so the marker is missing.
  dir.Write("novertices.asc", "Mesh: none\nvertices: 289\n");
  dir.Write("empty.asc", "");
  // This file claims 8 vertices, which is not a square count.
  dir.Write("notsquare.asc", AscGrid(17, 8));
  // A single vertex, which the reader refuses as numVertices.
  dir.Write("one.asc", AscGrid(1));
  // This file claims a million vertices with only 289 entries behind them.
  dir.Write("huge.asc", AscGrid(17, 1000000));
  const std::string four = AscGrid(2);
  // AscGrid(2) ends with Z: 20.0 and a newline. Dropping six characters leaves Vertex 3 without
  // its z.
  dir.Write("truncated.asc", four.substr(0, four.size() - 6));
  dir.WriteBytes("map.tga", Grey(4));
  // A 4 x 2 picture, which is refused as a texture map because it is not square.
  dir.WriteBytes("wide.tga", PictureTga(4, 2, 24, false, [](int, int) { return 0u; }));
  dir.WriteBytes("small.tga", Grey(4));
  // The side is right, but the 32-bit depth is refused where a 24-bit height image is needed.
  dir.WriteBytes("grid32.tga", Grey(257, 32));
  TgaFields zero;
  zero.width = zero.height = 0;
  // A header with a zero width and height and no pixel data.
  dir.WriteBytes("zero.tga", TgaFile(zero, {}));
  std::vector<uint8_t> cut = Grey(257);
  // Half of a 257 x 257 grey image: the header is complete, but the pixel data is cut off.
  cut.resize(cut.size() / 2);
  dir.WriteBytes("cut.tga", cut);
  // Twelve bytes, shorter than the 18-byte TGA header.
  cut.resize(12);
  dir.WriteBytes("headercut.tga", cut);
  TgaFields rle;
  // In the TGA format, image type 10 is run-length-encoded truecolor.
  rle.image_type = 10;
  rle.width = rle.height = 257;
  std::vector<uint8_t> runs;
  // Each 0xFF packet is a run of 0x7F + 1 = 128 pixels of colour 1, 2, 3. 516 packets make 66048
  // pixels, one short of 257 * 257 = 66049. The final 0x81 packet adds 2 more, which reaches
  // 66050.
  for (int i = 0; i < 516; ++i) runs.insert(runs.end(), {0xFF, 1, 2, 3});  // 66048 pixels
  runs.insert(runs.end(), {0x81, 1, 2, 3});                                // two, one too many
  dir.WriteBytes("rle.tga", TgaFile(rle, runs));
  TgaFields huge;  // a legal TGA size, beyond what the tool holds
  huge.width = huge.height = 16385;
  // The header claims 16385 x 16385 and no pixels follow. As a texture map it is refused as not a
  // valid TGA.
  dir.WriteBytes("huge.tga", TgaFile(huge, {}));
}

// log holds the lines of dunecast.log, statuses holds what the sink received, and files lists the
// directory after the build.
struct Outcome {
  bool ok = false;
  std::vector<std::string> log;
  std::vector<std::string> statuses;
  std::vector<std::string> files;
};

Outcome RunBuild(const TempDir& dir, const std::string& ter_text) {
  // Each call rewrites terrain.ter in the same directory, so one set of inputs serves every case.
  // The log is then read from dunecast.log beside it, which is where LogPathFor places it.
  const std::string ter = dir.Write("terrain.ter", ter_text);
  Statuses sink;
  BuildOptions options;
  options.status = &sink;
  Outcome outcome;
  outcome.ok = ProcessTerrainFile(ter, options);
  outcome.log = testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  outcome.statuses = sink.lines;
  outcome.files = testing::ListDirectory(dir.path());
  return outcome;
}

// The .trn file or its temporary.
bool HasTrnOrTemporary(const std::vector<std::string>& files) {
  // A substring test catches the finished terrain.trn and a temporary with .trn in its name alike.
  for (const std::string& name : files) {
    if (name.find(".trn") != std::string::npos) return true;
  }
  return false;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, and the text comes back unchanged when from is absent.
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(TerrainSpecReader, EveryRefusalEndsTheBuildWithItsMessage) {
  const char* E = "ElevationData";
  const char* F = "ElevationFile_1";
  const char* M = "TextureMapFile_1";
  const char* P = "TexturePlacement_1";
  // Where a case holds two faults, the message shows which one is checked first: TotalTargetWidth
  // before ElevationFormat, the elevation files before a bad TotalTextureMapFiles, Width before
  // Breadth, and XIndex before YIndex. A count of 0 and a MapId of 0 read as not specified. Values
  // are echoed as the reader formats them, so 1e999 shows as inf and -1e30 as -1e+30. A
  // VerticalMultiplier set in ElevationData is reported against ElevationFile_1, which inherits
  // it.
  const struct {
    std::vector<Edit> edits;
    std::string message;  // $TER stands for the .ter path
  } cases[] = {
      {{Set(E, "TerrainType", "ROAD")},
       "unrecognized TerrainType ROAD in section ElevationData in file $TER"},
      {{Set(E, "TextureFormat", "None")},
       "cannot find TextureFormat in section ElevationData in file $TER"},
      {{Set(E, "TextureFormat", "444")},
       "unrecognized TextureFormat 444 in section ElevationData in file $TER"},
      {{Drop(E, "TotalElevationFiles")}, "TotalElevationFiles not specified"},
      {{Set(E, "TotalElevationFiles", "0")}, "TotalElevationFiles not specified"},
      {{Drop(E, "TotalTextureMapFiles")}, "TotalTextureMapFiles not specified"},
      {{Drop(E, "TotalTexturePlacements")}, "TotalTexturePlacements not specified"},
      {{Drop(E, "TotalTargetWidth")}, "TotalTargetWidth not specified"},
      {{Drop(E, "TotalTargetBreadth")}, "TotalTargetBreadth not specified"},
      {{Set(E, "TotalTargetWidth", "24")}, "invalid TotalTargetWidth 24"},
      {{Set(E, "TotalTargetWidth", "-16")}, "invalid TotalTargetWidth -16"},
      {{Set(E, "TotalTargetBreadth", "8")}, "invalid TotalTargetBreadth 8"},
      // Sizes beyond the largest target are refused before the tree is made.
      {{Set(E, "TotalTargetWidth", "16400")}, "invalid TotalTargetWidth 16400"},
      {{Set(E, "TotalTargetBreadth", "2147483632")}, "invalid TotalTargetBreadth 2147483632"},
      {{Set(E, "TotalTargetWidth", "24"), Drop(E, "ElevationFormat")},
       "invalid TotalTargetWidth 24"},
      {{Drop(E, "ElevationFormat")}, "ElevationFormat not specified"},
      {{Set(E, "ElevationFormat", "none")}, "invalid ElevationFormat none"},
      {{Set(E, "TotalElevationFiles", "-2")}, "invalid TotalElevationFiles -2"},
      {{Set(E, "TotalElevationFiles", "2000000000")}, "missing Name for ElevationFile_2"},
      {{Drop(F, "Name")}, "missing Name for ElevationFile_1"},
      {{Set(F, "Name", "absent.asc")}, "could not open absent.asc (ElevationFile_1)"},
      {{Set(E, "ElevationPath", "grids\\")}, "could not open grids\\grid.asc (ElevationFile_1)"},
      {{Set(F, "Name", "novertices.asc")},
       "novertices.asc is not a valid ASC file (ElevationFile_1)"},
      {{Set(F, "Name", "empty.asc")}, "empty.asc is not a valid ASC file (ElevationFile_1)"},
      {{Set(E, "ElevationFormat", "DEM")}, "grid.asc is not a valid DEM file (ElevationFile_1)"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "small.tga")},
       "small.tga is not a 257*257 24 bit image"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "grid32.tga")},
       "grid32.tga is not a 257*257 24 bit image"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "zero.tga")},
       "zero.tga is not a 257*257 24 bit image"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "headercut.tga")},
       "headercut.tga is not a 257*257 24 bit image"},
      {{Drop(F, "Width")}, "Width not specified for ElevationFile_1"},
      {{Drop(F, "Breadth")}, "Breadth not specified for ElevationFile_1"},
      {{Set(F, "Width", "-16"), Set(F, "Breadth", "-16")}, "invalid Width -16 for ElevationFile_1"},
      {{Set(F, "Breadth", "-1")}, "invalid Breadth -1 for ElevationFile_1"},
      {{Set(F, "Width", "16385")}, "invalid Width 16385 for ElevationFile_1"},
      {{Set(F, "Breadth", "2147483647")}, "invalid Breadth 2147483647 for ElevationFile_1"},
      {{Set(F, "BaseX", "2147483647")}, "invalid BaseX 2147483647 for ElevationFile_1"},
      {{Set(F, "BaseY", "-16385")}, "invalid BaseY -16385 for ElevationFile_1"},
      {{Set(E, "TotalTextureMapFiles", "-2")}, "invalid TotalTextureMapFiles -2"},
      {{Set(E, "TotalTextureMapFiles", "-2"), Drop(F, "Name")}, "missing Name for ElevationFile_1"},
      {{Drop(M, "Name")}, "missing Name for TextureMapFile_1"},
      {{Set(M, "Name", "absent.tga")}, "could not open absent.tga (TextureMapFile_1)"},
      {{Set(M, "Name", "grid.asc")}, "grid.asc is not a valid TGA file (TextureMapFile_1)"},
      {{Set(M, "Name", "zero.tga")}, "zero.tga is not a valid TGA file (TextureMapFile_1)"},
      {{Set(M, "Name", "headercut.tga")},
       "headercut.tga is not a valid TGA file (TextureMapFile_1)"},
      {{Drop(M, "CoverageInGrids")}, "CoverageInGrids not specified for TextureMapFile_1"},
      {{Drop(M, "PixelsPerGrid")}, "PixelsPerGrid not specified for TextureMapFile_1"},
      {{Set(M, "CoverageInGrids", "-3")}, "invalid CoverageInGrids -3 for TextureMapFile_1"},
      {{Set(M, "CoverageInGrids", "16385")}, "invalid CoverageInGrids 16385 for TextureMapFile_1"},
      {{Set(M, "Name", "huge.tga")}, "huge.tga is not a valid TGA file (TextureMapFile_1)"},
      {{Set(E, "TerrainType", "National")}, "NATIONAL terrain needs two texture maps"},
      {{Set(E, "TerrainType", "NATIONAL"), Drop(M, "Name")}, "missing Name for TextureMapFile_1"},
      {{Set(E, "TotalTexturePlacements", "-5")}, "invalid TotalTexturePlacements -5"},
      {{Drop(P, "MapId")}, "MapId not specified for TexturePlacement_1"},
      {{Set(P, "MapId", "0")}, "MapId not specified for TexturePlacement_1"},
      {{Set(P, "MapId", "2")}, "invalid TextureMapId for TexturePlacement_1"},
      {{Set(P, "MapId", "-3")}, "invalid TextureMapId for TexturePlacement_1"},
      {{Set(P, "MapId", "-2147483648")}, "invalid TextureMapId for TexturePlacement_1"},
      {{Drop(P, "XIndex")}, "XIndex not specified for TexturePlacement_1"},
      {{Drop(P, "YIndex")}, "YIndex not specified for TexturePlacement_1"},
      {{Set(P, "XIndex", "-2"), Set(P, "YIndex", "-2")},
       "invalid TextureXIndex -2 for TexturePlacement_1"},
      {{Set(P, "YIndex", "-2")}, "invalid TextureYIndex -2 for TexturePlacement_1"},
      {{Set(P, "Transform", "X")}, "invalid Transform for TexturePlacement_1"},
      // Values that would make a broken file: an infinite, negative or vanishing unit size.
      {{Set(E, "GridResolutionInFeet", "1e999")}, "invalid GridResolutionInFeet 1e999"},
      {{Set(E, "GridResolutionInFeet", "-5")}, "invalid GridResolutionInFeet -5"},
      {{Set(E, "GridResolutionInFeet", "1e-60")}, "invalid GridResolutionInFeet 1e-60"},
      // Refusals of the grid readers, once the whole specifier has passed.
      {{Set(F, "Name", "notsquare.asc")}, "ASC grid is not square in notsquare.asc"},
      {{Set(F, "Name", "one.asc")}, "error attempting to read numVertices in one.asc"},
      {{Set(F, "Name", "huge.asc")}, "unable to allocate memory for 1000000 vertices"},
      {{Set(F, "Name", "truncated.asc")}, "error attempting to read Vertex 3 in truncated.asc"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "cut.tga")},
       "cut.tga is not a 257*257 24 bit image"},
      {{Set(E, "ElevationFormat", "TGA"), Set(F, "Name", "rle.tga")},
       "rle.tga is not a 257*257 24 bit image"},
      // Scalings whose elevations, ranges or delta maxima would leave 32 bits, once the grid
      // gives the pivot its units.
      {{Set(E, "VerticalMultiplier", "40000")},
       "invalid VerticalMultiplier 40000 for ElevationFile_1: its elevations leave the 32-bit "
       "range"},
      {{Set(F, "VerticalMultiplier", "-1e30")},
       "invalid VerticalMultiplier -1e+30 for ElevationFile_1: its elevations leave the 32-bit "
       "range"},
      {{Set(F, "VerticalMultiplier", "1e999")},
       "invalid VerticalMultiplier inf for ElevationFile_1: its elevations leave the 32-bit "
       "range"},
      {{Set(F, "Base", "100000"), Set(F, "VerticalMultiplier", "1000")},
       "invalid Base 100000 for ElevationFile_1: its elevations leave the 32-bit range"},
      {{Set(E, "ElevationAtEdge", "1e9"), Set(F, "VerticalMultiplier", "3")},
       "invalid ElevationAtEdge 1e+09 for ElevationFile_1: its elevations leave the 32-bit range"},
  };
  // One directory holds every input, and each case rewrites only terrain.ter and runs the whole
  // build again.
  TempDir dir;
  WriteInputs(dir);
  for (const auto& c : cases) {
    const std::string text = Render(c.edits);
    SCOPED_TRACE(text);
    const Outcome outcome = RunBuild(dir, text);
    EXPECT_FALSE(outcome.ok);
    ASSERT_FALSE(outcome.log.empty());
    // $TER becomes the full path that the build was given, the same path that
    // dir.File("terrain.ter") returns.
    EXPECT_EQ(outcome.log.back(), Replace(c.message, "$TER", dir.File("terrain.ter")));
    // The refusal must reach the status sink as well as the log. ANonSquareMapReportsTwoErrors is
    // the one case where the two differ.
    EXPECT_EQ(outcome.statuses.back(), outcome.log.back());
    // No .trn and no temporary may remain, even when a grid reader refuses after the specifier
    // itself has passed.
    EXPECT_FALSE(HasTrnOrTemporary(outcome.files));
  }
}

TEST(TerrainSpecReader, ANonSquareMapReportsTwoErrors) {
  TempDir dir;
  WriteInputs(dir);
  // wide.tga is 4 x 2 pixels, so the map is both not square and not accepted as a TGA texture map.
  const Outcome outcome = RunBuild(dir, Render({Set("TextureMapFile_1", "Name", "wide.tga")}));
  EXPECT_FALSE(outcome.ok);
  // The first error closes the log; the status line shows the second.
  EXPECT_EQ(outcome.log.back(), "wide.tga is not a square texture map");
  EXPECT_EQ(outcome.statuses.back(), "wide.tga is not a valid TGA file (TextureMapFile_1)");
}

TEST(TerrainSpecReader, FilesWrittenAsPeopleWriteThemAreRead) {
  // Sections in another order, keys in other case, blanks around '=', CRLF line ends, a
  // byte-order mark, comments; paths with backslashes resolved against the .ter directory.
  TempDir dir;
  dir.Write("grids/hill.asc", AscGrid(17));
  // The text opens with the UTF-8 byte-order mark and a ; comment line. Zero maps and zero
  // placements let TextureMapPath be NONE.
  const std::string text =
      "\xEF\xBB\xBF; made by hand\r\n"
      "[elevationfile_1]\r\n"
      "NAME = hill.asc\r\n"
      "width=16\r\n"
      "BREADTH =  16\r\n"
      "\r\n"
      "[ELEVATIONDATA]\r\n"
      "texturemappath = NONE\r\n"
      "ElevationPath = grids\\\r\n"
      "terraintype = paged\r\n"
      "TEXTUREFORMAT=565\r\n"
      "elevationformat = asc\r\n"
      "TotalElevationFiles = 1\r\n"
      "TOTALTEXTUREMAPFILES=0\r\n"
      "totaltextureplacements = 0\r\n"
      "TotalTargetWidth = 16\r\n"
      "TotalTargetBreadth=16\r\n";
  const Outcome outcome = RunBuild(dir, text);
  ASSERT_TRUE(outcome.ok) << outcome.log.back();
  // The log names the grid by the joined path exactly as written, backslash included.
  EXPECT_NE(std::find(outcome.log.begin(), outcome.log.end(),
                      "Reading ASC grid grids\\hill.asc for ElevationFile_1"),
            outcome.log.end());
  // The .trn lands beside the .ter, named after it.
  EXPECT_TRUE(testing::Exists(dir.File("terrain.trn")));
}

struct SpecRead {
  bool ok = false;
  std::string last;
  TerrainSpec spec;
};

SpecRead ReadSpec(const TempDir& dir, const std::string& text) {
  const std::string ter = dir.Write("terrain.ter", text);
  Statuses sink;
  Reporter reporter(&sink);
  SpecRead read;
  // This runs only ReadTerrainSpec, with no build. Reports go through a Reporter to the sink, and
  // last keeps the final status line for failure output; it is empty when nothing was reported.
  read.ok = ReadTerrainSpec(reporter, ter, DirectoryPrefix(ter), "ElevationData", read.spec);
  read.last = sink.lines.empty() ? "" : sink.lines.back();
  return read;
}

TEST(TerrainSpecReader, ValuesAndDefaults) {
  TempDir dir;
  WriteInputs(dir);
  dir.Write("maps/gridshill.asc", AscGrid(17));
  dir.Write("none", AscGrid(17));

  // Only the required keys: every other key takes its default.
  SpecRead read = ReadSpec(dir, Render({Set("ElevationData", "TerrainType", "")}));
  ASSERT_FALSE(read.ok);  // an empty TerrainType is not a terrain type
  // Dropping the key, unlike emptying it, is accepted and gives the Track default, code 1.
  read = ReadSpec(dir, Render({Drop("ElevationData", "TerrainType")}));
  ASSERT_TRUE(read.ok) << read.last;
  const TerrainSpec& spec = read.spec;
  EXPECT_EQ(spec.TerrainType, kTerrainTrack);
  EXPECT_FALSE(spec.NationalTerrain);
  EXPECT_EQ(spec.TextureFormat, kTexture565);
  EXPECT_EQ(spec.TextureBits, 16);
  EXPECT_EQ(spec.TextureBytesPerPixel, 2);
  EXPECT_EQ(spec.ElevationFormat, kElevationAsc);
  // Geometries are shared by default and textures are not. The NATIONAL parse below turns sharing
  // off with ShareGeometries=0.
  EXPECT_EQ(spec.ShareGeometries, 1);
  EXPECT_EQ(spec.ShareTextures, 0);
  EXPECT_EQ(spec.UpPropagateTextures, 0);
  EXPECT_EQ(spec.UnitSizeInFeet, 1.0f / 256);
  EXPECT_EQ(spec.ElevationAtEdge, -1.0f);
  ASSERT_EQ(spec.ElevationFiles.size(), 1u);
  const ElevationFileRecord& file = spec.ElevationFiles[0];
  EXPECT_EQ(file.Path, "grid.asc");
  // Path keeps the name as written, while OpenPath resolves it against the .ter's directory.
  EXPECT_EQ(file.OpenPath, dir.File("grid.asc"));
  EXPECT_EQ(file.BaseX, 0);
  EXPECT_EQ(file.Base, 0.0f);
  EXPECT_EQ(file.VerticalMultiplier, 1.0f);
  EXPECT_EQ(file.ForceEdges, 0u);
  ASSERT_EQ(spec.TextureMapFiles.size(), 1u);
  EXPECT_EQ(spec.TextureMapFiles[0].PixelsPerGrid, 4);
  ASSERT_EQ(spec.TexturePlacements.size(), 1u);
  // MapId 1 in the file is stored as 0, one less. MapId 2 below becomes 1.
  EXPECT_EQ(spec.TexturePlacements[0].MapId, 0);
  EXPECT_EQ(spec.TexturePlacements[0].Transform, 0);

  // Terrain types and their codes; only NATIONAL sets the flag.
  for (const auto& [name, code, national] : {std::tuple{"baja", 3, false},
                                             {"BAHA", 3, false},
                                             {"quarry", 2, false},
                                             {"Track", 1, false},
                                             {"PAGED", 0, false}}) {
    // Names match in any case, and BAHA is taken as well as baja. Both give 3, the same code as
    // National, which alone also sets the flag.
    read = ReadSpec(dir, Render({Set("ElevationData", "TerrainType", name)}));
    ASSERT_TRUE(read.ok) << name;
    EXPECT_EQ(read.spec.TerrainType, code) << name;
    EXPECT_EQ(read.spec.NationalTerrain, national) << name;
  }
  // NATIONAL passes once a second map exists. That map's CoverageInGrids of 0 and PixelsPerGrid of
  // -7 do not stop this read, and Transform hv gives 3.
  read = ReadSpec(dir, Render({Set("ElevationData", "TerrainType", "National"),
                               Set("ElevationData", "TotalTextureMapFiles", "2"),
                               Set("TextureMapFile_2", "Name", "map.tga"),
                               Set("TextureMapFile_2", "CoverageInGrids", "0"),
                               Set("TextureMapFile_2", "PixelsPerGrid", "-7"),
                               Set("TexturePlacement_1", "MapId", "2"),
                               Set("TexturePlacement_1", "Transform", "hv")}));
  ASSERT_TRUE(read.ok) << read.last;
  EXPECT_EQ(read.spec.TerrainType, 3);
  EXPECT_TRUE(read.spec.NationalTerrain);
  EXPECT_EQ(read.spec.TexturePlacements[0].MapId, 1);  // the last map
  EXPECT_EQ(read.spec.TexturePlacements[0].Transform, 3);

  // Texture formats.
  for (const auto& [name, code, bits, bytes] :
       {std::tuple{"888", 1, 24, 3}, {"555", 2, 15, 2}, {"8", 4, 8, 1}, {"fif", 5, 24, 3}}) {
    // 888 gives code 1 with 24 bits in 3 bytes, 555 code 2 with 15 bits in 2, 8 code 4 with one
    // byte, and fif code 5 with 24 bits in 3. The default 565 gives 16 bits in 2.
    read = ReadSpec(dir, Render({Set("ElevationData", "TextureFormat", name)}));
    ASSERT_TRUE(read.ok) << name;
    EXPECT_EQ(read.spec.TextureFormat, code);
    EXPECT_EQ(read.spec.TextureBits, bits);
    EXPECT_EQ(read.spec.TextureBytesPerPixel, bytes);
  }

  // Real keys: 0 takes the default; a file's multiplier defaults to the main section's.
  read = ReadSpec(
      dir, Render({Set("ElevationData", "GridResolutionInFeet", "0"),
                   Set("ElevationData", "ElevationAtEdge", "0"),
                   Set("ElevationData", "VerticalMultiplier", "2.5"),
                   Set("ElevationFile_1", "VerticalMultiplier", "0"),
                   Set("ElevationFile_1", "Base", "1.5"), Set("ElevationFile_1", "BaseX", "-3"),
                   Set("ElevationFile_1", "ForceEdges", "S,w")}));
  ASSERT_TRUE(read.ok) << read.last;
  EXPECT_EQ(read.spec.UnitSizeInFeet, 1.0f / 256);
  EXPECT_EQ(read.spec.ElevationAtEdge, -1.0f);
  EXPECT_EQ(read.spec.ElevationFiles[0].VerticalMultiplier, 2.5f);
  EXPECT_EQ(read.spec.ElevationFiles[0].Base, 1.5f);
  EXPECT_EQ(read.spec.ElevationFiles[0].BaseX, -3);
  // ForceEdges letters match in any case and the comma between them is passed over, so S,w sets
  // the south and west flags.
  EXPECT_EQ(read.spec.ElevationFiles[0].ForceEdges, kForceSouth | kForceWest);
  read = ReadSpec(dir, Render({Set("ElevationData", "GridResolutionInFeet", "10"),
                               Set("ElevationData", "ElevationAtEdge", "25"),
                               Set("ElevationFile_1", "ForceEdges", "nsew")}));
  ASSERT_TRUE(read.ok) << read.last;
  // UnitSizeInFeet is GridResolutionInFeet / 256, so 10 gives 10 / 256. A value of 0 or an absent
  // key counts as 1, which gives 1 / 256.
  EXPECT_EQ(read.spec.UnitSizeInFeet, 10.0f / 256);
  EXPECT_EQ(read.spec.ElevationAtEdge, 25.0f);
  // nsew sets all four flags, which together make 15.
  EXPECT_EQ(read.spec.ElevationFiles[0].ForceEdges, 15u);

  // Prefix and Name are joined as they stand; "none" in lower case is a file name.
  read = ReadSpec(dir, Render({Set("ElevationData", "ElevationPath", "maps\\grids"),
                               Set("ElevationFile_1", "Name", "hill.asc")}));
  // The join adds no separator, so maps\\grids and hill.asc give maps\\gridshill.asc. The open
  // path turns the backslash into a directory step, which is why maps/gridshill.asc was written
  // above.
  ASSERT_TRUE(read.ok) << read.last;
  EXPECT_EQ(read.spec.ElevationFiles[0].Path, "maps\\gridshill.asc");
  EXPECT_EQ(read.spec.ElevationFiles[0].OpenPath, dir.File("maps/gridshill.asc"));
  read = ReadSpec(dir, Render({Set("ElevationFile_1", "Name", "none")}));
  // The file named none that was written above is what lets this read open it.
  ASSERT_TRUE(read.ok) << read.last;
  EXPECT_EQ(read.spec.ElevationFiles[0].Path, "none");
  // Zero maps and zero placements are accepted and leave both lists empty, unlike
  // TotalElevationFiles 0, which is refused as not specified.
  read = ReadSpec(dir, Render({Set("ElevationData", "TotalTextureMapFiles", "0"),
                               Set("ElevationData", "TotalTexturePlacements", "0")}));
  ASSERT_TRUE(read.ok) << read.last;
  EXPECT_TRUE(read.spec.TextureMapFiles.empty());
  EXPECT_TRUE(read.spec.TexturePlacements.empty());
}

// Parsing opens nothing and refuses nothing: every value is kept as written for the stage
// that checks it, with the values that follow from it.
TEST(TerrainSpecParser, KeepsValuesAsWrittenAndDerivesTheRest) {
  const std::string text =
      "[ElevationData]\nTerrainType=quarry\nTextureFormat=444\nElevationFormat=none\n"
      "TextureMapPath=maps.old/\nTotalElevationFiles=5\nTotalTextureMapFiles=3\n"
      "TotalTexturePlacements=2\n"
      "[ElevationFile_1]\nName=a.asc\n[ElevationFile_2]\nName=b.asc\n"
      "[ElevationFile_3]\nName=a.asc\n[ElevationFile_4]\nName=a.asc\n"
      "[TextureMapFile_1]\nName=rock\nPixelsPerGrid=9\n[TextureMapFile_2]\nName=rock.v2.tga\n"
      "[TexturePlacement_1]\nMapId=-7\nTransform=sideways\n"
      "[TerrainPalette]\nNumberOfColors=300\nTotalFileSets=4\nFileSet_1=a\\*.tga\n"
      "FileSet_2=b\\*.tga\nFileSet_3=none\nFileSet_4=c\\*.tga\n";
  // The arguments are the parsed profile, the .ter path, the prefix that names are opened against,
  // and the main section's name. No file is read.
  const TerrainSpec spec =
      ParseTerrainSpec(Profile::Parse(text), "/t/x.ter", "/t/", "ElevationData");
  EXPECT_EQ(spec.TerPath, "/t/x.ter");
  // quarry maps to kTerrainQuarry with 4 cells per tile, the same as NATIONAL below.
  EXPECT_EQ(spec.TerrainType, kTerrainQuarry);
  EXPECT_EQ(spec.CellsPerTile, 4);
  EXPECT_EQ(spec.TextureFormatName, "444");
  // 444 is kept by name with code 0. ReadTerrainSpec later refuses it as an unrecognized
  // TextureFormat.
  EXPECT_EQ(spec.TextureFormat, 0);
  EXPECT_EQ(spec.ElevationFormatName, "none");
  // none is kept by name with an unknown code, and the reading stage refuses it as an invalid
  // ElevationFormat.
  EXPECT_EQ(spec.ElevationFormat, kElevationUnknown);
  // Records end at the first missing section; equal paths share the last earlier one.
  ASSERT_EQ(spec.ElevationFiles.size(), 4u);
  EXPECT_EQ(spec.ElevationFiles[0].SharedWith, -1);
  EXPECT_EQ(spec.ElevationFiles[1].SharedWith, -1);
  // Index 2 points at 0, the first a.asc, while index 3 points at 2 rather than 0. b.asc at index
  // 1 shares with nothing.
  EXPECT_EQ(spec.ElevationFiles[2].SharedWith, 0);
  EXPECT_EQ(spec.ElevationFiles[3].SharedWith, 2);
  ASSERT_EQ(spec.TextureMapFiles.size(), 2u);
  // The companion is TextureMapPath followed by the map's name with a.tga added: rock gives
  // rocka.tga, and rock.v2.tga gives rock.v2a.tga. The open path puts the /t/ prefix before it.
  EXPECT_EQ(spec.TextureMapFiles[0].CompanionPath, "maps.old/rocka.tga");
  EXPECT_EQ(spec.TextureMapFiles[0].CompanionOpenPath, "/t/maps.old/rocka.tga");
  EXPECT_EQ(spec.TextureMapFiles[1].CompanionPath, "maps.old/rock.v2a.tga");
  // Map 1 sets PixelsPerGrid to 9, yet its companion gets 4. Map 2 sets none, which reads as -1.
  EXPECT_EQ(spec.TextureMapFiles[0].CompanionPixelsPerGrid, 4);
  EXPECT_EQ(spec.TextureMapFiles[1].PixelsPerGrid, -1);
  ASSERT_EQ(spec.TexturePlacements.size(), 1u);
  // Two placements are claimed but only one section exists. Its MapId of -7 comes out as -2, and
  // the unknown transform keeps kUnknownCode for the reading stage.
  EXPECT_EQ(spec.TexturePlacements[0].MapId, -2);
  EXPECT_EQ(spec.TexturePlacements[0].Transform, kUnknownCode);
  EXPECT_EQ(spec.Palette.NumberOfColors, 300);
  // TotalFileSets claims 4, but the list ends at FileSet_3 = none, so FileSet_4 is not taken.
  EXPECT_EQ(spec.Palette.FileSets, (std::vector<std::string>{"a\\*.tga", "b\\*.tga"}));

  // With ShareGeometries=0, two records with the same name a share nothing. TerrainTypeName keeps
  // National as written even though the flag is set.
  const TerrainSpec national = ParseTerrainSpec(
      Profile::Parse("[ElevationData]\nTerrainType=National\nShareGeometries=0\n"
                     "TotalElevationFiles=2\n[ElevationFile_1]\nName=a\n[ElevationFile_2]\n"
                     "Name=a\n"),
      "x.ter", "", "ElevationData");
  EXPECT_TRUE(national.NationalTerrain);
  EXPECT_EQ(national.CellsPerTile, 4);
  EXPECT_EQ(national.ElevationFiles[1].SharedWith, -1);
  EXPECT_EQ(national.TerrainTypeName, "National");
}

}  // namespace
}  // namespace dunecast
