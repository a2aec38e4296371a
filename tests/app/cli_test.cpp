#include <gtest/gtest.h>

#include "support/test_support.h"

namespace dunecast {
namespace {

using testing::RunDunecast;

TEST(CommandLineTest, UsageAndExitStatus) {
  EXPECT_EQ(RunDunecast({}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"frobnicate"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build", "--bogus", "a.ter"}).exit_status, 2);
  EXPECT_EQ(RunDunecast({"build", "a.ter", "b.ter"}).exit_status, 2);
  const auto help = RunDunecast({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("build"), std::string::npos);
  const auto build_help = RunDunecast({"build", "--help"});
  EXPECT_EQ(build_help.exit_status, 0);
  EXPECT_NE(build_help.out.find("dunecast build"), std::string::npos);
}

TEST(CommandLineTest, AFailedBuildExitsWithOneAndShowsTheError) {
  testing::TempDir dir;
  const std::string ter = dir.Write("a.ter", "[ElevationData]\nTotalElevationFiles=1\n");
  const auto result = RunDunecast({"build", ter});
  EXPECT_EQ(result.exit_status, 1);
  const std::string message = "cannot find TextureFormat in section ElevationData in file " + ter;
  EXPECT_EQ(testing::SplitLines(result.err).back(), message);
  EXPECT_EQ(testing::SplitLines(testing::ReadText(dir.File("dunecast.log"))).back(), message);
  EXPECT_FALSE(testing::Exists(dir.File("a.trn")));
  const auto quiet = RunDunecast({"build", "--quiet", ter});
  EXPECT_EQ(quiet.err, message + "\n");
}

}  // namespace
}  // namespace dunecast
