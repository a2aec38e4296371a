/*
 * Checks the terrain build both through ProcessTerrainFile and by calling the builder directly. It
 * covers the status lines in the log, sharing of equal grid records, conversion to elevation
 * units, the words at both ends of the output, cancellation and a refused write. The helpers write
 * ASC grids and three-file .ter specifications into a temporary directory. BuildDirectly sets up a
 * BuildState, an in-memory TrnWriter and a plan from PlanBuild, then calls BuildTerrain and keeps
 * the root, the status lines, the bytes and the spec. Tests that go through ProcessTerrainFile
 * read dunecast.log or the .trn file back from that directory instead.
 */
#include "pipeline/terrain_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/paths.h"
#include "inspect/trn_check.h"
#include "pipeline/build_driver.h"
#include "specifier/build_outputs.h"
#include "specifier/elevation_scaling.h"
#include "specifier/terrain_spec_reader.h"
#include "support/test_support.h"
#include "support/tga_files.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

using testing::TempDir;

// Keeps every status text in the order it arrives and ignores the flag, so a test can compare the
// whole sequence of lines that a build reports.
class Statuses final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// side x side samples one unit apart at elevation 20.
std::string LevelAscGrid(int side) {
  // The grid holds side * side vertices and vertex i sits at X = i % side, Y = i / side; with side
  // 17 there are 289 vertices and vertex 18 lies at (1, 1).
  std::string text = Format("Vertices: %d\nVertex list:\n", side * side);
  for (int i = 0; i < side * side; ++i) {
    text += Format("Vertex %d: X: %d.0 Y: %d.0 Z: 20.0\n", i, i % side, i / side);
  }
  return text;
}

// A 48 x 16 target covered by three 16 x 16 files; |names| name their grids.
std::string ThreeFiles(const std::string& terrain_type, const std::vector<std::string>& names,
                       const std::string& extra = "") {
  // The lines in |extra| go into the [ElevationData] section, before the file sections, so they
  // act as spec-wide settings such as ShareGeometries.
  std::string text = "[ElevationData]\nTerrainType=" + terrain_type +
                     "\nTextureFormat=565\nElevationFormat=ASC\nTotalElevationFiles=3\n"
                     "TotalTextureMapFiles=0\nTotalTexturePlacements=0\nTotalTargetWidth=48\n"
                     "TotalTargetBreadth=16\nGridResolutionInFeet=10\n" +
                     extra;
  // BaseX 0, 16 and 32 put the three 16-wide files side by side across the 48-wide target, and
  // Base runs 1, 2, 3; |names| must hold at least three entries, because indexes 0 to 2 are read.
  for (int i = 0; i < 3; ++i) {
    text += Format("[ElevationFile_%d]\nName=%s\nWidth=16\nBreadth=16\nBaseX=%d\nBase=%d\n", i + 1,
                   names[static_cast<size_t>(i)].c_str(), 16 * i, i + 1);
  }
  return text;
}

// spec stays default-constructed when PlanBuild gives no spec, because BuildDirectly copies it
// only when it is present.
struct DirectBuild {
  std::unique_ptr<TerrainNode> root;
  std::vector<std::string> statuses;
  std::vector<uint8_t> bytes;
  TerrainSpec spec;
};

// Builds without the driver, so no log file is written and the output stays in memory; a null
// |cancel| leaves cancellation off.
DirectBuild BuildDirectly(const TempDir& dir, const std::string& ter_text,
                          const std::atomic<bool>* cancel = nullptr) {
  const std::string ter = dir.Write("terrain.ter", ter_text);
  Statuses sink;
  BuildState state(&sink);
  state.cancel_requested = cancel;
  MemoryOutput out;
  // The writer takes the state's reporter and coder, so the state is built first and must outlive
  // the writer; TrnPathFor(ter) is the path that appears in the writer's error lines.
  TrnWriter writer(state.reporter, state.coder, TrnPathFor(ter), out);
  DirectBuild result;
  BuildPlan plan = PlanBuild(ter);
  if (plan.spec) result.spec = *plan.spec;
  result.root = BuildTerrain(state, plan, nullptr, writer);
  result.statuses = sink.lines;
  result.bytes = out.Bytes();
  return result;
}

// Assembles a little-endian 32-bit word, so the bytes 01 00 00 00 give 1; the caller must keep
// offset + 4 within the vector.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset] | (bytes[offset + 1] << 8) |
                               (bytes[offset + 2] << 16) | (bytes[offset + 3] << 24));
}

// Returns the final |count| words in file order: for 100 bytes and a count of 2 it reads offsets
// 92 and 96.
std::vector<uint32_t> LastWords(const std::vector<uint8_t>& bytes, size_t count) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < count; ++i) words.push_back(WordAt(bytes, bytes.size() - 4 * (count - i)));
  return words;
}

TEST(TerrainBuilder, StatusLinesOfASuccessfulBuild) {
  TempDir dir;
  dir.Write("a.asc", LevelAscGrid(17));
  dir.Write("b.asc", LevelAscGrid(17));
  const std::string ter =
      dir.Write("terrain.ter", ThreeFiles("PAGED", {"a.asc", "a.asc", "b.asc"}));
  // ProcessTerrainFile writes dunecast.log next to the .ter; each file shows up in two
  // interpolation passes.
  ASSERT_TRUE(ProcessTerrainFile(ter));
  // The second file shares the first one's geometry: it is neither read nor interpolated.
  const std::vector<std::string> expected = {
      "Initializing",
      "Initializing TerrainBuilder",
      "Reading ASC grid a.asc for ElevationFile_1",
      "Reading ASC grid b.asc for ElevationFile_3",
      "Interpolating grid for ElevationFile_1",
      "Interpolating grid for ElevationFile_3",
      "Interpolating grid for ElevationFile_1",
      "Interpolating grid for ElevationFile_3",
      "Calculating Normals",
      "Triangulating deltas",
      "Calculating delta max",
      "Freeing memory",
      "Writing Terrain data",
      "Freeing memory",
      "Done processing " + ter,
  };
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))), expected);

  // Without sharing every file is read and interpolated.
  dir.Write("terrain.ter", ThreeFiles("PAGED", {"a.asc", "a.asc", "b.asc"}, "ShareGeometries=0\n"));
  // The same .ter path is rewritten with sharing turned off and built again.
  ASSERT_TRUE(ProcessTerrainFile(ter));
  const std::vector<std::string> log =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  ASSERT_GE(log.size(), 11u);
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + 2, log.begin() + 11),
      (std::vector<std::string>{
          "Reading ASC grid a.asc for ElevationFile_1",
          "Reading ASC grid a.asc for ElevationFile_2",
          "Reading ASC grid b.asc for ElevationFile_3", "Interpolating grid for ElevationFile_1",
          "Interpolating grid for ElevationFile_2", "Interpolating grid for ElevationFile_3",
          "Interpolating grid for ElevationFile_1", "Interpolating grid for ElevationFile_2",
          "Interpolating grid for ElevationFile_3"}));
}

TEST(TerrainBuilder, TgaGridsAreReadWithTheirOwnStatusLine) {
  TempDir dir;
  // As with the 17-sample ASC grids for 16-unit files, the TGA grid is one sample larger than the
  // 256 x 256 target on each side, and every pixel has the same value.
  dir.WriteBytes("grids/hill.tga",
                 testing::PictureTga(257, 257, 24, false, [](int, int) { return 0x000100u; }));
  const std::string ter =
      dir.Write("terrain.ter",
                "[ElevationData]\nTextureFormat=888\nElevationFormat=TGA\nElevationPath=grids\\\n"
                "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
                "TotalTargetWidth=256\nTotalTargetBreadth=256\n"
                "[ElevationFile_1]\nName=hill.tga\nWidth=256\nBreadth=256\nBase=1\n");
  ASSERT_TRUE(ProcessTerrainFile(ter));
  const std::vector<std::string> log =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  ASSERT_GE(log.size(), 3u);
  // The status line joins the ElevationPath prefix and the name as written, backslash included.
  EXPECT_EQ(log[2], "Reading TGA grid grids\\hill.tga for ElevationFile_1");
}

// A grid file is read only as far as its format needs: a huge file without the ASC marker,
// or a grid followed by hundreds of megabytes of anything, costs no more memory than a plain grid.
TEST(TerrainBuilder, LargeGridFilesAreReadOnlyAsFarAsTheGridNeeds) {
  // 256 << 20 is 268435456 bytes, a 256 MiB file.
  constexpr uint64_t kFileSize = uint64_t{256} << 20;
  const std::string text = LevelAscGrid(17);
  const struct {
    const char* name;
    const char* format;
    std::vector<uint8_t> start;
    // The "%s" is replaced with the .ter path before the comparison.
    const char* last_line;  // "%s": the .ter path
  } cases[] = {
      {"ASC without its marker", "ASC", {}, "g is not a valid ASC file (ElevationFile_1)"},
      {"ASC grid and junk", "ASC", std::vector<uint8_t>(text.begin(), text.end()),
       "Done processing %s"},
      {"TGA grid and junk", "TGA",
       testing::PictureTga(257, 257, 24, false, [](int, int) { return 0x000100u; }),
       "Done processing %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The file starts with |start| and is extended to kFileSize; an empty |start| gives a file
    // that never shows the ASC marker.
    testing::WriteSparseFile(dir.File("g"), c.start, kFileSize);
    const std::string ter = dir.Write(
        "t.ter", Format("[ElevationData]\nTextureFormat=565\nElevationFormat=%s\n"
                        "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
                        "TotalTargetWidth=16\nTotalTargetBreadth=16\n"
                        "[ElevationFile_1]\nName=g\nWidth=16\nBreadth=16\n",
                        c.format));
    // The peak memory growth over the whole run must stay under 64 MiB, a quarter of the file's
    // size.
    const uint64_t growth = testing::PeakMemoryGrowth([&ter] { (void)ProcessTerrainFile(ter); });
    EXPECT_LT(growth, uint64_t{64} << 20);
    std::string expected = c.last_line;
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, ter);
    // The file without the marker ends the build with an error that names the grid "g" and its
    // record; the other two cases finish normally.
    EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(), expected);
  }
}

// The largest scalings a build takes give files its own checker accepts: builder and checker
// convert elevations alike, and nothing beyond 32 bits is stored.
TEST(TerrainBuilder, ScalingsAtTheLimitBuildFilesTheCheckerAccepts) {
  const struct {
    const char* base;
    const char* multiplier;
  } cases[] = {{"0", "32768"}, {"0", "-32768"}, {"1e30", "1"}, {"-40", "0.001"}, {"8", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.multiplier);
    TempDir dir;
    std::string grid = "Vertices: 289\nVertex list:\n";
    for (int i = 0; i < 289; ++i) {
      // Z = (i * 53) % 256 spreads the elevations over 0 to 255, so each scaling is tested on many
      // values; vertex 5 gets 265 % 256 = 9.
      grid += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.0\n", i, i % 17, i / 17, (i * 53) % 256);
    }
    dir.Write("g.asc", grid);
    const std::string ter = dir.Write(
        "t.ter",
        Format("[ElevationData]\nTextureFormat=565\nElevationFormat=ASC\n"
               "TotalElevationFiles=1\nTotalTextureMapFiles=0\nTotalTexturePlacements=0\n"
               "TotalTargetWidth=32\nTotalTargetBreadth=16\n[ElevationFile_1]\nName=g.asc\n"
               "Width=32\nBreadth=16\nBase=%s\nVerticalMultiplier=%s\n",
               c.base, c.multiplier));
    ASSERT_TRUE(ProcessTerrainFile(ter));
    const Result<TrnFile> read = ReadTrnFile(dir.File("t.trn"));
    ASSERT_TRUE(read.ok()) << read.message();
    // CheckTrnFile returns the problems it finds, so an empty result means the file is accepted.
    EXPECT_TRUE(CheckTrnFile(*read).empty());
  }
}

TEST(TerrainBuilder, SharingAndElevationUnits) {
  TempDir dir;
  dir.Write("a.asc", LevelAscGrid(17));
  dir.Write("A.asc", LevelAscGrid(17));
  DirectBuild build = BuildDirectly(dir, ThreeFiles("PAGED", {"a.asc", "a.asc", "a.asc"}));
  ASSERT_TRUE(build.root) << build.statuses.back();
  // SharedWith is -1 for a record that shares nothing, otherwise the index of an earlier record
  // with the same name; here the records form the chain 2 → 1 → 0.
  const auto& files = build.spec.ElevationFiles;
  // The last equal earlier record wins.
  EXPECT_EQ(files[0].SharedWith, -1);
  EXPECT_EQ(files[1].SharedWith, 0);
  EXPECT_EQ(files[2].SharedWith, 1);
  // Base 1, 2 and 3 in elevation units of the grid's spacing 1, which a shared grid brings
  // along the chain: the leaves' base. The specifier keeps the bases as written.
  ASSERT_EQ(build.root->Level, 1);
  // One unit of spacing is 256 elevation units, so Base 1, 2, 3 become 256, 512 and 768.
  EXPECT_EQ(build.root->Child(0)->Base, 256.0f);
  EXPECT_EQ(build.root->Child(1)->Base, 512.0f);
  EXPECT_EQ(build.root->Child(2)->Base, 768.0f);
  EXPECT_EQ(files[2].Base, 3.0f);

  // Paths that differ only in letter case are different files.
  build = BuildDirectly(dir, ThreeFiles("PAGED", {"a.asc", "A.asc", "a.asc"}));
  ASSERT_TRUE(build.root);
  EXPECT_EQ(build.spec.ElevationFiles[1].SharedWith, -1);
  // File 2 shares with file 0, the only earlier record whose name is equal byte for byte.
  EXPECT_EQ(build.spec.ElevationFiles[2].SharedWith, 0);

  EXPECT_EQ(ToElevationUnits(25.0f, 10.0f), 640);  // 6400.5 / 10
  // 1 * 256 + 0.5 = 256.5 truncates to 256; the same rule turns -1 into -256 + 0.5 = -255.5, which
  // becomes -255.
  EXPECT_EQ(ToElevationUnits(1.0f, 1.0f), 256);
  EXPECT_EQ(ToElevationUnits(-1.0f, 1.0f), -255);  // toward zero
  EXPECT_EQ(ToElevationUnits(1e30f, 1.0f), 2147483647);
}

TEST(TerrainBuilder, TerrainWordsComeFirstAndTheTextureBlockLast) {
  TempDir dir;
  dir.Write("a.asc", LevelAscGrid(17));
  const struct {
    const char* type;
    int32_t code;
    std::vector<uint32_t> texture_block;
  } cases[] = {
      {"PAGED", 0, {0, 0}},
      {"TRACK", 1, {0, 0, 0, 0, 3}},
      {"QUARRY", 2, {0, 0, 0, 0, 3}},
      {"BAJA", 3, {0, 0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const DirectBuild build = BuildDirectly(dir, ThreeFiles(c.type, {"a.asc", "a.asc", "a.asc"}));
    ASSERT_TRUE(build.root) << build.statuses.back();
    // The output must hold at least 8 bytes for the code and the unit size, plus the words of the
    // texture block.
    ASSERT_GE(build.bytes.size(), 8 + 4 * c.texture_block.size());
    EXPECT_EQ(WordAt(build.bytes, 0), static_cast<uint32_t>(c.code));
    float unit_size = 0.0f;
    std::memcpy(&unit_size, build.bytes.data() + 4, 4);
    // The unit size matches the spec's GridResolutionInFeet of 10 divided by 256, which is
    // 0.0390625.
    EXPECT_EQ(unit_size, 10.0f / 256);
    EXPECT_EQ(LastWords(build.bytes, c.texture_block.size()), c.texture_block);
    // A direct build never runs the driver's "Done processing" line, so the last status is the
    // builder's own freeing step.
    EXPECT_EQ(build.statuses.back(), "Freeing memory");
  }
}

TEST(TerrainBuilder, CancelledBuildStopsAtTheNextStage) {
  TempDir dir;
  dir.Write("a.asc", LevelAscGrid(17));
  // The flag is already set when the build starts, so the builder stops at its first check, after
  // reporting that it is initializing.
  const std::atomic<bool> cancel{true};
  const DirectBuild build =
      BuildDirectly(dir, ThreeFiles("PAGED", {"a.asc", "a.asc", "a.asc"}), &cancel);
  EXPECT_FALSE(build.root);
  EXPECT_EQ(build.statuses,
            (std::vector<std::string>{"Initializing TerrainBuilder", "build cancelled"}));
  EXPECT_TRUE(build.bytes.empty());
}

// Every write and every seek fails, and Failed is always true, so the writer fails on its very
// first block.
class RefusingOutput final : public OutputStream {
 public:
  bool Write(const void*, size_t) override { return false; }
  uint64_t Position() const override { return 0; }
  bool Seek(uint64_t) override { return false; }
  bool Failed() const override { return true; }
};

TEST(TerrainBuilder, AFailedWriteEndsTheBuild) {
  TempDir dir;
  dir.Write("a.asc", LevelAscGrid(17));
  const std::string ter =
      dir.Write("terrain.ter", ThreeFiles("TRACK", {"a.asc", "a.asc", "a.asc"}));
  Statuses sink;
  BuildState state(&sink);
  RefusingOutput out;
  TrnWriter writer(state.reporter, state.coder, TrnPathFor(ter), out);
  BuildPlan plan = PlanBuild(ter);
  EXPECT_FALSE(BuildTerrain(state, plan, nullptr, writer));
  EXPECT_EQ(sink.lines.back(), "could not write " + TrnPathFor(ter));
  // No geometries are left in the state after the failed write.
  EXPECT_EQ(state.geometries.Count(), 0u);
}

}  // namespace
}  // namespace dunecast
