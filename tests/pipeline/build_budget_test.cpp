#include "pipeline/build_budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/paths.h"
#include "colormap/color_mapper_builder.h"
#include "pipeline/build_driver.h"
#include "pipeline/build_plan.h"
#include "pipeline/terrain_builder.h"
#include "pipeline/trn_writer.h"
#include "specifier/build_outputs.h"
#include "specifier/terrain_spec_reader.h"
#include "support/capture_status.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::TempDir;

constexpr uint64_t kGiB = uint64_t{1} << 30;

std::string AscGrid(int side) {
  std::string text = Format("Vertices: %d\nVertex list:\n", side * side);
  for (int i = 0; i < side * side; ++i) {
    text += Format("Vertex %d: X: %d.0 Y: %d.0 Z: %d.0\n", i, i % side, i / side, i % 7);
  }
  return text;
}

std::string Region(int number, int x, int z, int width, int breadth) {
  return Format("[ElevationFile_%d]\nName=g.asc\nBaseX=%d\nBaseY=%d\nWidth=%d\nBreadth=%d\n",
                number, x, z, width, breadth);
}

// Texture maps and placements: the main section's keys and the sections.
struct Textures {
  std::string main_keys = "TotalTextureMapFiles=0\nTotalTexturePlacements=0\n";
  std::string sections;
};

std::string Specifier(const std::string& type, int width, int breadth,
                      const std::vector<std::string>& regions, const Textures& textures = {}) {
  std::string text = Format(
      "[ElevationData]\nTerrainType=%s\nTextureFormat=565\nElevationFormat=ASC\n"
      "TotalTargetWidth=%d\nTotalTargetBreadth=%d\nTotalElevationFiles=%d\n",
      type.c_str(), width, breadth, static_cast<int>(regions.size()));
  text += textures.main_keys;
  for (const std::string& region : regions) text += region;
  return text + textures.sections;
}

// What the build really made: counted in the tree and in the bytes it wrote.
struct Made {
  uint64_t nodes = 0;
  uint64_t geometries = 0;
  uint64_t tree_texture_bytes = 0;
  uint64_t output_bytes = 0;
  BuildNeeds estimate;
};

void Count(const TerrainNode& node, Made& made) {
  ++made.nodes;
  if (node.GeometryIndex > 0) ++made.geometries;
  if (node.TexturePixels) made.tree_texture_bytes += node.TextureParam;
  if (node.IsLeaf()) return;
  for (const auto& child : *node.Children) {
    if (child) Count(*child, made);
  }
}

Made BuildAndCount(const TempDir& dir, const std::string& ter_text) {
  const std::string ter = dir.Write("t.ter", ter_text);
  BuildPlan plan = PlanBuild(ter);
  const TerrainSpec& spec = *plan.spec;
  BuildState state(nullptr);
  MemoryOutput out;
  TrnWriter writer(state.reporter, state.coder, TrnPathFor(ter), out);
  std::unique_ptr<TerrainNode> root = BuildTerrain(state, plan, nullptr, writer);
  Made made;
  if (!root) {
    ADD_FAILURE() << state.reporter.LastReport();
    return made;
  }
  Count(*root, made);
  EXPECT_TRUE(writer.WriteNodeRecords(*root));
  made.output_bytes = 12 + out.Bytes().size();  // and the header
  made.estimate = EstimateBuildNeeds(spec, ListSampleImages(spec));
  return made;
}

// The estimate counts the nodes and geometries the build makes and the pixels the tree holds,
// and never more output than the build writes.
TEST(BuildBudgetTest, TheEstimateCountsWhatTheBuildMakes) {
  Textures map;
  map.main_keys = "TotalTextureMapFiles=1\nTotalTexturePlacements=2\n";
  map.sections =
      "[TextureMapFile_1]\nName=m.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
      "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n"
      "[TexturePlacement_2]\nMapId=1\nXIndex=32\nYIndex=32\n";
  Textures propagated = map;
  propagated.main_keys += "UpPropagateTextures=1\n";
  const struct {
    const char* name;
    std::string ter;
  } cases[] = {
      {"one region", Specifier("PAGED", 272, 16, {Region(1, 0, 0, 272, 16)})},
      {"a region partly outside", Specifier("PAGED", 512, 512, {Region(1, 300, -40, 400, 100)})},
      {"a shared region",
       Specifier("PAGED", 512, 256, {Region(1, 0, 0, 256, 256), Region(2, 256, 0, 256, 256)})},
      {"leaf squares, propagated",
       Specifier("PAGED", 64, 64, {Region(1, 0, 0, 64, 64)}, propagated)},
      {"TRACK maps", Specifier("TRACK", 64, 64, {Region(1, 0, 0, 64, 64)}, map)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("g.asc", AscGrid(17));
    dir.WriteBytes(
        "m.tga", testing::PictureTga(64, 64, 24, false, [](int r, int q) { return r * 64u + q; }));
    dir.WriteBytes("ma.tga", testing::PictureTga(64, 64, 24, false, [](int, int) { return 7u; }));
    const Made made = BuildAndCount(dir, c.ter);
    EXPECT_EQ(made.estimate.nodes, made.nodes);
    EXPECT_EQ(made.estimate.geometries, made.geometries);
    EXPECT_EQ(made.estimate.tree_texture_bytes, made.tree_texture_bytes);
    EXPECT_LE(made.estimate.output_bytes, made.output_bytes);
  }
}

// A specifier of a few hundred bytes that claims gigabytes is refused before anything is made
// for it, with the figure and the limit; its budget can be raised.
TEST(BuildBudgetTest, ClaimsBeyondTheBudgetAreRefusedBeforeTheTree) {
  const std::string map_header_only = [] {
    testing::TgaFields huge;
    huge.width = huge.height = 16384;
    const std::vector<uint8_t> bytes = testing::TgaHeaderBytes(huge);
    return std::string(bytes.begin(), bytes.end());
  }();
  Textures track_maps;
  track_maps.main_keys = "TotalTextureMapFiles=6\nTotalTexturePlacements=0\n";
  for (int i = 1; i <= 6; ++i) {
    track_maps.sections +=
        Format("[TextureMapFile_%d]\nName=huge.tga\nCoverageInGrids=16384\nPixelsPerGrid=1\n", i);
  }
  Textures huge_square;
  huge_square.main_keys = "TotalTextureMapFiles=1\nTotalTexturePlacements=1\n";
  huge_square.sections =
      "[TextureMapFile_1]\nName=huge.tga\nCoverageInGrids=1\nPixelsPerGrid=2048\n"
      "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n";
  const struct {
    const char* name;
    std::string ter;
    std::vector<std::string> parts;  // of the refusal, in order
    uint64_t raised_limit;           // a limit at which the claim passes; 0: none does
  } cases[] = {
      {"one grid stretched over 16384 x 16384 cells",
       Specifier("PAGED", 16384, 16384, {Region(1, 0, 0, 16384, 16384)}),
       {"the build would need about 5.", " GiB of memory (1052689 nodes, 1052689 geometries,",
        "beyond its limit of 2.0 GiB (--max-memory raises it)"},
       8 * kGiB},
      {"a leaf square of 32768 x 32768 pixels",
       Specifier("PAGED", 16, 16, {Region(1, 0, 0, 16, 16)}, huge_square),
       {"the build would need about 2.0 GiB of memory (1 nodes, 1 geometries,",
        "2.0 GiB of textures in the tree", "beyond its limit of 2.0 GiB"},
       3 * kGiB},
      {"TRACK maps beyond what a .trn can address",
       Specifier("TRACK", 16, 16, {Region(1, 0, 0, 16, 16)}, track_maps),
       {"the build would write a .trn of at least 6.0 GiB, beyond the 4 GiB a .trn can "
        "address"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("g.asc", AscGrid(17));
    dir.Write("huge.tga", map_header_only);
    dir.Write("hugea.tga", map_header_only);
    const std::string path = dir.Write("t.ter", c.ter);
    testing::CaptureStatus sink;
    BuildOptions options;
    options.status = &sink;
    options.max_memory = 2 * kGiB;
    EXPECT_FALSE(ProcessTerrainFile(path, options));
    const std::string refusal = sink.last();
    size_t at = 0;
    for (const std::string& part : c.parts) {
      at = refusal.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in " << refusal;
    }
    const std::vector<std::string> log =
        testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
    EXPECT_EQ(log,
              (std::vector<std::string>{"Initializing", "Initializing TerrainBuilder", refusal}));
    EXPECT_EQ(
        testing::ListDirectory(dir.path()),
        (std::vector<std::string>{"dunecast.log", "g.asc", "huge.tga", "hugea.tga", "t.ter"}));

    Reporter reporter;
    TerrainSpec spec;
    ASSERT_TRUE(ReadTerrainSpec(reporter, path, DirectoryPrefix(path), "ElevationData", spec));
    const BuildNeeds needs = EstimateBuildNeeds(spec, ListSampleImages(spec));
    EXPECT_EQ(CheckBuildNeeds(needs, 2 * kGiB).message(), refusal);
    EXPECT_EQ(CheckBuildNeeds(needs, c.raised_limit).ok(), c.raised_limit != 0);
  }
}

// An 8-bit build's palette samples are within the budget too, and checked before the first
// is loaded: a .ter of about 500 bytes that names one run-length 16384 x 16384 picture (8 MB)
// in ten file sets built for 103 s with 810 MB under --max-memory 64M.
TEST(BuildBudgetTest, PaletteSamplesBeyondTheBudgetAreRefusedBeforeTheyAreRead) {
  TempDir dir;
  testing::TgaFields fields;
  fields.image_type = 10;
  fields.width = fields.height = 16384;
  std::vector<uint8_t> sample = testing::TgaHeaderBytes(fields);
  for (int packet = 0; packet < 16384 * 16384 / 128; ++packet) {
    sample.insert(sample.end(), {0xFF, 40, 90, 160});  // 128 pixels of one colour
  }
  dir.WriteBytes("run.tga", sample);
  dir.Write("g.asc", AscGrid(17));
  std::string palette = "[TerrainPalette]\nTotalFileSets=10\n";
  for (int i = 1; i <= 10; ++i) palette += Format("FileSet_%d=run.tga\n", i);
  std::string text = Specifier("PAGED", 16, 16, {Region(1, 0, 0, 16, 16)}) + palette;
  text.replace(text.find("TextureFormat=565"), 17, "TextureFormat=8");
  const std::string path = dir.Write("t.ter", text);

  testing::CaptureStatus sink;
  BuildOptions options;
  options.status = &sink;
  options.max_memory = 64 << 20;
  EXPECT_FALSE(ProcessTerrainFile(path, options));
  const std::string refusal =
      "the build would need about 1.0 GiB of memory (1.0 GiB for the largest palette sample), "
      "beyond its limit of 64.0 MiB (--max-memory raises it)";
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))),
            (std::vector<std::string>{"Initializing", "Building ColorMap...", refusal}));

  // The whole build's estimate names the samples beside the rest, and a raised limit lets
  // them through.
  const TerrainSpec spec = *LoadTerrainSpec(path);
  const BuildNeeds needs = EstimateBuildNeeds(spec, ListSampleImages(spec));
  EXPECT_EQ(needs.palette_bytes, EstimatePaletteNeeds(spec, ListSampleImages(spec)).palette_bytes);
  const std::string whole = CheckBuildNeeds(needs, 64 << 20).message();
  EXPECT_NE(whole.find("0 bytes for the largest texture map, 1.0 GiB for the largest palette "
                       "sample), beyond its limit of 64.0 MiB"),
            std::string::npos)
      << whole;
  EXPECT_TRUE(CheckBuildNeeds(needs, 2 * kGiB).ok());
}

// Maps and palette samples are worked on several at once only where the limit has room for
// each one beyond the one the budget counts.
TEST(BuildBudgetTest, ItemsAtOnceStayWithinTheLimit) {
  struct Case {
    uint64_t needed, item, limit;
    size_t at_once;
  };
  const Case cases[] = {
      {100, 10, 100, 1},  // exactly at the limit: the one counted
      {200, 10, 100, 1},  // beyond it (a refused build never gets here, but never zero)
      {100, 10, 129, 3},  // room for two more, not three
      {100, 10, 130, 4},
      {100, 0, 130, SIZE_MAX},  // nothing to load: no bound
      {0, 1, UINT64_MAX, SIZE_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemsAtOnceWithin(c.needed, c.item, c.limit), c.at_once)
        << c.needed << " + " << c.item << " within " << c.limit;
  }
}

TEST(BuildBudgetTest, ByteSizes) {
  EXPECT_EQ(ByteSize(100), "100 bytes");
  EXPECT_EQ(ByteSize(1536), "1.5 KiB");
  EXPECT_EQ(ByteSize(uint64_t{640} << 20), "640.0 MiB");
  EXPECT_EQ(ByteSize(3 * (kGiB / 2)), "1.5 GiB");
}

}  // namespace
}  // namespace dunecast
