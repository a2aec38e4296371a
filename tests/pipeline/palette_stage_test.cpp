// The colour map stages of the real build, run by the driver with the terrain stages
// replaced, so that only the palette part of the output is looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "pipeline/build_driver.h"
#include "support/test_support.h"

namespace dunecast {
namespace {

class PaletteOnlyStages final : public BuildStages {
 public:
  ColorMapPtr BuildColorMap(BuildState& state, const BuildPlan& plan) override {
    if (remove_specifier) std::remove(plan.spec->TerPath.c_str());
    return StandardStages().BuildColorMap(state, plan);
  }
  std::unique_ptr<TerrainNode> BuildTerrain(BuildState&, BuildPlan&, const ColorMap* map,
                                            TrnWriter&) override {
    received_map = map;
    return std::make_unique<TerrainNode>();
  }
  void ReleaseScratch(BuildState& state) override {
    StandardStages().ReleaseScratch(state);
    scratch_after_release = state.dither.PixelCount();
  }

  bool remove_specifier = false;  // before the palette stage reads the specifier's section
  const ColorMap* received_map = nullptr;
  size_t scratch_after_release = 99;
};

using testing::U32At;

TEST(PaletteStageTest, EightBitBuildWritesThePaletteBlockAfterTheFlag) {
  testing::TempDir dir;
  const std::string ter =
      dir.Write("t.ter",
                "[ElevationData]\nTextureFormat=8\n[TerrainPalette]\nTotalFileSets=1\n"
                "FileSet_1=samples\\*.tga\n");
  PaletteOnlyStages stages;
  BuildOptions options;
  options.stages = &stages;
  ASSERT_TRUE(ProcessTerrainFile(ter, options));
  EXPECT_NE(stages.received_map, nullptr);
  EXPECT_EQ(stages.scratch_after_release, 0u);

  const std::vector<uint8_t> trn = testing::ReadBytes(dir.File("t.trn"));
  ASSERT_GE(trn.size(), 24u);
  EXPECT_EQ(U32At(trn, 8), 1u);   // palette flag
  EXPECT_EQ(U32At(trn, 12), 0u);  // FirstIndex
  EXPECT_EQ(U32At(trn, 16), 1u);  // ColorCount: no sample, one dark entry
  EXPECT_EQ(U32At(trn, 20), 1u);  // packed
  size_t offset = 24;
  for (uint32_t size : {768u, 32768u, 65536u}) {
    const uint32_t n = U32At(trn, offset);
    EXPECT_LE(n, size);
    offset += 4 + n;
  }
  EXPECT_EQ(offset + 60, trn.size());  // the leaf root's node record follows

  const std::vector<std::string> log =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  EXPECT_NE(std::find(log.begin(), log.end(), "Finding 256 colors..."), log.end());
}

// The build reads the specifier once, at its start: what the stages read later comes from
// that reading, even when the file is gone by then.
TEST(PaletteStageTest, TheSpecifierIsReadOnceAtTheStart) {
  testing::TempDir dir;
  const std::string ter =
      dir.Write("t.ter",
                "[ElevationData]\nTextureFormat=8\n[TerrainPalette]\nNumberOfColors=2\n"
                "TotalFileSets=1\nFileSet_1=samples\\*.tga\n");
  PaletteOnlyStages stages;
  stages.remove_specifier = true;
  BuildOptions options;
  options.stages = &stages;
  ASSERT_TRUE(ProcessTerrainFile(ter, options));
  EXPECT_FALSE(testing::Exists(ter));
  const std::vector<std::string> log =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  EXPECT_NE(std::find(log.begin(), log.end(), "Finding 2 colors..."), log.end());
}

TEST(PaletteStageTest, PaletteRefusalEndsTheBuildWithItsMessage) {
  testing::TempDir dir;
  const std::string ter =
      dir.Write("t.ter", "[ElevationData]\nTextureFormat=8\n[TerrainPalette]\n");
  PaletteOnlyStages stages;
  BuildOptions options;
  options.stages = &stages;
  EXPECT_FALSE(ProcessTerrainFile(ter, options));
  EXPECT_FALSE(testing::Exists(dir.File("t.trn")));
  const std::vector<std::string> log =
      testing::SplitLines(testing::ReadText(dir.File("dunecast.log")));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "no TotalFileSets in section TerrainPalette in file " + ter);
}

}  // namespace
}  // namespace dunecast
