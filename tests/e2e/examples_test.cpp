// End to end: the generated example projects build, pass the reader's checks, match what
// their .ter files ask for, and build to the same bytes every time.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "base/profile.h"
#include "inspect/trn_check.h"
#include "support/test_support.h"
#include "trn/trn_reader.h"

namespace dunecast {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::RunDunecast;
using testing::SplitLines;

class ExamplesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new testing::TempDir();
    const std::string command =
        std::string(DUNECAST_MKEXAMPLE) + " --size 512 " + directory_->path() + "/examples";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete directory_;
    directory_ = nullptr;
  }
  static std::string Path(const std::string& name) {
    return directory_->path() + "/examples/" + name;
  }

  static testing::TempDir* directory_;
};

testing::TempDir* ExamplesTest::directory_ = nullptr;

struct Expected {
  int32_t width = 0, breadth = 0, levels = 0;
  size_t geometries = 0;
};

// What a .ter file asks for, worked out from the file alone.
Expected ExpectedFor(const std::string& ter_path, size_t node_count) {
  const Profile profile = Profile::Load(ter_path);
  Expected expected;
  expected.width = profile.GetInt("ElevationData", "TotalTargetWidth", 0);
  expected.breadth = profile.GetInt("ElevationData", "TotalTargetBreadth", 0);
  int32_t extent = 16;
  while (extent < expected.width || extent < expected.breadth) {
    extent *= 16;
    ++expected.levels;
  }
  ++expected.levels;  // levels counted from the leaves up to the root
  // Every node has geometry; a placement of an elevation file that an earlier one names
  // too shares the leaves it covers.
  size_t shared_leaves = 0;
  std::map<std::string, int> seen;
  const int files = profile.GetInt("ElevationData", "TotalElevationFiles", 0);
  for (int n = 1; n <= files; ++n) {
    const std::string section = "ElevationFile_" + std::to_string(n);
    if (seen[profile.GetString(section, "Name", "")]++ > 0) {
      shared_leaves += static_cast<size_t>(profile.GetInt(section, "Width", 0) / 16) *
                       static_cast<size_t>(profile.GetInt(section, "Breadth", 0) / 16);
    }
  }
  expected.geometries = node_count - shared_leaves;
  return expected;
}

TEST_F(ExamplesTest, EveryExampleBuildsChecksAndMatchesItsSpecifier) {
  for (const char* name :
       {"tiny", "strip", "valley", "mesa16", "twins", "hills", "paged565", "paged8", "track888",
        "trackfif", "track8", "quarry555", "baja565", "national888"}) {
    SCOPED_TRACE(name);
    const std::string ter = Path(std::string(name) + ".ter");
    const std::string trn = Path(std::string(name) + ".trn");
    const auto build = RunDunecast({"build", "--quiet", ter});
    ASSERT_EQ(build.exit_status, 0) << build.err;

    const Result<TrnFile> read = ReadTrnFile(trn);
    ASSERT_TRUE(read.ok()) << read.message();
    const TrnFile& file = *read;
    EXPECT_TRUE(CheckTrnFile(file).empty());

    const Expected expected = ExpectedFor(ter, file.nodes.size());
    int32_t width = 0, breadth = 0;
    for (const TrnNode& node : file.nodes) {
      if (node.level != 0) continue;
      width = std::max(width, node.origin_x + 16);
      breadth = std::max(breadth, node.origin_y + 16);
    }
    EXPECT_EQ(width, expected.width);
    EXPECT_EQ(breadth, expected.breadth);
    EXPECT_EQ(file.nodes[0].level + 1, expected.levels);
    EXPECT_EQ(file.geometries.size(), expected.geometries);
    EXPECT_EQ(RunDunecast({"inspect", "--check", trn}).exit_status, 0);
  }
}

TEST_F(ExamplesTest, RebuildingGivesTheSameBytes) {
  for (const char* name : {"valley", "twins", "paged8"}) {
    SCOPED_TRACE(name);
    const std::string ter = Path(std::string(name) + ".ter");
    const std::string trn = Path(std::string(name) + ".trn");
    ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
    const std::vector<uint8_t> first = ReadBytes(trn);
    ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
    EXPECT_EQ(ReadBytes(trn), first);
  }
}

TEST_F(ExamplesTest, AFailedBuildLeavesTheEarlierOutputAlone) {
  const std::string ter = Path("broken.ter");
  const std::string trn = Path("broken.trn");
  const std::string good = ReadText(Path("tiny.ter"));
  std::ofstream(ter) << good;
  ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
  const std::vector<uint8_t> before = ReadBytes(trn);
  std::string broken = good;
  broken.replace(broken.find("Name=knoll.asc"), 14, "Name=missing.asc");
  std::ofstream(ter, std::ios::trunc) << broken;
  const auto failed = RunDunecast({"build", "--quiet", ter});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(SplitLines(ReadText(Path("dunecast.log"))).back(),
            "could not open grids\\missing.asc (ElevationFile_1)");
  EXPECT_EQ(ReadBytes(trn), before);
}

TEST_F(ExamplesTest, TheLogFollowsTheStages) {
  const std::string ter = Path("tiny.ter");
  ASSERT_EQ(RunDunecast({"build", "--quiet", ter}).exit_status, 0);
  EXPECT_EQ(
      SplitLines(ReadText(Path("dunecast.log"))),
      (std::vector<std::string>{
          "Initializing", "Initializing TerrainBuilder",
          "Reading ASC grid grids\\knoll.asc for ElevationFile_1",
          "Interpolating grid for ElevationFile_1", "Interpolating grid for ElevationFile_1",
          "Calculating Normals", "Triangulating deltas", "Calculating delta max", "Freeing memory",
          "Writing Terrain data", "Freeing memory", "Done processing " + ter}));
}

TEST_F(ExamplesTest, RenderDrawsAPicture) {
  const std::string trn = Path("valley.trn");
  ASSERT_EQ(RunDunecast({"build", "--quiet", Path("valley.ter")}).exit_status, 0);
  const std::string png = Path("valley.png");
  const auto render = RunDunecast({"render", trn, "-o", png, "--size", "96"});
  ASSERT_EQ(render.exit_status, 0) << render.err;
  const std::vector<uint8_t> bytes = ReadBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // Width and height in the header: a square target gives a square picture.
  EXPECT_EQ(bytes[19], 96);
  EXPECT_EQ(bytes[23], 96);
  EXPECT_EQ(RunDunecast({"render", Path("tiny.ter"), "-o", png}).exit_status, 1);
  EXPECT_EQ(RunDunecast({"render", trn}).exit_status, 2);
}

}  // namespace
}  // namespace dunecast
