// The progress of a whole build, and cancel requests made inside each of its parts, on one
// build that has every part: an 8-bit PAGED terrain with palette samples, four grids, a
// texture map placed twice and propagated.
#include "pipeline/build_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "pipeline/build_driver.h"
#include "specifier/terrain_spec_reader.h"
#include "support/generated_terrain.h"
#include "support/test_support.h"
#include "support/tga_files.h"

namespace dunecast {
namespace {

using testing::TempDir;

// A picture with smooth bands of every channel, so that the palette has work.
std::vector<uint8_t> Picture(int side, int seed) {
  return testing::PictureTga(side, side, 24, false, [seed](int row, int column) {
    const auto channel = [](double v) {
      return static_cast<uint32_t>(std::lround(127.5 + 127.5 * v));
    };
    return channel(std::sin(row * 0.11 + seed)) << 16 | channel(std::cos(column * 0.07)) << 8 |
           channel(std::sin((row + column) * 0.05 + seed));
  });
}

std::string WriteTerrain(const TempDir& dir) {
  dir.WriteBytes("grid.tga", testing::WavyGridTga());
  dir.WriteBytes("samples/a.tga", Picture(96, 2));
  dir.WriteBytes("samples/b.tga", Picture(96, 3));
  dir.WriteBytes("maps/sand.tga", Picture(64, 4));
  std::string ter =
      "[ElevationData]\nTerrainType=PAGED\nTextureFormat=8\nElevationFormat=TGA\n"
      "TotalElevationFiles=4\nTotalTextureMapFiles=1\nTotalTexturePlacements=2\n"
      "TotalTargetWidth=512\nTotalTargetBreadth=512\nGridResolutionInFeet=10\n"
      "ShareGeometries=0\nUpPropagateTextures=1\nTextureMapPath=maps/\n";
  ter += testing::RegionSections(2, 256, "grid.tga");
  ter +=
      "[TextureMapFile_1]\nName=sand.tga\nCoverageInGrids=64\nPixelsPerGrid=1\n"
      "[TexturePlacement_1]\nMapId=1\nXIndex=0\nYIndex=0\n"
      "[TexturePlacement_2]\nMapId=1\nXIndex=256\nYIndex=256\n"
      "[TerrainPalette]\nNumberOfColors=236\nTotalFileSets=1\nFileSet_1=samples/*.tga\n";
  return dir.Write("t.ter", ter);
}

// Keeps every report and every step of the bar; asks the build to stop once the bar has
// reached |cancel_at| (never when it is above 1).
class Recorder final : public StatusSink {
 public:
  explicit Recorder(double cancel_at = 2.0) : cancel_at_(cancel_at) {}

  void SetStatus(std::string_view text, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.emplace_back(text);
  }
  void SetProgress(double fraction) override {
    std::lock_guard<std::mutex> lock(mutex_);
    fractions.push_back(fraction);
    if (fraction >= cancel_at_ && !cancel.load()) {
      cancel.store(true);
      lines_before_cancel = lines.size();
      steps_before_cancel = fractions.size();
    }
  }

  std::atomic<bool> cancel{false};
  std::vector<std::string> lines;
  std::vector<double> fractions;
  size_t lines_before_cancel = 0;
  size_t steps_before_cancel = 0;

 private:
  std::mutex mutex_;
  double cancel_at_;
};

const char* const kPartNames[kBuildPartCount] = {
    "colour map", "grids",     "geometry",         "interpolation", "normals",
    "deltas",     "delta max", "geometry records", "textures",      "node records"};

TEST(BuildProgressTest, TheBarOnlyGrowsAndEndsFullWithTheLogUnchanged) {
  TempDir dir;
  const std::string ter = WriteTerrain(dir);
  ASSERT_TRUE(ProcessTerrainFile(ter));
  const std::string log_without_bar = testing::ReadText(dir.File("dunecast.log"));

  Recorder recorder;
  BuildOptions options;
  options.status = &recorder;
  ASSERT_TRUE(ProcessTerrainFile(ter, options)) << testing::ReadText(dir.File("dunecast.log"));
  EXPECT_EQ(testing::ReadText(dir.File("dunecast.log")), log_without_bar);
  ASSERT_GE(recorder.fractions.size(), 50u);
  EXPECT_LE(recorder.fractions.size(), 1000u);
  for (size_t i = 1; i < recorder.fractions.size(); ++i) {
    EXPECT_GT(recorder.fractions[i], recorder.fractions[i - 1]) << i;
  }
  EXPECT_EQ(recorder.fractions.back(), 1.0);
}

TEST(BuildProgressTest, EveryPartHasAShareByItsWork) {
  TempDir dir;
  const Result<TerrainSpec> spec = LoadTerrainSpec(WriteTerrain(dir));
  ASSERT_TRUE(spec) << spec.message();
  BuildProgress progress(nullptr);
  progress.Plan(*spec);
  double total = 0.0;
  for (int k = 0; k < kBuildPartCount; ++k) {
    const double share = progress.Share(static_cast<BuildPart>(k));
    EXPECT_GT(share, 0.0) << kPartNames[k];
    total += share;
  }
  EXPECT_NEAR(total, 1.0, 1e-9);
  // A build without a palette has no colour map part.
  TerrainSpec sixteen_bit = *spec;
  sixteen_bit.TextureFormat = kTexture565;
  progress.Plan(sixteen_bit);
  EXPECT_EQ(progress.Share(BuildPart::kColorMap), 0.0);
}

// A cancel request made half way through any part is noticed inside that part: the bar moves
// at most one more step (where the part is long enough to tell), the build reports nothing
// more before "build cancelled", and it leaves no output.
TEST(BuildProgressTest, ACancelInsideAnyPartStopsTheBuildThere) {
  TempDir dir;
  const std::string ter = WriteTerrain(dir);
  const Result<TerrainSpec> spec = LoadTerrainSpec(ter);
  ASSERT_TRUE(spec) << spec.message();
  BuildProgress plan(nullptr);
  plan.Plan(*spec);
  double start = 0.0;
  int parts_told = 0;
  for (int k = 0; k < kBuildPartCount; ++k) {
    const double share = plan.Share(static_cast<BuildPart>(k));
    SCOPED_TRACE(kPartNames[k]);
    Recorder recorder(start + share / 2);
    start += share;
    BuildOptions options;
    options.status = &recorder;
    options.cancel = &recorder.cancel;
    EXPECT_FALSE(ProcessTerrainFile(ter, options));
    ASSERT_TRUE(recorder.cancel.load());
    EXPECT_EQ(recorder.lines.size(), recorder.lines_before_cancel + 1);
    EXPECT_EQ(recorder.lines.back(), "build cancelled");
    // The bar moves in steps of 0.1%: a part that ran on to its end from half way would take
    // several more.
    if (share / 2 >= 0.003) {
      ++parts_told;
      EXPECT_LE(recorder.fractions.size(), recorder.steps_before_cancel + 1);
    }
    EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(),
              "build cancelled");
    const std::vector<std::string> left = testing::ListDirectory(dir.path());
    EXPECT_EQ(left,
              (std::vector<std::string>{"dunecast.log", "grid.tga", "maps", "samples", "t.ter"}));
  }
  EXPECT_GE(parts_told, 7);
}

}  // namespace
}  // namespace dunecast
